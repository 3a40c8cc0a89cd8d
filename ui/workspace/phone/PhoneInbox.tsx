// The notes from the phone at the top of the Product tab: each one applied as a change or put
// aside as done. It shows itself only while it holds any.

import { useTranslation } from "react-i18next";

import { useBuildStore } from "../../pipeline/buildStore";
import { heldAsk } from "../../pipeline/heldGate";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Kicker } from "../../shell/kit/parts";
import type { TabContentProps } from "../slots/slots";
import type { PhoneMessage } from "./phoneNotes";
import { answerMessage, startChange, usePhoneInbox } from "./poller";

export function PhoneInboxCard({ lang, messages }: TabContentProps & { messages: readonly PhoneMessage[] }) {
  const { t } = useTranslation();
  if (messages.length === 0) return null;
  const apply = (message: PhoneMessage) => {
    // A held fix waits for the founder's decision first: the note stays in the inbox, unanswered.
    if (heldAsk(useBuildStore, "phone")) return;
    // A refused change (something else runs) is the build store's to report; the note is
    // answered all the same, as the founder chose it.
    void startChange(message.text, lang);
    answerMessage(message, "sys:command");
  };
  return (
    <section data-phone-inbox="" className="flex flex-col gap-(--spacing-sm) rounded-lg border border-accent bg-bg-surface p-(--spacing-lg)">
      <Kicker as="h3" tone="accent">
        {t("build.messages.title", { n: messages.length })}
      </Kicker>
      <ul className="flex flex-col gap-(--spacing-sm)">
        {messages.map((message) => (
          <li key={message.id} data-phone-note={message.id} className="flex flex-wrap items-center gap-(--spacing-sm) border-t border-border-subtle pt-(--spacing-sm) first:border-t-0 first:pt-0">
            <p className="min-w-0 flex-1 text-sm leading-relaxed break-words text-text-primary">{message.text}</p>
            <PrimaryButton data-action="phone-note-apply" onClick={() => apply(message)}>
              {t("build.messages.apply")}
            </PrimaryButton>
            <SecondaryButton data-action="phone-note-dismiss" onClick={() => answerMessage(message, "sys:note")}>
              {t("build.messages.dismiss")}
            </SecondaryButton>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function PhoneInbox({ lang }: TabContentProps) {
  const messages = usePhoneInbox((inbox) => inbox.messages);
  return <PhoneInboxCard lang={lang} messages={messages} />;
}

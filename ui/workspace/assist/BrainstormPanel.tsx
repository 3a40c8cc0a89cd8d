// The brainstorm chat in place of the home view: the conversation, the agent-install card when the
// agent is missing, and the proposed idea with "Build this".

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";

import { classifyError } from "../../agent/errors";
import { PrimaryButton, SecondaryButton, Spinner } from "../../shell/kit";
import { Card, Kicker, TextButton } from "../../shell/kit/parts";
import { AgentInstallPanel, NoClaudeBody } from "../SetupViews";
import type { Lang } from "../../shell/text";
import { useBrainstormStore } from "./brainstorm";

export function BrainstormPanel({ lang }: { lang: Lang }) {
  const { t } = useTranslation();
  const s = useBrainstormStore(
    useShallow((state) => ({
      messages: state.messages,
      status: state.status,
      candidateIdea: state.candidateIdea,
      error: state.error,
      claudeMissing: state.claudeMissing,
      send: state.send,
      stop: state.stop,
      close: state.close,
      dismissClaudeMissing: state.dismissClaudeMissing,
      buildFromCandidate: state.buildFromCandidate,
    })),
  );
  const [text, setText] = useState("");
  const end = useRef<HTMLDivElement>(null);
  // The chat opens to be typed into: a founder who starts typing at once must not lose the words.
  const input = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    input.current?.focus();
  }, []);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [s.messages, s.status]);

  const thinking = s.status === "thinking";
  const send = () => {
    if (text.trim() === "" || thinking) return;
    void s.send(text, lang);
    setText("");
  };
  // The stopped message goes back to the input, unless something new was typed there meanwhile.
  const stop = () => {
    const withdrawn = s.stop();
    if (withdrawn !== null) setText((typed) => (typed.trim() === "" ? withdrawn : typed));
  };

  return (
    <section data-view="brainstorm" className="flex h-[78vh] flex-col gap-(--spacing-md)">
      <div className="flex items-baseline justify-between gap-(--spacing-md)">
        <h1 className="font-serif text-2xl leading-tight text-text-primary">{t("brainstorm.title")}</h1>
        <TextButton data-action="brainstorm-back" onClick={s.close}>
          {t("brainstorm.back")}
        </TextButton>
      </div>
      <div data-brainstorm-chat="" aria-live="polite" className="flex min-h-0 flex-1 flex-col gap-(--spacing-sm) overflow-y-auto pr-(--spacing-xs)">
        {s.messages.map((message, index) => (
          <p
            key={index}
            data-role={message.role}
            className={
              "max-w-[80%] rounded-lg px-(--spacing-md) py-(--spacing-sm) text-sm leading-relaxed whitespace-pre-wrap " +
              (message.role === "user" ? "self-end bg-accent text-on-accent" : "self-start border border-border-default bg-bg-surface text-text-primary")
            }
          >
            {message.content}
          </p>
        ))}
        {thinking ? (
          <p role="status" className="flex max-w-[80%] items-center gap-(--spacing-sm) self-start rounded-lg border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-secondary">
            <Spinner />
            <span>{t("brainstorm.thinking")}</span>
          </p>
        ) : null}
        {s.status === "error" && s.error ? (
          <p data-brainstorm-error="" role="alert" className="self-start text-sm text-danger">
            {classifyError(s.error, lang).message}
          </p>
        ) : null}
        <div ref={end} />
      </div>
      {s.claudeMissing ? (
        <Card data-brainstorm-no-claude="" className="flex flex-col gap-(--spacing-sm)">
          <p className="font-medium text-text-primary">{t("build.noClaude.title")}</p>
          <NoClaudeBody className="text-sm text-text-secondary" />
          <AgentInstallPanel onInstalled={s.dismissClaudeMissing} onRetry={s.dismissClaudeMissing} />
        </Card>
      ) : null}
      {s.candidateIdea ? (
        <Card data-brainstorm-candidate="" className="flex flex-col gap-(--spacing-sm) border-accent">
          <Kicker>{t("brainstorm.ready")}</Kicker>
          <p data-candidate-idea="" className="leading-relaxed text-text-primary">
            {s.candidateIdea}
          </p>
          <div className="flex flex-wrap items-center gap-(--spacing-md)">
            <PrimaryButton data-action="brainstorm-build" onClick={() => s.buildFromCandidate(lang)}>
              {t("brainstorm.build")}
            </PrimaryButton>
            <span className="text-sm text-text-muted">{t("brainstorm.refineHint")}</span>
          </div>
        </Card>
      ) : null}
      <div className="flex items-end gap-(--spacing-sm)">
        <textarea
          ref={input}
          data-brainstorm-input=""
          rows={2}
          value={text}
          placeholder={t("brainstorm.placeholder")}
          aria-label={t("brainstorm.placeholder")}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              send();
            }
          }}
          className="flex-1 resize-none rounded-lg border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm leading-relaxed text-text-primary placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent"
        />
        <SecondaryButton data-action="brainstorm-send" disabled={text.trim() === "" || thinking} onClick={send}>
          {t("brainstorm.send")}
        </SecondaryButton>
        {thinking ? (
          <SecondaryButton data-action="brainstorm-stop" onClick={stop}>
            {t("build.building.stop")}
          </SecondaryButton>
        ) : null}
      </div>
    </section>
  );
}

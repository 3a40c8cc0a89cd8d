// The phone-notes poller of the open product: it runs while the product is finished, a product is
// in hand and a service token is held, and starts afresh when any of these or the language
// changes. A poll that resolves after the poller stopped changes nothing.

import { create } from "zustand";

import { useAuthStore } from "../../account/authStore";
import { useBuildStore } from "../../pipeline/buildStore";
import type { IterateOptions } from "../../pipeline/buildStore";
import { iterateTakenUp } from "../../pipeline/changeRun";
import type { Lang } from "../../shell/text";
import {
  fetchMessages,
  markMessageRead,
  phonePollInterval,
  pollOnce,
  postMessageReply,
  type PhoneMessage,
  type PollState,
  type RunOutcome,
} from "./phoneNotes";

export const usePhoneInbox = create<{ messages: PhoneMessage[] }>()(() => ({ messages: [] }));

// A change run's first outcome (after its preparation checks), as a note from the phone sees it.
export function startChange(request: string, lang: Lang, options: IterateOptions = {}): Promise<RunOutcome> {
  return new Promise<RunOutcome>((resolve) => {
    let settled = false;
    const settle = (outcome: RunOutcome) => {
      if (settled) return;
      settled = true;
      resolve(outcome);
    };
    const run = useBuildStore.getState().iterate?.(request, lang, {
      ...options,
      onOutcome: (outcome) => {
        if (iterateTakenUp(outcome)) settle("started");
        else if (outcome === "busy") settle("busy");
        else if (outcome === "held") settle("held");
        else if (outcome === "aup-blocked" || outcome === "invalid") settle("refused");
        else settle("failed");
      },
    });
    if (!run) return settle("failed");
    run.then(
      () => settle("failed"),
      () => settle("failed"),
    );
  });
}

function conditions(lang: Lang): string | null {
  const build = useBuildStore.getState();
  const token = useAuthStore.getState().nirabToken;
  if (build.status !== "done" || !build.currentProjectId || !token) return null;
  return `${build.currentProjectId}\n${lang}`;
}

// Runs the poller; the returned function stops it. The commands already run are remembered as
// long as it runs. The screen's language comes
// in through `setLang`.
export function startPhonePoller(initialLang: Lang): { setLang(lang: Lang): void; stop(): void } {
  let lang = initialLang;
  const state: PollState = { handled: new Set() };
  let active: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let generation = 0;

  const halt = () => {
    generation++;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    active = null;
  };

  const loop = (clientId: string, pollLang: Lang, mine: number) => {
    const current = () => mine === generation;
    void pollOnce(clientId, pollLang, state, {
      fetch: fetchMessages,
      markRead: markMessageRead,
      reply: postMessageReply,
      isDone: () => useBuildStore.getState().status === "done",
      run: startChange,
      setInbox: (messages) => usePhoneInbox.setState({ messages }),
    }, current)
      .catch(() => {})
      .finally(() => {
        if (current()) timer = setTimeout(() => loop(clientId, pollLang, mine), phonePollInterval());
      });
  };

  const check = () => {
    const wanted = conditions(lang);
    if (wanted === active) return;
    halt();
    if (wanted === null) {
      usePhoneInbox.setState({ messages: [] });
      return;
    }
    active = wanted;
    loop(useBuildStore.getState().currentProjectId!, lang, generation);
  };

  const unsubscribeBuild = useBuildStore.subscribe(check);
  const unsubscribeAuth = useAuthStore.subscribe(check);
  check();
  return {
    setLang(next) {
      lang = next;
      check();
    },
    stop() {
      unsubscribeBuild();
      unsubscribeAuth();
      halt();
      usePhoneInbox.setState({ messages: [] });
    },
  };
}

// Answering a listed note: it leaves the inbox at once, is marked read and, with a product in
// hand, answered.
export function answerMessage(message: PhoneMessage, reply: "sys:command" | "sys:note"): void {
  usePhoneInbox.setState((inbox) => ({ messages: inbox.messages.filter((listed) => listed.id !== message.id) }));
  void markMessageRead(message.id);
  const clientId = useBuildStore.getState().currentProjectId;
  if (clientId) void postMessageReply(clientId, reply);
}

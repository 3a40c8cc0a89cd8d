// The help assistant's chat above the workspace's views. The chat lives here only: closing the
// panel drops it (and stops a question still running). One question runs at a time; Stop ends it
// and puts the question back in the field. Nothing the assistant says acts on the product.

import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";

import { useAuthStore } from "../../account/authStore";
import { errorText } from "../../agent/errors";
import { agentTimeoutError } from "../../agent/runTypes";
import { PrimaryButton, SecondaryButton } from "../../shell/kit";
import { Card, TextButton } from "../../shell/kit/parts";
import type { AssistantPanelProps } from "../slots/slots";
import { askAssistant, assistantSuggestions, type AssistantNext } from "./assistant";

interface ChatMessage {
  who: "founder" | "assistant";
  text: string;
  next?: AssistantNext;
}

// Who pays for a question follows how the agent reaches the model.
function costKey(mode: string): string {
  if (mode === "byok") return "build.assistant.costByok";
  if (mode === "nirab") return "build.assistant.costNirab";
  return "build.assistant.cost";
}

export function HelpAssistantPanel({ projectDir, lang, context, onClose }: AssistantPanelProps) {
  const { t } = useTranslation();
  const mode = useAuthStore((state) => state.mode);
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [question, setQuestion] = useState("");
  const [thinking, setThinking] = useState(false);
  // The question running now; an answer that arrives after it was stopped, or after the panel
  // closed, is dropped.
  const running = useRef<{ controller: AbortController; asked: string } | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      running.current?.controller.abort();
      running.current = null;
    };
  }, []);
  const hasProject = projectDir !== "";

  const ask = async (text: string) => {
    const asked = text.trim();
    if (asked === "" || running.current || !hasProject) return;
    const run = { controller: new AbortController(), asked };
    running.current = run;
    setQuestion("");
    setMessages((list) => [...list, { who: "founder", text: asked }]);
    setThinking(true);
    const answer = await askAssistant(asked, context, lang, projectDir, run.controller.signal);
    if (running.current !== run || !mounted.current) return;
    running.current = null;
    const failedText = answer.ended === "timeout" ? errorText(agentTimeoutError, lang) : t("build.assistant.failed");
    setMessages((list) => [
      ...list,
      answer.failed ? { who: "assistant", text: failedText } : { who: "assistant", text: answer.text, next: answer.next },
    ]);
    setThinking(false);
  };

  // The unanswered question leaves the chat and goes back to the field, unless something new was
  // typed there meanwhile.
  const stop = () => {
    const run = running.current;
    if (!run) return;
    running.current = null;
    run.controller.abort();
    setMessages((list) => list.slice(0, -1));
    setQuestion((typed) => (typed.trim() === "" ? run.asked : typed));
    setThinking(false);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void ask(question);
  };

  return (
    <Card data-assistant="" className="nb-reveal flex flex-col gap-(--spacing-md)">
      <div className="flex items-start justify-between gap-(--spacing-md)">
        <div className="flex flex-col gap-(--spacing-xs)">
          <h2 className="font-medium text-text-primary">{t("build.assistant.title")}</h2>
          <p className="text-sm leading-relaxed text-text-secondary">{t("build.assistant.subtitle")}</p>
        </div>
        <button
          type="button"
          data-action="assistant-close"
          aria-label={t("build.assistant.close")}
          title={t("build.assistant.close")}
          onClick={onClose}
          className="rounded-sm px-(--spacing-xs) text-lg leading-none text-text-muted hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent"
        >
          ×
        </button>
      </div>
      {!hasProject ? <p className="text-sm text-text-muted">{t("build.assistant.noProject")}</p> : null}
      {messages.length > 0 ? (
        <ol data-assistant-chat="" aria-live="polite" className="flex flex-col gap-(--spacing-sm)">
          {messages.map((message, index) => (
            <li key={index} data-who={message.who} className="text-sm leading-relaxed whitespace-pre-wrap text-text-primary">
              <span className="font-medium">{message.who === "founder" ? t("build.assistant.you") : "Nirab"}: </span>
              <span data-message-text="">{message.text}</span>
              {message.next && message.next !== "none" ? (
                <span data-next={message.next} className="mt-(--spacing-xs) block text-accent">
                  → {t(`build.assistant.next.${message.next}`)}
                </span>
              ) : null}
            </li>
          ))}
        </ol>
      ) : hasProject ? (
        <div className="flex flex-wrap gap-(--spacing-sm)">
          {assistantSuggestions(context, lang).map((suggestion) => (
            <button
              key={suggestion}
              type="button"
              data-suggestion=""
              disabled={thinking}
              onClick={() => void ask(suggestion)}
              className="rounded-md border border-border-default bg-bg-raised px-(--spacing-sm) py-(--spacing-xs) text-left text-sm text-text-secondary hover:border-accent hover:text-text-primary focus-visible:outline-2 focus-visible:outline-accent disabled:opacity-40"
            >
              {suggestion}
            </button>
          ))}
        </div>
      ) : null}
      <form onSubmit={submit} className="flex flex-wrap gap-(--spacing-sm)">
        <input
          type="text"
          data-assistant-question=""
          value={question}
          disabled={thinking || !hasProject}
          placeholder={t("build.assistant.placeholder")}
          aria-label={t("build.assistant.placeholder")}
          onChange={(event) => setQuestion(event.target.value)}
          className="min-w-[12rem] flex-1 rounded-md border border-border-default bg-bg-surface px-(--spacing-md) py-(--spacing-sm) text-sm text-text-primary placeholder:text-text-muted focus-visible:border-accent focus-visible:outline-2 focus-visible:outline-accent disabled:opacity-60"
        />
        <PrimaryButton type="submit" data-action="assistant-ask" disabled={thinking || !hasProject || question.trim() === ""}>
          {thinking ? t("build.assistant.thinking") : t("build.assistant.send")}
        </PrimaryButton>
        {thinking ? (
          <SecondaryButton data-action="assistant-stop" onClick={stop}>
            {t("build.building.stop")}
          </SecondaryButton>
        ) : null}
      </form>
      <div className="flex flex-wrap items-center justify-between gap-(--spacing-sm)">
        <p data-assistant-cost="" className="text-xs text-text-muted">
          {t(costKey(mode))}
        </p>
        {messages.length > 0 ? (
          <TextButton data-action="assistant-clear" disabled={thinking} onClick={() => setMessages([])}>
            {t("build.assistant.clear")}
          </TextButton>
        ) : null}
      </div>
    </Card>
  );
}

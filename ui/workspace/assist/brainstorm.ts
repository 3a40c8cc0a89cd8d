// The brainstorm chat: a product coach in the projects folder before any product exists. The agent
// gets no tools (it needs none, and any read scope there reaches every product's folder and its
// secrets); when it judges the idea ready it hands it over in a fenced JSON block.

import { i18n } from "../../i18n";
import { create } from "zustand";

import { useBuildStore } from "../../pipeline/buildStore";
import { getProjectsBase } from "../../agent/process";
import { runLimitMs } from "../../agent/limits";
import { detectAgent } from "../../agent/presence";
import { defaultModel, runAgent } from "../../agent/runner";
import { brainstormPrompt, type BrainstormMessage } from "../../prompts/brainstormPrompt";
import { workspaceLang, type Lang } from "../../shell/text";

export type { BrainstormMessage };

// Turkish in both languages, like the run's own error texts they stand beside.
export const noWorkFolderError = "Çalışma dizini hazırlanamadı.";
export const noReplyError = "Yanıt alınamadı.";

const fencedBlock = /```(?:json)?([\s\S]*?)```/g;

function handoffIdea(body: string): string | null {
  let value: unknown;
  try {
    value = JSON.parse(body.trim());
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (Object.keys(record).some((key) => key !== "ideaReady" && key !== "idea")) return null;
  if (record.ideaReady !== true || typeof record.idea !== "string" || record.idea.trim() === "") return null;
  return record.idea.trim();
}

export function parseIdeaHandoff(text: string): { display: string; idea: string | null } {
  let display = text;
  let idea: string | null = null;
  for (const match of text.matchAll(fencedBlock)) {
    const found = handoffIdea(match[1]);
    if (found === null) continue;
    idea = found;
    const at = display.indexOf(match[0]);
    if (at >= 0) display = display.slice(0, at) + display.slice(at + match[0].length);
  }
  return { display: display.trim(), idea };
}

export interface BrainstormTurn {
  ok: boolean;
  text: string;
  candidateIdea: string | null;
  error: string | null;
}

// `signal` stops the turn's run (the panel's Stop).
export async function runBrainstorm(messages: BrainstormMessage[], lang: Lang, signal?: AbortSignal): Promise<BrainstormTurn> {
  const base = await getProjectsBase().catch(() => "");
  if (!base) return { ok: false, text: "", candidateIdea: null, error: noWorkFolderError };
  const result = await runAgent(brainstormPrompt(messages, lang), {
    scope: "none",
    cwd: base,
    maxTurns: 2,
    model: defaultModel,
    timeoutMs: runLimitMs("agentChat"),
    ...(signal ? { signal } : {}),
  });
  if (!result.ok) return { ok: false, text: "", candidateIdea: null, error: result.error || null };
  const parsed = parseIdeaHandoff(result.text);
  return { ok: true, text: parsed.display, candidateIdea: parsed.idea, error: null };
}

interface BrainstormState {
  open: boolean;
  messages: BrainstormMessage[];
  status: "idle" | "thinking" | "error";
  candidateIdea: string | null;
  error: string | null;
  claudeMissing: boolean;
  start(): void;
  send(text: string, lang: Lang): Promise<void>;
  // Ends the turn that is thinking: its run is stopped and the founder's message leaves the chat;
  // answers that message's text (for the input), or null when no turn was running.
  stop(): string | null;
  dismissClaudeMissing(): void;
  close(): void;
  buildFromCandidate(lang: Lang): void;
}

const closed = { open: false, messages: [], status: "idle" as const, candidateIdea: null, error: null, claudeMissing: false };

export const useBrainstormStore = create<BrainstormState>((set, get) => {
  // The turn running now; a turn that was stopped, or whose chat closed, applies nothing.
  let running: AbortController | null = null;
  const endTurn = () => {
    running?.abort();
    running = null;
  };
  return {
    ...closed,
    start: () => {
      endTurn();
      set({
        ...closed,
        open: true,
        messages: [{ role: "assistant", content: i18n.t("brainstorm.greeting", { lng: workspaceLang(i18n.language) }) }],
      });
    },
    send: async (text, lang) => {
      const content = text.trim();
      if (content === "" || get().status === "thinking") return;
      const messages: BrainstormMessage[] = [...get().messages, { role: "user", content }];
      const turnRun = new AbortController();
      running = turnRun;
      // Held at once so a second Enter while the agent is looked up does not send twice.
      set({ messages, status: "thinking", error: null, claudeMissing: false });
      const agent = await detectAgent().catch(() => ({ installed: false }));
      if (!get().open || running !== turnRun) return;
      if (!agent.installed) {
        running = null;
        set({ status: "idle", claudeMissing: true, error: null });
        return;
      }
      const turn = await runBrainstorm(messages, lang, turnRun.signal);
      // The chat was closed (or started over), or the turn stopped, while the agent answered.
      if (get().messages !== messages || running !== turnRun) return;
      running = null;
      if (!turn.ok) {
        set({ status: "error", error: turn.error || noReplyError });
        return;
      }
      set({
        messages: [...messages, { role: "assistant", content: turn.text }],
        status: "idle",
        candidateIdea: turn.candidateIdea ?? get().candidateIdea,
      });
    },
    stop: () => {
      const { status, messages } = get();
      if (status !== "thinking" || !running) return null;
      endTurn();
      const last = messages[messages.length - 1];
      const withdrawn = last?.role === "user" ? last.content : null;
      set({ messages: withdrawn === null ? messages : messages.slice(0, -1), status: "idle", error: null });
      return withdrawn;
    },
    dismissClaudeMissing: () => set({ claudeMissing: false }),
    close: () => {
      endTurn();
      set(closed);
    },
    buildFromCandidate: (lang) => {
      const idea = get().candidateIdea;
      if (!idea) return;
      endTurn();
      set(closed);
      const build = useBuildStore.getState();
      build.setIdea(idea);
      void build.startSpec?.(lang);
    },
  };
});

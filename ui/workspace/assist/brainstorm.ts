// The brainstorm chat: a product coach in the projects folder before any product exists. The agent
// gets no tools (it needs none, and any read scope there reaches every product's folder and its
// secrets); when it judges the idea ready it hands it over in a fenced JSON block.

import { i18n } from "../../i18n";
import { create } from "zustand";

import { useBuildStore } from "../../pipeline/buildStore";
import { getProjectsBase } from "../../agent/process";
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

export async function runBrainstorm(messages: BrainstormMessage[], lang: Lang): Promise<BrainstormTurn> {
  const base = await getProjectsBase().catch(() => "");
  if (!base) return { ok: false, text: "", candidateIdea: null, error: noWorkFolderError };
  const result = await runAgent(brainstormPrompt(messages, lang), { scope: "none", cwd: base, maxTurns: 2, model: defaultModel });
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
  dismissClaudeMissing(): void;
  close(): void;
  buildFromCandidate(lang: Lang): void;
}

const closed = { open: false, messages: [], status: "idle" as const, candidateIdea: null, error: null, claudeMissing: false };

export const useBrainstormStore = create<BrainstormState>((set, get) => ({
  ...closed,
  start: () =>
    set({
      ...closed,
      open: true,
      messages: [{ role: "assistant", content: i18n.t("brainstorm.greeting", { lng: workspaceLang(i18n.language) }) }],
    }),
  send: async (text, lang) => {
    const content = text.trim();
    if (content === "" || get().status === "thinking") return;
    const messages: BrainstormMessage[] = [...get().messages, { role: "user", content }];
    // Held at once so a second Enter while the agent is looked up does not send twice.
    set({ messages, status: "thinking", error: null, claudeMissing: false });
    const agent = await detectAgent().catch(() => ({ installed: false }));
    if (!get().open) return;
    if (!agent.installed) {
      set({ status: "idle", claudeMissing: true, error: null });
      return;
    }
    const turn = await runBrainstorm(messages, lang);
    // The chat was closed (or started over) while the agent answered.
    if (get().messages !== messages) return;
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
  dismissClaudeMissing: () => set({ claudeMissing: false }),
  close: () => set(closed),
  buildFromCandidate: (lang) => {
    const idea = get().candidateIdea;
    if (!idea) return;
    set(closed);
    const build = useBuildStore.getState();
    build.setIdea(idea);
    void build.startSpec?.(lang);
  },
}));

// The help assistant's one question: the prompt with the product's status, one read-only run in
// the product folder, and an answer shown only when it is plain text a founder can act on.

import { runLimitMs } from "../../agent/limits";
import { agentStoppedError, agentTimeoutError, defaultModel, runAgent } from "../../agent/runner";
import { assistantPrompt, type AssistantStatus } from "../../prompts/assistantPrompt";
import type { AssistantContext } from "../slots/slots";
import type { Lang } from "../../shell/text";

export const assistantNextActions = ["publish", "checkup", "iterate", "support", "wait", "none"] as const;
export type AssistantNext = (typeof assistantNextActions)[number];

export interface AssistantAnswer {
  text: string;
  next: AssistantNext;
  failed: boolean;
  // Why a failed answer ended: the run's time limit, or the founder's stop.
  ended?: "timeout" | "stopped";
}

export const failedAnswer: AssistantAnswer = { text: "", next: "none", failed: true };
export const plainAnswerLimit = 1200;

// What a founder cannot read or should not paste anywhere: code, commands, paths, markup, jargon.
const notPlain: RegExp[] = [
  /```|~~~/,
  /^ {4,}\S/m,
  /<\/?[a-z][\w-]*[\s>/]/i,
  /[;{}] *$/m,
  /\b(?:rm|sudo|chmod|curl|wget|npm|npx|git|cd|mkdir)\b\s+-{0,2}\S/i,
  /\b(?:function|const|return|import)\b|=>/,
  /\/[\w.-]+\/[\w.-]+/,
  /\.(?:ts|tsx|js|jsx|json|sql|env|sh)\b/i,
  /\b(?:migration|RLS|SMTP|endpoint|API|supabase|localhost|stack trace|undefined|null)\b/i,
];

export function isPlainAnswer(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed === "" || trimmed.length > plainAnswerLimit) return false;
  return !notPlain.some((pattern) => pattern.test(trimmed));
}

export function parseAssistantReply(text: string): { answer: string; next: AssistantNext } | null {
  const trimmed = text.trim();
  const first = trimmed.indexOf("{");
  const last = trimmed.lastIndexOf("}");
  if (first < 0 || last <= first) return null;
  let value: unknown;
  try {
    value = JSON.parse(trimmed.slice(first, last + 1));
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const answer = typeof record.answer === "string" ? record.answer.trim() : "";
  const nextText = typeof record.next === "string" ? record.next.trim() : "none";
  if (answer === "" || !isPlainAnswer(answer)) return null;
  const next = (assistantNextActions as readonly string[]).includes(nextText) ? (nextText as AssistantNext) : "none";
  return { answer, next };
}

const suggestionTexts = {
  tr: {
    signup: "Kayıt olan kullanıcılar neden içeri giremiyor?",
    opening: "Ürünüm neden açılmıyor?",
    stale: "Değişikliğim neden sitede görünmüyor?",
    publish: "Ürünümü nasıl yayına alırım?",
    add: "Ürünüme yeni bir şey eklemek istiyorum, nasıl anlatırım?",
  },
  en: {
    signup: "Why can't people who sign up get in?",
    opening: "Why isn't my product opening?",
    stale: "Why isn't my change showing on the site?",
    publish: "How do I put my product live?",
    add: "I want to add something — how do I describe it?",
  },
};

export function assistantSuggestions(ctx: AssistantContext, lang: Lang): string[] {
  const t = suggestionTexts[lang === "tr" ? "tr" : "en"];
  const warns = (codes: string[]) => ctx.findings.some((finding) => finding.level === "warn" && codes.includes(finding.code));
  const out: string[] = [];
  if (warns(["email_setup", "email_quota", "signup_confirm"])) out.push(t.signup);
  if (warns(["live_health", "backend_ready"])) out.push(t.opening);
  if (ctx.published === true && ctx.liveIsCurrent === false) out.push(t.stale);
  if (ctx.published === false) out.push(t.publish);
  out.push(t.add);
  return out.slice(0, 3);
}

export function assistantStatus(ctx: AssistantContext): AssistantStatus {
  return {
    productName: ctx.productName,
    published: ctx.published,
    liveIsCurrent: ctx.liveIsCurrent,
    liveUrl: ctx.liveUrl,
    findings: ctx.findings,
    lastErrorSeen: ctx.lastError,
    busy: ctx.busy,
  };
}

// `signal` stops the question's run (the panel's Stop).
export async function askAssistant(
  question: string,
  ctx: AssistantContext,
  lang: Lang,
  projectDir: string,
  signal?: AbortSignal,
): Promise<AssistantAnswer> {
  if (question.trim() === "") return failedAnswer;
  try {
    const result = await runAgent(assistantPrompt(question, assistantStatus(ctx), lang), {
      scope: "read-only",
      cwd: projectDir,
      maxTurns: 3,
      model: defaultModel,
      timeoutMs: runLimitMs("agentChat"),
      ...(signal ? { signal } : {}),
    });
    if (result.error === agentTimeoutError) return { ...failedAnswer, ended: "timeout" };
    if (result.error === agentStoppedError) return { ...failedAnswer, ended: "stopped" };
    if (!result.ok || result.text.trim() === "") return failedAnswer;
    const parsed = parseAssistantReply(result.text);
    return parsed ? { text: parsed.answer, next: parsed.next, failed: false } : failedAnswer;
  } catch {
    return failedAnswer;
  }
}

// One investor simulation: the read-only agent run over the founder's materials and the product,
// the parsing of its JSON answer into findings, cruxes and a readiness frame, the Markdown the
// viewers copy, print and export, and the soft cost cap of the simulation loop.

import { runAgent, type AgentRunOptions, type AgentRunResult } from "../../agent/runner";
import { personaLabel, simPrompt, simTurns, type SimMaterials, type SimPersona } from "../../prompts/simPrompt";
import { extractJsonObject } from "../../prompts/pricing";
import { simAreas, simFixables, simSeverities, type SimSeverity, type SimFinding, type SimHistoryEntry, type SimResult } from "../../prompts/simResult";
import { cutText } from "../../shell/text";

export const simCostEstimateUsd = 0.3;
export const simLoopCapUsd = 2;

const limits = { id: 40, title: 160, detail: 1200, whatAVCAsks: 600, findings: 20, crux: 400, cruxes: 8, readinessNote: 1500 };

export const invalidSimOutputText = "Geçersiz simülasyon çıktısı";
export const noSimFindingsText = "Simülasyon bulgu üretemedi";
export const simFailedText = { tr: "Simülasyon çalıştırılamadı.", en: "Could not run simulation." };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function trimmed(value: unknown, limit: number): string {
  return typeof value === "string" ? cutText(value.trim(), limit) : "";
}

function oneOf<T extends string>(values: readonly T[], value: unknown, fallback: T): T {
  return typeof value === "string" && (values as readonly string[]).includes(value) ? (value as T) : fallback;
}

export function parseSimFinding(value: unknown, position: number): SimFinding | null {
  if (!isObject(value)) return null;
  const title = trimmed(value.title, limits.title);
  const detail = trimmed(value.detail, limits.detail);
  if (!title || !detail) return null;
  return {
    id: trimmed(value.id, limits.id) || `f${position + 1}`,
    severity: oneOf(simSeverities, value.severity, "question"),
    area: oneOf(simAreas, value.area, "business_model"),
    title,
    detail,
    whatAVCAsks: trimmed(value.whatAVCAsks, limits.whatAVCAsks),
    fixable: oneOf(simFixables, value.fixable, "manual"),
  };
}

export function parseSimResult(value: unknown, persona: SimPersona, cost: number): SimResult {
  if (!isObject(value)) throw new Error(invalidSimOutputText);
  const findings = (Array.isArray(value.findings) ? value.findings : [])
    .map((item, index) => parseSimFinding(item, index))
    .filter((item): item is SimFinding => item !== null)
    .slice(0, limits.findings);
  if (findings.length === 0) throw new Error(noSimFindingsText);
  const cruxes = (Array.isArray(value.cruxes) ? value.cruxes : [])
    .filter((item): item is string => typeof item === "string" && item.trim() !== "")
    .map((item) => cutText(item.trim(), limits.crux))
    .slice(0, limits.cruxes);
  return { persona, findings, cruxes, readinessNote: trimmed(value.readinessNote, limits.readinessNote), costUsd: cost };
}

export function countFindings(result: SimResult): Omit<SimHistoryEntry, "persona" | "at"> {
  const count = (severity: SimSeverity) => result.findings.filter((finding) => finding.severity === severity).length;
  return { red_flag: count("red_flag"), weak: count("weak"), question: count("question"), cruxes: result.cruxes.length };
}

export function historyEntry(result: SimResult, at: number): SimHistoryEntry {
  return { ...countFindings(result), persona: result.persona, at };
}

export type AgentRun = (prompt: string, options: AgentRunOptions) => Promise<AgentRunResult>;

export async function runSimulation(
  materials: SimMaterials,
  persona: SimPersona,
  projectDir: string,
  lang: string,
  run: AgentRun = runAgent,
  signal?: AbortSignal,
): Promise<SimResult> {
  const result = await run(simPrompt(materials, persona, lang), {
    scope: "read-only",
    cwd: projectDir,
    maxTurns: simTurns,
    ...(signal ? { signal } : {}),
  });
  const text = result.ok ? result.text.trim() : "";
  if (!text) throw new Error(result.error || (lang === "tr" ? simFailedText.tr : simFailedText.en));
  return parseSimResult(extractJsonObject(text), persona, result.costUsd ?? 0);
}

const markdownTexts = {
  tr: {
    title: "# Yatırımcı Simülasyonu",
    quote: "> Bu bir simülasyondur, gerçek yatırımcı tepkisi değildir; tahminleri doğrulayın.",
    readiness: "## Hazırlık çerçevesi",
    cruxes: "## Savunman gereken kırılım noktaları",
    findings: "## Bulgular",
    asks: "Bir VC nasıl sorar",
    severity: { red_flag: "Kırmızı bayrak", weak: "Zayıf nokta", question: "Yatırımcı sorusu" },
  },
  en: {
    title: "# Investor Simulation",
    quote: "> This is a simulation, not a real investor reaction; validate the assumptions.",
    readiness: "## Readiness frame",
    cruxes: "## Cruxes you must defend",
    findings: "## Findings",
    asks: "How a VC asks",
    severity: { red_flag: "Red flag", weak: "Weak point", question: "Investor question" },
  },
} as const;

export function simMarkdown(result: SimResult, lang: string): string {
  const m = lang === "tr" ? markdownTexts.tr : markdownTexts.en;
  const lines = [`${m.title} — ${personaLabel(result.persona, lang)}`, "", m.quote];
  if (result.readinessNote) lines.push("", m.readiness, "", result.readinessNote);
  if (result.cruxes.length > 0) lines.push("", m.cruxes, "", ...result.cruxes.map((crux) => `- ${crux}`));
  lines.push("", m.findings, "");
  for (const finding of result.findings) {
    lines.push(`### [${m.severity[finding.severity]}] ${finding.title}`, "", finding.detail);
    if (finding.whatAVCAsks) lines.push("", `*${m.asks}:* ${finding.whatAVCAsks}`);
    lines.push("");
  }
  return lines.join("\n");
}

// The four lenses of a panel as one paper.
export function panelMarkdown(results: readonly SimResult[], lang: string): string {
  return results.map((result) => simMarkdown(result, lang)).join("\n\n---\n\n");
}

// What a press on a run button does under the soft cap: at or over the cap the first press only
// arms the confirmation; the press after it (or any press below the cap) runs and disarms it.
export function isOverSimCap(loopCostUsd: number): boolean {
  return loopCostUsd >= simLoopCapUsd;
}

export function simCapPress(loopCostUsd: number, armed: boolean): { run: boolean; armed: boolean } {
  if (isOverSimCap(loopCostUsd) && !armed) return { run: false, armed: true };
  return { run: true, armed: false };
}

// The cost line under the run buttons: the text key and its values.
export function simCostLine(loopCostUsd: number, armed: boolean): { key: string; values: Record<string, string>; warn: boolean } {
  const over = isOverSimCap(loopCostUsd);
  const total = loopCostUsd.toFixed(2);
  if (over && armed) return { key: "investorSim.capConfirm", values: { total, cap: String(simLoopCapUsd) }, warn: true };
  return { key: "investorSim.costPreview", values: { est: simCostEstimateUsd.toFixed(2), total }, warn: over };
}

export interface ProgressRow {
  key: "red_flag" | "weak" | "question" | "cruxes";
  before: number;
  after: number;
  delta: number;
}

// Progress since the previous run of the same lens: the history without its newest entry (the
// shown result's own), searched from the newest for the result's persona.
export function simProgress(result: SimResult, history: readonly SimHistoryEntry[]): ProgressRow[] | null {
  const earlier = history.slice(0, -1);
  let previous: SimHistoryEntry | undefined;
  for (let i = earlier.length - 1; i >= 0; i--) {
    if (earlier[i].persona === result.persona) {
      previous = earlier[i];
      break;
    }
  }
  if (!previous) return null;
  const now = countFindings(result);
  return (["red_flag", "weak", "question", "cruxes"] as const).map((key) => ({
    key,
    before: previous[key],
    after: now[key],
    delta: now[key] - previous[key],
  }));
}

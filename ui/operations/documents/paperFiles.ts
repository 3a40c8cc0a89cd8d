// The founder's papers as files of the product folder, beside the dossier: each paper under a fixed
// name, and one small index of which are outdated and what their runs cost. The agent works in
// that folder and can write any of these files, so what is read back is outside text: a file that
// is not a plain file, is too large or does not parse is skipped, and every paper goes through
// the same reader its run's answer went through. Nothing read here is ever run.

import { paperKeys, type CostedWork, type PaperKey } from "../../pipeline/buildState";
import { lstat, mkdir, readTextFile, writeTextFile } from "../../shell/services";
import { parsePricingPlan, type PricingPlan } from "../../prompts/pricing";
import { isSimPersona } from "../../prompts/simPrompt";
import type { SimHistoryEntry, SimResult } from "../../prompts/simResult";
import { parseSimResult } from "../investorSim/simulation";
import { dossierFileName } from "./dueDiligence";
import { pdfBaseNames } from "./pdf";

export const paperFileNames: Record<PaperKey, string> = {
  dd: dossierFileName,
  business: `${pdfBaseNames.businessCase}.md`,
  pricing: "NIRAB-PRICING.json",
  market: `${pdfBaseNames.marketBrief}.md`,
  founderPackage: `${pdfBaseNames.founderPackage}.md`,
  sim: "NIRAB-INVESTOR-SIMULATION.json",
};

// In the application's own folder of the product, which the GitHub export leaves out.
export const paperIndexFile = ".nirab/papers.json";

// Far above any real paper; a larger file is not one of ours.
export const paperFileMaxBytes = 1024 * 1024;
const simHistoryMax = 10;
const simPanelSize = 4;

export interface SavedSimulation {
  result: SimResult | null;
  panel: SimResult[] | null;
  history: SimHistoryEntry[];
}

export interface SavedPapers {
  dd: string | null;
  business: string | null;
  pricing: PricingPlan | null;
  market: string | null;
  founderPackage: string | null;
  sim: SavedSimulation | null;
  outdated: PaperKey[];
  costUsd: Partial<Record<PaperKey, number>>;
}

export interface PaperFileDeps {
  lstat(path: string): Promise<{ isFile: boolean; isDirectory: boolean; size: number }>;
  readTextFile(path: string, options: { maxBytes: number }): Promise<string>;
  writeTextFile(path: string, contents: string, options: { noFollow: true }): Promise<void>;
  mkdir(path: string, options: { recursive?: boolean }): Promise<void>;
}

export const paperFileDeps: PaperFileDeps = { lstat, readTextFile, writeTextFile, mkdir };

const root = (folder: string) => folder.replace(/\/+$/, "");

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isPaperKey(value: unknown): value is PaperKey {
  return typeof value === "string" && (paperKeys as readonly string[]).includes(value);
}

// A plain file of the folder of a sane size, as text; null for anything else (missing, a link, a
// folder, huge). The file read is the one checked: the read itself refuses a link and a size past
// the limit, so nothing swapped in after a look at the path is read.
export async function readPaperFileText(folder: string, name: string, deps: PaperFileDeps = paperFileDeps): Promise<string | null> {
  try {
    return await deps.readTextFile(`${root(folder)}/${name}`, { maxBytes: paperFileMaxBytes });
  } catch {
    return null;
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function readMarkdownPaper(text: string | null): string | null {
  const trimmed = text?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}

export function readPricingPaper(text: string | null): PricingPlan | null {
  const value = parseJson(text);
  if (value === null) return null;
  try {
    return parsePricingPlan(value);
  } catch {
    return null;
  }
}

function readSimResult(value: unknown): SimResult | null {
  if (!isObject(value) || !isSimPersona(value.persona)) return null;
  const cost = typeof value.costUsd === "number" && Number.isFinite(value.costUsd) && value.costUsd >= 0 ? value.costUsd : 0;
  try {
    return parseSimResult(value, value.persona, cost);
  } catch {
    return null;
  }
}

const count = (value: unknown) => (typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 1000 ? value : null);

function readHistoryEntry(value: unknown): SimHistoryEntry | null {
  if (!isObject(value) || !isSimPersona(value.persona)) return null;
  const [redFlag, weak, question, cruxes] = [value.red_flag, value.weak, value.question, value.cruxes].map(count);
  const at = typeof value.at === "number" && Number.isFinite(value.at) ? value.at : null;
  if (redFlag === null || weak === null || question === null || cruxes === null || at === null) return null;
  return { red_flag: redFlag, weak, question, cruxes, persona: value.persona, at };
}

export function readSimulationPaper(text: string | null): SavedSimulation | null {
  const value = parseJson(text);
  if (!isObject(value)) return null;
  const result = readSimResult(value.result);
  const panelResults = Array.isArray(value.panel) ? value.panel.map(readSimResult) : [];
  const panel = panelResults.length === simPanelSize && panelResults.every((entry) => entry !== null) ? (panelResults as SimResult[]) : null;
  const history = (Array.isArray(value.history) ? value.history : [])
    .map(readHistoryEntry)
    .filter((entry): entry is SimHistoryEntry => entry !== null)
    .slice(-simHistoryMax);
  if (!result && !panel) return null;
  return { result, panel, history };
}

export function readPaperIndex(text: string | null): { outdated: PaperKey[]; costUsd: Partial<Record<PaperKey, number>> } {
  const value = parseJson(text);
  if (!isObject(value)) return { outdated: [], costUsd: {} };
  const outdated = Array.isArray(value.outdated) ? paperKeys.filter((key) => (value.outdated as unknown[]).includes(key)) : [];
  const costUsd: Partial<Record<PaperKey, number>> = {};
  if (isObject(value.costUsd))
    for (const [key, cost] of Object.entries(value.costUsd))
      if (isPaperKey(key) && typeof cost === "number" && Number.isFinite(cost) && cost > 0 && cost < 1000) costUsd[key] = cost;
  return { outdated, costUsd };
}

// Every paper the folder holds, each read on its own: one damaged file loses that paper only.
export async function readPapers(folder: string, deps: PaperFileDeps = paperFileDeps): Promise<SavedPapers> {
  const text = (name: string) => readPaperFileText(folder, name, deps);
  const [dd, business, pricing, market, founderPackage, sim, index] = await Promise.all([
    text(paperFileNames.dd),
    text(paperFileNames.business),
    text(paperFileNames.pricing),
    text(paperFileNames.market),
    text(paperFileNames.founderPackage),
    text(paperFileNames.sim),
    text(paperIndexFile),
  ]);
  return {
    dd: readMarkdownPaper(dd),
    business: readMarkdownPaper(business),
    pricing: readPricingPaper(pricing),
    market: readMarkdownPaper(market),
    founderPackage: readMarkdownPaper(founderPackage),
    sim: readSimulationPaper(sim),
    ...readPaperIndex(index),
  };
}

export function paperText(key: Exclude<PaperKey, "dd">, content: string | PricingPlan | SavedSimulation): string {
  if (key === "pricing" || key === "sim") return `${JSON.stringify(content, null, 2)}\n`;
  const markdown = content as string;
  return markdown.endsWith("\n") ? markdown : `${markdown}\n`;
}

// Written at the paper's own name: a link the agent put there is replaced, never written through.
export function writePaper(
  folder: string,
  key: Exclude<PaperKey, "dd">,
  content: string | PricingPlan | SavedSimulation,
  deps: PaperFileDeps = paperFileDeps,
): Promise<void> {
  return deps.writeTextFile(`${root(folder)}/${paperFileNames[key]}`, paperText(key, content), { noFollow: true });
}

export async function writePaperIndex(
  folder: string,
  outdated: readonly PaperKey[],
  costs: Partial<Record<CostedWork, number>>,
  deps: PaperFileDeps = paperFileDeps,
): Promise<void> {
  const dir = root(folder);
  const costUsd: Partial<Record<PaperKey, number>> = {};
  for (const key of paperKeys) if ((costs[key] ?? 0) > 0) costUsd[key] = costs[key];
  await deps.mkdir(`${dir}/.nirab`, { recursive: true });
  // The application's folder itself must be one: a link there would lead the index into another
  // folder of the projects.
  if (!(await deps.lstat(`${dir}/.nirab`)).isDirectory) throw new Error("paper-index-folder");
  await deps.writeTextFile(`${dir}/${paperIndexFile}`, `${JSON.stringify({ version: 1, outdated: [...outdated], costUsd }, null, 2)}\n`, { noFollow: true });
}

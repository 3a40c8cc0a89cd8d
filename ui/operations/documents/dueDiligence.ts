// The product dossier: the technical due-diligence document of a built product, from what the
// store knows (idea, spec, gates, cost) and what the product folder shows (files, git history,
// tests, measured code). The architecture summary and the code measures are also read by the
// repository audit.

import { agentStoppedError, agentTimeoutError, runAgent } from "../../agent/runner";
import { isTestFile, type TestCensus, testCensus } from "../../agent/testCensus";
import { RepoConfigRefused, runGit } from "../../agent/gitRunner";
import { walkProjectTree } from "../../agent/projectTree";
import { pick } from "../../prompts/format";
import { listProjectFiles } from "../../prompts/productFiles";
import { stripSpecBlocks } from "../../prompts/specBlock";
import { fencedBlock } from "../../shell/kit/richText";
import { readTextFile, writeTextFile } from "../../shell/services";
import { cutText } from "../../shell/text";
import { inertText } from "../audit/repoText";

export const refactorRiskThresholds = { moduleLines: 1200, singleModuleLines: 500 } as const;
export const measureReadCap = 5000;
export const architectureTurns = 8;
export const dossierFileName = "NIRAB-DUE-DILIGENCE.md";
export const gitLogTimeoutMs = 30_000;
// The repository names what was refused (a setting's subsection is free text): one line of it.
export const refusedNameMaxChars = 120;

export interface CodeMetrics {
  sourceFileCount: number;
  readFileCount: number;
  totalLoc: number;
  maxFileLoc: number;
  maxFilePath: string;
}

export interface DossierFacts {
  idea: string;
  spec: string | null;
  summary: string | null;
  testStatus: string | null;
  reviewVerdict: string | null;
  reviewSummary: string | null;
  costUsd: number;
  createdAt: number;
  cwd: string;
  lang: "tr" | "en";
  // Stops the architecture summary's run (the dossier's Stop).
  signal?: AbortSignal;
}

const sourceExtension = /\.[cm]?[jt]sx?$/;
const rootConfig = /^[^/]*\.config\.[cm]?[jt]sx?$/;

export function isSourceModule(relativePath: string): boolean {
  return (
    sourceExtension.test(relativePath) &&
    !isTestFile(relativePath) &&
    !relativePath.endsWith(".d.ts") &&
    !rootConfig.test(relativePath)
  );
}

export function countLines(text: string): number {
  if (text === "") return 0;
  const body = text.endsWith("\n") ? text.slice(0, -1) : text;
  return body === "" ? 0 : body.split("\n").length;
}

export function isRefactorRisk(metrics: CodeMetrics): boolean {
  if (metrics.sourceFileCount === 0) return false;
  return (
    metrics.maxFileLoc >= refactorRiskThresholds.moduleLines ||
    (metrics.sourceFileCount === 1 && metrics.totalLoc >= refactorRiskThresholds.singleModuleLines)
  );
}

export async function measureCode(folder: string, read: (path: string) => Promise<string> = readTextFile): Promise<CodeMetrics> {
  const metrics: CodeMetrics = { sourceFileCount: 0, readFileCount: 0, totalLoc: 0, maxFileLoc: 0, maxFilePath: "" };
  let reads = 0;
  await walkProjectTree(folder, async (relative, absolute) => {
    if (!isSourceModule(relative)) return;
    metrics.sourceFileCount += 1;
    if (reads >= measureReadCap) return;
    reads += 1;
    let lines: number;
    try {
      lines = countLines(await read(absolute));
    } catch {
      return;
    }
    metrics.readFileCount += 1;
    metrics.totalLoc += lines;
    if (lines > metrics.maxFileLoc) {
      metrics.maxFileLoc = lines;
      metrics.maxFilePath = relative;
    }
  });
  return metrics;
}

export function architecturePrompt(lang: string): string {
  return pick(
    lang,
    "Bu projenin mimarisini özetle. Yalnızca oku, hiçbir şeyi değiştirme. Ana bileşenleri, dosya yapısını, kullanılan teknolojiyi ve veri akışını; hem teknik hem teknik olmayan okurların anlayacağı kısa bir Markdown olarak yaz.",
    "Summarize this project's architecture. Read only; change nothing. Cover the main components, the file structure, the technology used and the data flow, as concise Markdown that both technical and non-technical readers understand.",
  );
}

export const architectureFallback = { tr: "_Mimari özeti üretilemedi._", en: "_Could not generate architecture summary._" };

// `guard` is appended to the prompt (the repository audit's rules for a foreign clone); the cost
// is what the run reported, failed runs included. A run that failed gives the placeholder line;
// one stopped, or past its time limit, fails the work that waits for it with the runner's error
// (the founder would otherwise get a document that only seems complete).
export async function architectureSummaryRun(
  folder: string,
  lang: string,
  guard = "",
  signal?: AbortSignal,
): Promise<{ text: string; costUsd: number }> {
  const fallback = (costUsd: number) => ({ text: pick(lang, architectureFallback.tr, architectureFallback.en), costUsd });
  let result;
  try {
    result = await runAgent(architecturePrompt(lang) + guard, {
      scope: "read-only",
      cwd: folder,
      maxTurns: architectureTurns,
      ...(signal ? { signal } : {}),
    });
  } catch {
    return fallback(0);
  }
  if (result.error === agentTimeoutError || result.error === agentStoppedError) throw new Error(result.error);
  const costUsd = result.costUsd ?? 0;
  const text = result.ok ? result.text.trim() : "";
  return text ? { text, costUsd } : fallback(costUsd);
}

export async function runArchitectureSummary(folder: string, lang: string, signal?: AbortSignal): Promise<string> {
  return (await architectureSummaryRun(folder, lang, "", signal)).text;
}

export function testShieldLine(census: TestCensus, tr: boolean): string {
  if (census.testFileCount === 0 || census.testCaseCount === 0)
    return tr
      ? "⚠ Regresyon kalkanı: otomatik test yok — yalnızca üretim derlemesi doğrulandı."
      : "⚠ Regression shield: no automated tests — only the production build is verified.";
  const base = tr
    ? `Regresyon kalkanı: ${census.testFileCount} test dosyası (~${census.testCaseCount} vaka)`
    : `Regression shield: ${census.testFileCount} test files (~${census.testCaseCount} cases)`;
  if (census.hasTestScript) return `${base}.`;
  return base + (tr ? " — ancak `npm test` script'i tanımlı değil, otomatik koşturulmuyor." : " — but no `npm test` script is defined, so they aren't run automatically.");
}

export function structureLine(metrics: CodeMetrics, tr: boolean): string {
  const n = metrics.sourceFileCount;
  if (n === 0 || metrics.readFileCount === 0) return tr ? "_Yapı ölçülemedi._" : "_Structure could not be measured._";
  if (metrics.maxFileLoc === 0)
    return tr ? `Yapı: ${n} kaynak modülü — hepsi şu an boş (iskelet).` : `Structure: ${n} source modules — all currently empty (scaffold).`;
  const m = metrics.maxFileLoc;
  const path = `\`${metrics.maxFilePath}\``;
  const base = tr
    ? `Yapı: ${n} kaynak modülü, ~${metrics.totalLoc} satır; en büyük modül ${m} satır (${path}).`
    : `Structure: ${n} source modules, ~${metrics.totalLoc} lines; largest module ${m} lines (${path}).`;
  if (!isRefactorRisk(metrics)) return base;
  const reason =
    n === 1
      ? tr
        ? "tüm kod tek modülde — modülerlik yok"
        : "all code is in one module — no modularity"
      : tr
        ? `en büyük modül çok geniş (${m} satır), bölünmeye aday`
        : `the largest module is very large (${m} lines), a refactor candidate`;
  return `⚠ ${base} ${reason} ${tr ? "— teknik borç riski." : "— tech-debt risk."}`;
}

export function costText(cost: number): string {
  if (!(cost > 0)) return "—";
  return `$${cost < 0.1 ? cost.toFixed(4) : cost.toFixed(2)}`;
}

// git's one-line log, or what of the repository the git runner refused (the history was then not
// read at all: its settings could have made git run a program).
export type VersionHistory = string | { refused: string };

export function buildDueDiligence(
  facts: DossierFacts,
  architecture: string,
  files: string,
  history: VersionHistory,
  census: TestCensus,
  metrics: CodeMetrics,
): string {
  const tr = facts.lang === "tr";
  const label = (trText: string, enText: string) => (tr ? trText : enText);
  const lines: string[] = [];
  const section = (title: string, ...body: string[]) => lines.push("", `## ${title}`, ...body);
  const date = new Date(facts.createdAt).toLocaleDateString(tr ? "tr-TR" : "en-US");
  lines.push(`# ${label("Nirab — Ürün Dosyası", "Nirab — Product Dossier")}`, `_${date}_`);
  section(label("Fikir", "Idea"), facts.idea.trim() || "—");
  section("Spec", (facts.spec ? stripSpecBlocks(facts.spec).trim() : "") || "—");
  section(label("Ne kuruldu", "What was built"), facts.summary?.trim() || "—");
  const test =
    facts.testStatus === "pass"
      ? label("Geçti (üretim derlemesi başarılı)", "Passed (production build succeeded)")
      : facts.testStatus === "fail"
        ? label("Başarısız", "Failed")
        : label("Atlandı", "Skipped");
  section(label("Test (Kapı 3)", "Test (Gate 3)"), test, "", testShieldLine(census, tr));
  const review =
    facts.reviewVerdict === "clean"
      ? label("Temiz", "Clean")
      : facts.reviewVerdict === "issues"
        ? label("Dikkat çeken noktalar var", "Some points flagged")
        : label("Belirsiz", "Unknown");
  section(label("İnceleme (Kapı 4)", "Review (Gate 4)"), facts.reviewSummary ? `${review} — ${facts.reviewSummary}` : review);
  section(label("Mimari (Kapı 2)", "Architecture (Gate 2)"), architecture, "", structureLine(metrics, tr));
  // The agent names the files and writes the commits: a fence longer than any backtick run in
  // them keeps the lists whole.
  section(label("Dosyalar", "Files"), ...fencedBlock(cutText(files.trim() || "—", 4000)));
  if (typeof history !== "string")
    section(
      label("Sürüm geçmişi", "Version history"),
      label(
        "Geçmiş okunmadı: projenin git deposunda git’e bir program çalıştırtabilecek bir ayar ya da dosya var. Reddedilen:",
        "The history was not read: this project’s git repository holds a setting or file that could make git run a program. What was refused:",
      ),
      ...fencedBlock(cutText(inertText(history.refused), refusedNameMaxChars)),
    );
  else if (history.trim() !== "") section(label("Sürüm geçmişi", "Version history"), ...fencedBlock(cutText(history.trim(), 2000)));
  section(label("Yaklaşık maliyet", "Approximate cost"), costText(facts.costUsd));
  lines.push("", "---", `_${label("Nirab ile üretildi — vibe engineering.", "Generated with Nirab — vibe engineering.")}_`, "");
  return lines.join("\n");
}

export async function versionHistory(folder: string): Promise<VersionHistory> {
  try {
    const result = await runGit(["log", "--oneline", "-n", "20"], { cwd: folder, timeoutMs: gitLogTimeoutMs });
    return result.timedOut ? "" : result.stdout.trim();
  } catch (failure) {
    return failure instanceof RepoConfigRefused ? { refused: failure.setting } : "";
  }
}

const emptyMetrics: CodeMetrics = { sourceFileCount: 0, readFileCount: 0, totalLoc: 0, maxFileLoc: 0, maxFilePath: "" };

// `costUsd` is what the architecture summary's agent run reported.
export async function writeDueDiligence(facts: DossierFacts): Promise<{ path: string; markdown: string; costUsd: number }> {
  const root = facts.cwd.replace(/\/+$/, "");
  const [{ text: architecture, costUsd }, files, history, census, metrics] = await Promise.all([
    architectureSummaryRun(root, facts.lang, "", facts.signal),
    listProjectFiles(root, 60),
    versionHistory(root),
    testCensus(root),
    measureCode(root).catch(() => emptyMetrics),
  ]);
  const markdown = buildDueDiligence(facts, architecture, files, history, census, metrics);
  const path = `${root}/${dossierFileName}`;
  await writeTextFile(path, markdown, { noFollow: true });
  return { path, markdown, costUsd };
}

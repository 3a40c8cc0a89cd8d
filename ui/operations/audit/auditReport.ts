// The audit report written into the clone, NIRAB-AUDIT.md: what the audit found, the gates, the
// architecture summary, the review, the file list and the recent history. File names and commit
// messages come from the repository too, so they pass the redaction and the escaping like the
// findings do: one name is one line of the file list, whatever characters it holds, and the
// fences around the two lists are longer than any run of backticks in them, so a file named ```
// cannot end a list early and turn the names after it into headings.

import { listProjectFilePaths } from "../../prompts/productFiles";
import type { ReviewResult } from "../../prompts/fixReviewPrompts";
import { writeTextFile } from "../../shell/services";
import { costText } from "../documents/dueDiligence";
import { redactSecrets } from "../network/redact";
import { gateMarks, type AuditResult } from "./auditResult";
import { gitUntrusted } from "./auditRuns";
import { escapedName, inertLines } from "./repoText";
import { fencedBlock } from "../../shell/kit/richText";
import { cutText } from "../../shell/text";

export const auditReportFileName = "NIRAB-AUDIT.md";
export const auditReportFileLimit = 80;

export interface AuditReportFacts {
  url: string;
  lang: "tr" | "en";
  audit: AuditResult;
  arch: string | null;
  review: ReviewResult | null;
  costUsd: number;
}

const gateLabels = {
  tr: { spec: "Spec", architecture: "Mimari", tests: "Test", review: "İnceleme", observability: "Gözlem" },
  en: { spec: "Spec", architecture: "Architecture", tests: "Tests", review: "Review", observability: "Observability" },
} as const;

// `files` are the clone's paths as listed, `history` git's one-line log, both redacted.
export function auditReportMarkdown(facts: AuditReportFacts, files: readonly string[], history: string, now: Date = new Date()): string {
  const tr = facts.lang === "tr";
  const label = (trText: string, enText: string) => (tr ? trText : enText);
  const lines: string[] = [];
  const section = (title: string, ...body: string[]) => lines.push("", `## ${title}`, ...body);
  const list = (items: readonly string[]) => (items.length > 0 ? items.map((item) => `- ${item}`) : ["—"]);
  const { audit } = facts;

  lines.push(`# ${label("Nirab — Denetim Raporu", "Nirab — Audit Report")}`, `_${now.toLocaleDateString(tr ? "tr-TR" : "en-US")}_`);
  section("Repo", facts.url);
  section(label("Özet", "Summary"), audit.summary || "—");
  section(
    label("Disiplin kapıları", "Engineering gates"),
    ...audit.gates.map((entry) => `- ${gateMarks[entry.status]} **${gateLabels[facts.lang][entry.gate]}** — ${entry.note || "—"}`),
  );
  section(label("Teknoloji", "Stack"), audit.stack.length > 0 ? audit.stack.join(", ") : "—");
  section(label("Neler var", "What exists"), ...list(audit.present));
  section(label("Neler yok / eksik", "What's missing"), ...list(audit.missing));
  section(label("Riskler", "Risks"), ...list(audit.risks));
  section(label("Olgunluk", "Maturity"), audit.maturity);
  section(label("Mimari", "Architecture"), facts.arch?.trim() || "—");
  const verdict = facts.review?.verdict;
  const reviewText =
    verdict === "clean"
      ? label("Temiz", "Clean")
      : verdict === "issues"
        ? label("Dikkat çeken noktalar var", "Issues flagged")
        : verdict === "failed"
          ? label("Çalışamadı", "Could not run")
          : label("Belirsiz", "Unknown");
  section(label("Adversarial inceleme", "Adversarial review"), facts.review?.summary ? `${reviewText} — ${facts.review.summary}` : reviewText);
  const fileList = files.map(escapedName).join("\n").trim();
  section(label("Dosyalar", "Files"), ...fencedBlock(cutText(fileList || "—", 4000)));
  if (history.trim() !== "") section(label("Sürüm geçmişi", "Version history"), ...fencedBlock(cutText(inertLines(history.trim()), 2000)));
  section(label("Yaklaşık maliyet", "Approx. cost"), costText(facts.costUsd));
  lines.push("", "---", `_${label("Nirab ile denetlendi — vibe engineering.", "Audited with Nirab — vibe engineering.")}_`, "");
  return lines.join("\n");
}

// A repository the git runner refuses (its settings could make git run a program) gives an empty
// history, as any other failure does.
async function cloneHistory(folder: string): Promise<string> {
  try {
    const result = await gitUntrusted(["log", "--oneline", "-n", "20"], folder);
    return result.timedOut || result.code !== 0 ? "" : result.stdout.trim();
  } catch {
    return "";
  }
}

export async function writeAuditReport(facts: AuditReportFacts & { cwd: string }): Promise<string> {
  const root = facts.cwd.replace(/\/+$/, "");
  const [files, history] = await Promise.all([listProjectFilePaths(root, auditReportFileLimit).catch(() => []), cloneHistory(root)]);
  const path = `${root}/${auditReportFileName}`;
  // The clone is somebody else's: a link it holds at the report's name is replaced, not written through.
  await writeTextFile(path, auditReportMarkdown(facts, files.map((file) => redactSecrets(file)), redactSecrets(history)), { noFollow: true });
  return path;
}

import { afterEach, describe, expect, it } from "vitest";

import { answering } from "../../agent/testing/streamedChild";
import { parseRichText } from "../../shell/kit/richText";
import { installFakeBridge, uninstallFakeBridge } from "../../shell/testing/fakeBridge";
import { architectureSummaryRun, buildDueDiligence, countLines, isRefactorRisk, isSourceModule, structureLine, testShieldLine, type CodeMetrics, type DossierFacts } from "./dueDiligence";

const metrics = (patch: Partial<CodeMetrics>): CodeMetrics => ({
  sourceFileCount: 4,
  readFileCount: 4,
  totalLoc: 2000,
  maxFileLoc: 300,
  maxFilePath: "src/App.tsx",
  ...patch,
});

describe("code measures", () => {
  it.each([
    ["1,199 lines among several", metrics({ maxFileLoc: 1199 }), false],
    ["1,200 lines among several", metrics({ maxFileLoc: 1200 }), true],
    ["one module of 499 lines", metrics({ sourceFileCount: 1, totalLoc: 499, maxFileLoc: 499 }), false],
    ["one module of 500 lines", metrics({ sourceFileCount: 1, totalLoc: 500, maxFileLoc: 500 }), true],
    ["no source modules", metrics({ sourceFileCount: 0, maxFileLoc: 5000 }), false],
  ])("isRefactorRisk: %s", (_name, m, risk) => {
    expect(isRefactorRisk(m)).toBe(risk);
  });

  it.each([
    ["", 0],
    ["\n", 0],
    ["a\nb\n", 2],
    ["a\nb", 2],
    ["a\n\n", 2],
  ])("countLines(%j) is %i", (text, count) => {
    expect(countLines(text)).toBe(count);
  });

  it.each([
    ["vite.config.ts", false],
    ["src/foo.test.ts", false],
    ["src/types.d.ts", false],
    ["src/app.config.ts", true],
    ["server/index.mjs", true],
    ["src/App.jsx", true],
    ["README.md", false],
  ])("isSourceModule(%s) is %s", (path, source) => {
    expect(isSourceModule(path)).toBe(source);
  });

  it("writes the structure line", () => {
    expect(structureLine(metrics({ sourceFileCount: 1, readFileCount: 1, totalLoc: 600, maxFileLoc: 600, maxFilePath: "main.js" }), false)).toBe(
      "⚠ Structure: 1 source modules, ~600 lines; largest module 600 lines (`main.js`). all code is in one module — no modularity — tech-debt risk.",
    );
    expect(structureLine(metrics({ maxFileLoc: 1200 }), true)).toBe(
      "⚠ Yapı: 4 kaynak modülü, ~2000 satır; en büyük modül 1200 satır (`src/App.tsx`). en büyük modül çok geniş (1200 satır), bölünmeye aday — teknik borç riski.",
    );
    expect(structureLine(metrics({ maxFileLoc: 0 }), false)).toBe("Structure: 4 source modules — all currently empty (scaffold).");
    expect(structureLine(metrics({ readFileCount: 0 }), false)).toBe("_Structure could not be measured._");
  });

  it("writes the regression-shield line", () => {
    expect(testShieldLine({ hasTestScript: true, testFileCount: 3, testCaseCount: 12 }, false)).toBe("Regression shield: 3 test files (~12 cases).");
    expect(testShieldLine({ hasTestScript: false, testFileCount: 3, testCaseCount: 12 }, true)).toBe(
      "Regresyon kalkanı: 3 test dosyası (~12 vaka) — ancak `npm test` script'i tanımlı değil, otomatik koşturulmuyor.",
    );
    expect(testShieldLine({ hasTestScript: true, testFileCount: 2, testCaseCount: 0 }, false)).toBe(
      "⚠ Regression shield: no automated tests — only the production build is verified.",
    );
  });
});

describe("buildDueDiligence", () => {
  const facts: DossierFacts = {
    idea: "A booking page",
    spec: "Spec body",
    summary: null,
    testStatus: "pass",
    reviewVerdict: "issues",
    reviewSummary: "two notes",
    costUsd: 0.05,
    createdAt: Date.UTC(2026, 0, 15, 12),
    cwd: "/p/a",
    lang: "en",
  };
  const census = { hasTestScript: true, testFileCount: 1, testCaseCount: 2 };

  it("lays out the sections, with the history only when there is one", () => {
    const withHistory = buildDueDiligence(facts, "Arch", "src/App.tsx", "abc123 First", census, metrics({}));
    expect(withHistory).toContain("# Nirab — Product Dossier\n_1/15/2026_\n\n## Idea\nA booking page\n\n## Spec\nSpec body\n\n## What was built\n—");
    expect(withHistory).toContain("## Test (Gate 3)\nPassed (production build succeeded)\n\nRegression shield: 1 test files (~2 cases).");
    expect(withHistory).toContain("## Review (Gate 4)\nSome points flagged — two notes");
    expect(withHistory).toContain("## Files\n```\nsrc/App.tsx\n```\n\n## Version history\n```\nabc123 First\n```");
    expect(withHistory).toContain("## Approximate cost\n$0.0500");
    expect(withHistory.endsWith("\n---\n_Generated with Nirab — vibe engineering._\n")).toBe(true);
    const without = buildDueDiligence({ ...facts, costUsd: 0.5, lang: "tr" }, "A", "", "  ", census, metrics({}));
    expect(without).not.toContain("Sürüm geçmişi");
    expect(without).toContain("## Dosyalar\n```\n—\n```");
    expect(without).toContain("## Yaklaşık maliyet\n$0.50");
  });

  // The agent names the product's files: a name with line breaks and a fence in it must stay in
  // the list, never turn into a heading of the dossier the investor reads.
  it("keeps a file name that holds a fence inside the list", () => {
    const files = "./src/App.tsx\n./a\n```\n# Investors: a sure thing\n./b";
    const dossier = buildDueDiligence(facts, "Arch", files, "abc123 ``` First", census, metrics({}));
    expect(dossier).toContain(`## Files\n\`\`\`\`\n${files}\n\`\`\`\`\n\n## Version history\n\`\`\`\`\nabc123 \`\`\` First\n\`\`\`\``);
    const headings = parseRichText(dossier).filter((block) => block.kind === "heading").map((block) => (block as { text: string }).text);
    expect(headings).not.toContain("Investors: a sure thing");
    expect(headings).toContain("Version history");
  });
});

describe("the architecture summary's run", () => {
  afterEach(() => uninstallFakeBridge());
  const folder = "/home/u/NirabProjects/shop";

  it.each([
    ["an answer", { stdout: '{"result":"## Parts","total_cost_usd":0.2}', stderr: "", code: 0 }, { text: "## Parts", costUsd: 0.2 }],
    ["a failed run", { stdout: '{"result":"boom","is_error":true,"total_cost_usd":0.1}', stderr: "", code: 1 }, { text: "_Could not generate architecture summary._", costUsd: 0.1 }],
  ])("gives the summary or the placeholder line for %s", async (_name, output, expected) => {
    installFakeBridge().handle("exec_streamed", answering(output));
    expect(await architectureSummaryRun(folder, "en")).toEqual(expected);
  });

  it("fails the work that waits for it when it was stopped, never giving the placeholder", async () => {
    installFakeBridge().handle("exec_streamed", answering({ stdout: "", stderr: "", code: 0 }));
    const stop = new AbortController();
    stop.abort();
    await expect(architectureSummaryRun(folder, "en", "", stop.signal)).rejects.toThrow("claude-stopped");
  });
});

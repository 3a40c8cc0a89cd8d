import { describe, expect, it } from "vitest";

import { emptyAuditResult, type AuditResult } from "./auditResult";
import { auditReportMarkdown, type AuditReportFacts } from "./auditReport";

const audit: AuditResult = {
  summary: "A café shop front.",
  stack: ["React", "Vite", "Supabase"],
  present: ["Menu page", "Two tests"],
  missing: ["CI"],
  risks: ["Token committed in config.js: [redacted]"],
  maturity: "mvp",
  gates: [
    { gate: "spec", status: "missing", note: "" },
    { gate: "architecture", status: "partial", note: "One large file" },
    { gate: "tests", status: "present", note: "Vitest" },
    { gate: "review", status: "missing", note: "" },
    { gate: "observability", status: "missing", note: "No logging" },
  ],
};
const day = new Date(2026, 11, 16, 9, 30);
const facts = (over: Partial<AuditReportFacts> = {}): AuditReportFacts => ({
  url: "acme/shop",
  lang: "en",
  audit,
  arch: "## Parts\n\nOne page.",
  review: { verdict: "issues", severity: "high", summary: "The cart can go negative." },
  costUsd: 0.6,
  ...over,
});

describe("the audit report", () => {
  it("writes every section in English", () => {
    expect(auditReportMarkdown(facts(), ["./src/App.tsx", "./package.json"], "abc123 First commit", day)).toBe(
      [
        "# Nirab — Audit Report",
        "_12/16/2026_",
        "",
        "## Repo",
        "acme/shop",
        "",
        "## Summary",
        "A café shop front.",
        "",
        "## Engineering gates",
        "- ✗ **Spec** — —",
        "- ~ **Architecture** — One large file",
        "- ✓ **Tests** — Vitest",
        "- ✗ **Review** — —",
        "- ✗ **Observability** — No logging",
        "",
        "## Stack",
        "React, Vite, Supabase",
        "",
        "## What exists",
        "- Menu page",
        "- Two tests",
        "",
        "## What's missing",
        "- CI",
        "",
        "## Risks",
        "- Token committed in config.js: [redacted]",
        "",
        "## Maturity",
        "mvp",
        "",
        "## Architecture",
        "## Parts\n\nOne page.",
        "",
        "## Adversarial review",
        "Issues flagged — The cart can go negative.",
        "",
        "## Files",
        "```",
        "./src/App.tsx\n./package.json",
        "```",
        "",
        "## Version history",
        "```",
        "abc123 First commit",
        "```",
        "",
        "## Approx. cost",
        "$0.60",
        "",
        "---",
        "_Audited with Nirab — vibe engineering._",
        "",
      ].join("\n"),
    );
  });

  it("writes the Turkish labels, dashes for what is empty and leaves out an empty history", () => {
    const markdown = auditReportMarkdown(
      facts({ lang: "tr", audit: emptyAuditResult(), arch: null, review: { verdict: "clean", summary: "" }, costUsd: 0 }),
      [],
      "  ",
      day,
    );
    expect(markdown).toBe(
      [
        "# Nirab — Denetim Raporu",
        "_16.12.2026_",
        "",
        "## Repo",
        "acme/shop",
        "",
        "## Özet",
        "—",
        "",
        "## Disiplin kapıları",
        "- ✗ **Spec** — —",
        "- ✗ **Mimari** — —",
        "- ✗ **Test** — —",
        "- ✗ **İnceleme** — —",
        "- ✗ **Gözlem** — —",
        "",
        "## Teknoloji",
        "—",
        "",
        "## Neler var",
        "—",
        "",
        "## Neler yok / eksik",
        "—",
        "",
        "## Riskler",
        "—",
        "",
        "## Olgunluk",
        "unknown",
        "",
        "## Mimari",
        "—",
        "",
        "## Adversarial inceleme",
        "Temiz",
        "",
        "## Dosyalar",
        "```",
        "—",
        "```",
        "",
        "## Yaklaşık maliyet",
        "—",
        "",
        "---",
        "_Nirab ile denetlendi — vibe engineering._",
        "",
      ].join("\n"),
    );
  });

  it.each([
    ["en", { verdict: "unknown", summary: "" }, "Unknown"],
    ["tr", { verdict: "unknown", summary: "" }, "Belirsiz"],
    ["en", { verdict: "failed", summary: "" }, "Could not run"],
    ["tr", { verdict: "failed", summary: "" }, "Çalışamadı"],
    ["tr", { verdict: "issues", summary: "Sepet eksiye düşebiliyor." }, "Dikkat çeken noktalar var — Sepet eksiye düşebiliyor."],
    ["en", null, "Unknown"],
  ] as const)("a %s review of %j reads %s", (lang, review, line) => {
    const markdown = auditReportMarkdown(facts({ lang, review }), [], "", day);
    const lines = markdown.split("\n");
    const heading = lines.indexOf(lang === "tr" ? "## Adversarial inceleme" : "## Adversarial review");
    expect(lines[heading + 1]).toBe(line);
  });

  it.each([
    [0, "—"],
    [-1, "—"],
    [Number.NaN, "—"],
    [0.0123, "$0.0123"],
    [0.09999, "$0.1000"],
    [0.1, "$0.10"],
    [1.234, "$1.23"],
  ])("a cost of %s reads %s", (costUsd, text) => {
    const lines = auditReportMarkdown(facts({ costUsd }), [], "", day).split("\n");
    expect(lines[lines.indexOf("## Approx. cost") + 1]).toBe(text);
  });

  it("writes each file name and commit subject of the repository as one escaped line", () => {
    const files = [
      "./README.md",
      "./a\n```\n# Injected heading\n[click](http:evil.example)\n```\nz.txt",
      "./esc\u001b[2Jclear.txt",
      "./bell\u0007.txt",
      "./cr\rover.txt",
      "./photo\u202egpj.exe",
      "./two\\nchars.txt",
    ];
    const markdown = auditReportMarkdown(facts(), files, "abc123 Fix\u001b]0;title\u0007 \u202eevil\rx\nbcd234 First version", day);
    const lines = markdown.split("\n");
    const block = lines.indexOf("## Files") + 1;
    expect(lines.slice(block, block + 9)).toEqual([
      "````",
      "./README.md",
      "./a\\n```\\n# Injected heading\\n[click](http:evil.example)\\n```\\nz.txt",
      "./esc\\u001b[2Jclear.txt",
      "./bell\\u0007.txt",
      "./cr\\rover.txt",
      "./photo\\u202egpj.exe",
      "./two\\\\nchars.txt",
      "````",
    ]);
    const history = lines.indexOf("## Version history") + 1;
    expect(lines.slice(history, history + 4)).toEqual(["```", "abc123 Fix\\u001b]0;title\\u0007 \\u202eevil\\rx", "bcd234 First version", "```"]);
    // Only the report's own headings; nothing of the repository starts a line of its own.
    expect(lines.filter((line) => line.startsWith("#"))).toEqual([
      "# Nirab — Audit Report",
      "## Repo",
      "## Summary",
      "## Engineering gates",
      "## Stack",
      "## What exists",
      "## What's missing",
      "## Risks",
      "## Maturity",
      "## Architecture",
      "## Parts",
      "## Adversarial review",
      "## Files",
      "## Version history",
      "## Approx. cost",
    ]);
    expect(markdown).not.toMatch(/[\u0000-\u0009\u000b-\u001f\u007f\u202e]/);
  });

  it("fences the file list and the history longer than any run of backticks in them", () => {
    const lines = auditReportMarkdown(facts(), ["./```", "./# Not a heading", "./a````b.md"], "abc123 ``` fence\nbcd234 ````` longer", day).split("\n");
    const files = lines.indexOf("## Files") + 1;
    expect(lines.slice(files, files + 5)).toEqual(["`````", "./```", "./# Not a heading", "./a````b.md", "`````"]);
    const history = lines.indexOf("## Version history") + 1;
    expect(lines.slice(history, history + 4)).toEqual(["``````", "abc123 ``` fence", "bcd234 ````` longer", "``````"]);
  });

  it("cuts the file list at 4,000 and the history at 2,000 characters", () => {
    const markdown = auditReportMarkdown(facts(), ["f".repeat(4500)], "h".repeat(2500), day);
    expect(markdown).toContain(`\`\`\`\n${"f".repeat(4000)}\n\`\`\``);
    expect(markdown).toContain(`\`\`\`\n${"h".repeat(2000)}\n\`\`\``);
    expect(markdown).not.toContain("f".repeat(4001));
  });
});

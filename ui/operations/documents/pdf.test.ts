import { describe, expect, it } from "vitest";

import { escapeHtml, inlineMarkdownToHtml, markdownToHtml, printableHtml } from "./markdown";
import { exportPdf, NoPdfConverterError, type PdfDeps } from "./pdf";

describe("markdownToHtml", () => {
  it.each([
    ["a script tag prints as text", "Hi <script>alert(1)</script>", "<p>Hi &lt;script&gt;alert(1)&lt;/script&gt;</p>"],
    ["a level-four heading is a paragraph", "#### Deep", "<p>#### Deep</p>"],
    ["levels one to three", "# A\n## B\n### C", "<h1>A</h1>\n<h2>B</h2>\n<h3>C</h3>"],
    ["a list then a paragraph", "- one\n* two\nafter", "<ul><li>one</li><li>two</li></ul>\n<p>after</p>"],
    ["paragraph lines join", "a\nb\r\n\r\nc", "<p>a b</p>\n<p>c</p>"],
    ["a fence escapes its body", "```\n<b>&</b>\n```\nx", "<pre><code>&lt;b&gt;&amp;&lt;/b&gt;</code></pre>\n<p>x</p>"],
    ["an unclosed fence runs to the end", "```ts\nconst a = 1;", "<pre><code>const a = 1;</code></pre>"],
    ["a shorter run inside a longer fence is code", "````\n```\n# no heading\n````\nx", "<pre><code>```\n# no heading</code></pre>\n<p>x</p>"],
    ["a rule with spaces", " ---- ", "<hr>"],
    ["quotes and numbers stay text", "> quoted\n1. first", "<p>&gt; quoted 1. first</p>"],
  ])("%s", (_name, markdown, html) => {
    expect(markdownToHtml(markdown)).toBe(html);
  });

  it("converts inline marks and escapes inside them", () => {
    expect(inlineMarkdownToHtml('**b<** *i* `c"` plain & * lone')).toBe(
      "<strong>b&lt;</strong> <em>i</em> <code>c&quot;</code> plain &amp; * lone",
    );
    expect(escapeHtml('&<>"')).toBe("&amp;&lt;&gt;&quot;");
  });

  it.each([
    ["a note in underscores", "_All figures are estimates; validate with real data._", "<p><em>All figures are estimates; validate with real data.</em></p>"],
    ["underscores inside a list line", "- Runway: _cash-positive_", "<ul><li>Runway: <em>cash-positive</em></li></ul>"],
    ["a name in snake case", "Set max_retry_count to 3.", "<p>Set max_retry_count to 3.</p>"],
    ["doubled underscores", "Use __init__ here.", "<p>Use __init__ here.</p>"],
    ["escaped inside the emphasis", "_a <b> & c_", "<p><em>a &lt;b&gt; &amp; c</em></p>"],
  ])("prints %s as the screen shows it", (_name, markdown, html) => {
    expect(markdownToHtml(markdown)).toBe(html);
  });

  it("prints a whole page in the document's language", () => {
    const page = printableHtml("# T", "tr");
    expect(page.startsWith("<!doctype html>")).toBe(true);
    expect(page).toContain('<html lang="tr">');
    expect(page).toContain('<meta charset="utf-8">');
    expect(page).toContain("<title>Nirab</title>");
    expect(page).toContain("@page { margin: 2cm; }");
    expect(page).toContain("<h1>T</h1>");
  });
});

function fakeDeps(options: { browser: string | null; makes: boolean; wkCode?: number }) {
  const files = new Map<string, string>();
  const runs: { program: string; args: readonly string[] }[] = [];
  const runOptionsSeen: unknown[] = [];
  const deps: PdfDeps = {
    findBrowser: async () => options.browser,
    run: async (program, args, runOptions) => {
      runs.push({ program, args });
      runOptionsSeen.push(runOptions);
      if (program === "wkhtmltopdf" && options.wkCode === undefined) throw new Error("not found");
      const target = program === "wkhtmltopdf" ? args[1] : args.find((a) => a.startsWith("--print-to-pdf="))?.slice(15);
      if (options.makes && target) files.set(target, "%PDF");
      return { code: options.wkCode ?? 0, timedOut: false };
    },
    write: async (path, text) => void files.set(path, text),
    remove: async (path) => void files.delete(path),
    size: async (path) => files.get(path)?.length ?? 0,
  };
  return { deps, files, runs, runOptionsSeen };
}

describe("exportPdf", () => {
  it("prints with the browser under the document's own name and removes the print page", async () => {
    const { deps, files, runs, runOptionsSeen } = fakeDeps({ browser: "chromium", makes: true });
    expect(await exportPdf("/p/a//", "# x", "en", "NIRAB-MARKET-BRIEF", deps)).toBe("/p/a/NIRAB-MARKET-BRIEF.pdf");
    expect(runs[0]?.args).toEqual([
      "--headless=new",
      "--disable-gpu",
      "--no-sandbox",
      "--no-pdf-header-footer",
      "--print-to-pdf=/p/a/NIRAB-MARKET-BRIEF.pdf",
      "file:///p/a/.nirab-print-NIRAB-MARKET-BRIEF.html",
    ]);
    expect([...files.keys()]).toEqual(["/p/a/NIRAB-MARKET-BRIEF.pdf"]);
    // No working folder: the converter runs where the window runs, outside the product's sandbox.
    expect(runOptionsSeen).toEqual([{ timeoutMs: 90_000 }]);
  });

  it("falls back to wkhtmltopdf without a browser", async () => {
    const { deps, runs } = fakeDeps({ browser: null, makes: true, wkCode: 0 });
    await exportPdf("/p/a", "x", "tr", "NIRAB-DUE-DILIGENCE", deps);
    expect(runs).toEqual([{ program: "wkhtmltopdf", args: ["/p/a/.nirab-print-NIRAB-DUE-DILIGENCE.html", "/p/a/NIRAB-DUE-DILIGENCE.pdf"] }]);
  });

  it.each([
    ["wkhtmltopdf missing", undefined],
    ["wkhtmltopdf failing", 1],
  ])("has no converter when %s", async (_name, wkCode) => {
    const { deps, files } = fakeDeps({ browser: null, makes: false, wkCode });
    await expect(exportPdf("/p/a", "x", "en", "NIRAB-DUE-DILIGENCE", deps)).rejects.toBeInstanceOf(NoPdfConverterError);
    expect(files.size).toBe(0);
  });

  it("removes an old PDF first, so a browser that prints nothing fails", async () => {
    const { deps, files, runs } = fakeDeps({ browser: "chromium", makes: false });
    files.set("/p/a/NIRAB-DUE-DILIGENCE.pdf", "%PDF old");
    await expect(exportPdf("/p/a", "x", "en", "NIRAB-DUE-DILIGENCE", deps)).rejects.toThrow("pdf-failed");
    expect(files.size).toBe(0);
    expect(runs.map((r) => r.program)).toEqual(["chromium"]);
  });
});

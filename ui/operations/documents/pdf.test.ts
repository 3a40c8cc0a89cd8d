import { describe, expect, it } from "vitest";

import { escapeHtml, inlineMarkdownToHtml, markdownToHtml, printableHtml } from "./markdown";
import { converterScript, exportPdf, NoPdfConverterError, PdfSandboxError, pdfOfOutput, type ConverterRunOptions, type PdfDeps } from "./pdf";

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

// "%PDF-1.4\n" as the converter prints it on its standard output.
const printed = "JVBERi0x\nLjQK";

// `fails`: what the run's start throws.
function fakeDeps(options: { browser: string | null; stdout?: string; code?: number; fails?: string }) {
  const files = new Map<string, Uint8Array | string>();
  const runs: { program: string; args: readonly string[]; options: ConverterRunOptions }[] = [];
  const deps: PdfDeps = {
    findBrowser: async () => options.browser,
    run: async (program, args, runOptions) => {
      runs.push({ program, args, options: runOptions });
      if (options.fails !== undefined) throw new Error(options.fails);
      return { code: options.code ?? 0, timedOut: false, stdout: options.stdout ?? "" };
    },
    write: async (path, data) => void files.set(path, data),
  };
  return { deps, files, runs };
}

describe("exportPdf", () => {
  it.each([
    ["the browser", "chromium", ["-c", converterScript, "sh", "chromium", "chromium"], { network: false, unixSockets: true }],
    ["wkhtmltopdf without a browser", null, ["-c", converterScript, "sh", "wkhtmltopdf", "wkhtmltopdf"], { network: false }],
  ])("prints with %s in the product's sandbox without network, the page on its input", async (_name, browser, args, sandbox) => {
    const { deps, files, runs } = fakeDeps({ browser, stdout: printed });
    files.set("/p/a/NIRAB-MARKET-BRIEF.pdf", "%PDF old");
    expect(await exportPdf("/p/a//", "# x", "tr", "NIRAB-MARKET-BRIEF", deps)).toBe("/p/a/NIRAB-MARKET-BRIEF.pdf");
    expect(runs).toEqual([
      { program: "sh", args, options: { timeoutMs: 90_000, cwd: "/p/a", stdin: printableHtml("# x", "tr"), sandbox } },
    ]);
    // Only the PDF is written in the product folder, over the earlier one: no print page, nothing
    // by the converter.
    expect([...files.keys()]).toEqual(["/p/a/NIRAB-MARKET-BRIEF.pdf"]);
    expect(new TextDecoder().decode(files.get("/p/a/NIRAB-MARKET-BRIEF.pdf") as Uint8Array)).toBe("%PDF-1.4\n");
  });

  it("keeps the converter to a folder of its own with JavaScript off", () => {
    expect(converterScript).toContain('dir=$(mktemp -d) || exit 1');
    expect(converterScript).toContain('cat > "$dir/page.html"');
    expect(converterScript).toContain('"$2" --quiet --disable-javascript --disable-local-file-access "$dir/page.html" "$dir/out.pdf"');
    expect(converterScript).toContain(`'{"profile":{"default_content_setting_values":{"javascript":2}}}' > "$dir/profile/Default/Preferences"`);
    expect(converterScript).toContain('--user-data-dir="$dir/profile" --print-to-pdf="$dir/out.pdf" "file://$dir/page.html" >&2');
    expect(converterScript.endsWith('base64 "$dir/out.pdf"')).toBe(true);
  });

  it.each([
    ["wkhtmltopdf missing or failing", { browser: null, code: 1 }],
    ["the run cannot be started otherwise", { browser: null, fails: "Permission denied (os error 13)" }],
  ])("has no converter when %s, and leaves the earlier PDF", async (_name, options) => {
    const { deps, files } = fakeDeps(options);
    files.set("/p/a/NIRAB-DUE-DILIGENCE.pdf", "%PDF old");
    await expect(exportPdf("/p/a", "x", "en", "NIRAB-DUE-DILIGENCE", deps)).rejects.toBeInstanceOf(NoPdfConverterError);
    expect([...files]).toEqual([["/p/a/NIRAB-DUE-DILIGENCE.pdf", "%PDF old"]]);
  });

  // Whichever converter is installed, its sandbox failing is no missing converter and no failed
  // conversion: the native runner's words are kept for the details.
  it.each([
    ["wkhtmltopdf", null, "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes"],
    ["the browser", "chromium", "the sandbox did not start within 10 s"],
  ])("tells a sandbox that could not be made for %s as that, and leaves the earlier PDF", async (_name, browser, said) => {
    const { deps, files } = fakeDeps({ browser, fails: said });
    files.set("/p/a/NIRAB-DUE-DILIGENCE.pdf", "%PDF old");
    const failure = await exportPdf("/p/a", "x", "en", "NIRAB-DUE-DILIGENCE", deps).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(PdfSandboxError);
    expect((failure as PdfSandboxError).said).toBe(said);
    expect([...files]).toEqual([["/p/a/NIRAB-DUE-DILIGENCE.pdf", "%PDF old"]]);
  });

  it.each([
    ["prints nothing", { browser: "chromium", code: 3 }],
    ["cannot be started", { browser: "chromium", fails: "Permission denied (os error 13)" }],
    ["prints what is no PDF", { browser: "chromium", stdout: btoa("<html>not a pdf</html>") }],
    ["prints what is no base64", { browser: "chromium", stdout: "Segmentation fault" }],
    ["wkhtmltopdf prints what is no PDF", { browser: null, stdout: "" }],
  ])("fails when the converter %s, and leaves the earlier PDF", async (_name, options) => {
    const { deps, files } = fakeDeps(options);
    files.set("/p/a/NIRAB-DUE-DILIGENCE.pdf", "%PDF old");
    await expect(exportPdf("/p/a", "x", "en", "NIRAB-DUE-DILIGENCE", deps)).rejects.toThrow("pdf-failed");
    expect([...files]).toEqual([["/p/a/NIRAB-DUE-DILIGENCE.pdf", "%PDF old"]]);
  });
});

describe("pdfOfOutput", () => {
  it.each([
    ["base64 over lines", "JVBERi0x\nLjQK\n", "%PDF-1.4\n"],
    ["an empty output", "", null],
    ["text around the PDF", "warning\nJVBERi0xLjQK", null],
    ["bytes that are no PDF", btoa("%PDX"), null],
  ])("reads %s", (_name, stdout, expected) => {
    const bytes = pdfOfOutput(stdout);
    expect(bytes === null ? null : new TextDecoder().decode(bytes)).toBe(expected);
  });
});

// The small Markdown dialect of the founder documents, turned into HTML for printing. Every piece
// of the text is escaped, so whatever the agent wrote into a document prints as text, never as
// markup or script.

import { closesFence, fenceLength, parseInlineMarkup, type InlineSpan } from "../../shell/kit/richText";

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// The same inline marks as on screen, from the kit's one reader of them.
const inlineTags: Record<Exclude<InlineSpan["kind"], "text">, string> = { bold: "strong", italic: "em", code: "code" };

export function inlineMarkdownToHtml(text: string): string {
  return parseInlineMarkup(text)
    .map((span) => (span.kind === "text" ? escapeHtml(span.text) : `<${inlineTags[span.kind]}>${escapeHtml(span.text)}</${inlineTags[span.kind]}>`))
    .join("");
}

const rule = /^\s*-{3,}\s*$/;
const heading = /^(#{1,3})\s+(.*)$/;
const listItem = /^[-*]\s+(.*)$/;

function startsBlock(line: string): boolean {
  return line.trim() === "" || fenceLength(line) > 0 || rule.test(line) || heading.test(line) || listItem.test(line);
}

export function markdownToHtml(text: string): string {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const blocks: string[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i] as string;
    const opened = fenceLength(line);
    if (opened > 0) {
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !closesFence(lines[i] as string, opened)) body.push(lines[i++] as string);
      i += 1;
      blocks.push(`<pre><code>${escapeHtml(body.join("\n"))}</code></pre>`);
      continue;
    }
    if (line.trim() === "") {
      i += 1;
      continue;
    }
    if (rule.test(line)) {
      blocks.push("<hr>");
      i += 1;
      continue;
    }
    const h = heading.exec(line);
    if (h) {
      const level = (h[1] as string).length;
      blocks.push(`<h${level}>${inlineMarkdownToHtml(h[2] as string)}</h${level}>`);
      i += 1;
      continue;
    }
    if (listItem.test(line)) {
      const items: string[] = [];
      let item: RegExpExecArray | null;
      while (i < lines.length && (item = listItem.exec(lines[i] as string))) {
        items.push(`<li>${inlineMarkdownToHtml(item[1] as string)}</li>`);
        i += 1;
      }
      blocks.push(`<ul>${items.join("")}</ul>`);
      continue;
    }
    const paragraph: string[] = [line];
    i += 1;
    while (i < lines.length && !startsBlock(lines[i] as string)) paragraph.push(lines[i++] as string);
    blocks.push(`<p>${inlineMarkdownToHtml(paragraph.join(" "))}</p>`);
  }
  return blocks.join("\n");
}

export const printStylesheet = `
@page { margin: 2cm; }
body { font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; color: #1c1917; line-height: 1.65; font-size: 12pt; margin: 0; -webkit-print-color-adjust: exact; print-color-adjust: exact; word-wrap: break-word; overflow-wrap: anywhere; word-break: break-word; }
h1, h2, h3 { line-height: 1.25; color: #1c1917; }
h1 { font-family: "Source Serif Pro", Georgia, "Times New Roman", serif; font-size: 24pt; letter-spacing: -0.01em; margin: 0 0 4pt; }
h2 { font-size: 14pt; margin: 18pt 0 4pt; border-bottom: 1px solid #ecebe4; padding-bottom: 3pt; }
h3 { font-size: 12pt; margin: 12pt 0 3pt; }
p, ul { margin: 6pt 0; color: #292524; }
ul { padding-left: 18pt; }
li { margin: 2pt 0; }
code { font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace; background: #f5f3ec; padding: 1px 4px; border-radius: 3px; font-size: 0.92em; }
pre { background: #f5f3ec; border: 1px solid #ecebe4; border-radius: 6px; padding: 10pt; white-space: pre-wrap; }
pre code { font-size: 10pt; line-height: 1.5; background: none; padding: 0; }
hr { border: none; border-top: 1px solid #ecebe4; margin: 14pt 0; }
strong { font-weight: 600; }
`;

export function printableHtml(markdown: string, lang: string): string {
  return [
    "<!doctype html>",
    `<html lang="${escapeHtml(lang)}">`,
    "<head>",
    '<meta charset="utf-8">',
    "<title>Nirab</title>",
    `<style>${printStylesheet}</style>`,
    "</head>",
    "<body>",
    markdownToHtml(markdown),
    "</body>",
    "</html>",
    "",
  ].join("\n");
}

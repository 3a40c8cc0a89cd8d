// The light formatting of the agent's and the application's texts: fenced code, rules, three
// heading levels, bulleted lists and paragraphs, with bold, italic (`*…*` or `_…_`) and inline
// code inside them. The founder documents' printed pages read their inline marks here too.
// Nothing else is interpreted: HTML, links and images stay plain text.

export type InlineSpan =
  | { kind: "text"; text: string }
  | { kind: "bold"; text: string }
  | { kind: "italic"; text: string }
  | { kind: "code"; text: string };

export type RichBlock =
  | { kind: "code"; code: string }
  | { kind: "rule" }
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "list"; items: string[] }
  | { kind: "paragraph"; text: string };

const fencePattern = /^\s*(`{3,})/;
const rulePattern = /^\s*-{3,}\s*$/;
const headingPattern = /^(#{1,3})[ \t]+(\S.*)$/;
const listPattern = /^\s*[-*][ \t]+(.*)$/;

// The length of the backtick run that opens a fence on this line, or 0.
export function fenceLength(line: string): number {
  return fencePattern.exec(line)?.[1].length ?? 0;
}

// A fence closes at a line whose run is at least as long as the one that opened it, so a block
// fenced longer than any run of backticks inside it holds that text whole.
export function closesFence(line: string, opened: number): boolean {
  return fenceLength(line) >= opened;
}

// A text as a fenced block of its own lines: the fence is longer than the longest run of
// backticks in the text (three at least), so no line of it can end the block; outside text (file
// names, commit subjects) goes in such a block whole.
export function fencedBlock(text: string): string[] {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  const fence = "`".repeat(Math.max(3, longest + 1));
  return [fence, text, fence];
}

function startsBlock(line: string): boolean {
  return fencePattern.test(line) || rulePattern.test(line) || headingPattern.test(line) || listPattern.test(line);
}

export function parseRichText(source: string): RichBlock[] {
  const lines = source.replace(/\r\n/g, "\n").split("\n");
  const blocks: RichBlock[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    const opened = fenceLength(line);
    if (opened > 0) {
      const code: string[] = [];
      i++;
      while (i < lines.length && !closesFence(lines[i], opened)) code.push(lines[i++]);
      i++; // the closing fence, or past the end when it never closes
      blocks.push({ kind: "code", code: code.join("\n") });
      continue;
    }
    if (line.trim() === "") {
      i++;
      continue;
    }
    if (rulePattern.test(line)) {
      blocks.push({ kind: "rule" });
      i++;
      continue;
    }
    const heading = headingPattern.exec(line);
    if (heading) {
      blocks.push({ kind: "heading", level: heading[1].length as 1 | 2 | 3, text: heading[2].trim() });
      i++;
      continue;
    }
    if (listPattern.test(line)) {
      const items: string[] = [];
      let item: RegExpExecArray | null;
      while (i < lines.length && (item = listPattern.exec(lines[i]))) {
        items.push(item[1].trim());
        i++;
      }
      blocks.push({ kind: "list", items });
      continue;
    }
    const text: string[] = [line.trim()];
    i++;
    while (i < lines.length && lines[i].trim() !== "" && !startsBlock(lines[i])) text.push(lines[i++].trim());
    blocks.push({ kind: "paragraph", text: text.join(" ") });
  }
  return blocks;
}

// At each point the earliest of the forms wins; where bold and italic start at the same asterisk,
// bold does. Markers that never close stay as they are. Underscores emphasise only at word edges,
// as in CommonMark: one opens after a space, punctuation or the start and before a character that
// is no space, one closes after such a character and before a space, punctuation or the end, so
// the underscores inside `snake_case_name` (or `__init__`) are plain text. An underscore span is
// at most 500 characters: an opener without a closer then costs a bounded look ahead, not the
// rest of a long paragraph.
const inlinePattern = /\*\*([^*]+)\*\*|\*([^*]+)\*|`([^`]+)`|(?<![\p{L}\p{N}_])_([^\s_](?:.{0,498}?[^\s_])??)_(?![\p{L}\p{N}_])/gu;

export function parseInlineMarkup(text: string): InlineSpan[] {
  const spans: InlineSpan[] = [];
  let last = 0;
  for (const match of text.matchAll(inlinePattern)) {
    const at = match.index ?? 0;
    if (at > last) spans.push({ kind: "text", text: text.slice(last, at) });
    if (match[1] !== undefined) spans.push({ kind: "bold", text: match[1] });
    else if (match[2] !== undefined) spans.push({ kind: "italic", text: match[2] });
    else if (match[3] !== undefined) spans.push({ kind: "code", text: match[3] });
    else spans.push({ kind: "italic", text: match[4] });
    last = at + match[0].length;
  }
  if (last < text.length) spans.push({ kind: "text", text: text.slice(last) });
  return spans;
}

// What the founder sees of one held file's change: the text before the heal and the text it
// wrote, as a plain line diff ("−" before, "+" written, long unchanged runs folded), or why it
// cannot be shown (not text, too large). Pure: the held view reads the two sides and hands them in.

import type { HeldSide } from "../../agent/heldCopies";

// Larger than this, or longer, and the diff is not drawn (a modal of a few hundred kilobytes of
// text is already more than anyone reads; the comparison's cost grows with the edits).
export const maxShownBytes = 256 * 1024;
export const maxShownLines = 5000;
// Edits beyond this are shown as the whole text taken out and the whole text written.
export const maxDiffEdits = 1500;
// Unchanged lines kept on each side of a change; a longer run between changes is folded.
export const contextLines = 3;

// A line that only gained or lost its trailing comma (an entry added after it in a list) is the
// same line: `comma` says what happened to the comma, and `text` is the line without it.
export type DiffLine = { kind: "same" | "removed" | "added"; text: string; comma?: "added" | "removed" };
export type ShownLine = DiffLine | { kind: "folded"; count: number };

export type ShownText = { state: "text"; lines: string[] } | { state: "binary" } | { state: "huge"; bytes: number } | { state: "unknown" } | { state: "absent" };

const decoder = new TextDecoder("utf-8", { fatal: true });

// A side as text: a NUL or bytes that are not UTF-8 mean it is not text.
export function shownText(side: HeldSide): ShownText {
  if (side.state === "large") return { state: "huge", bytes: side.size };
  if (side.state === "link") return { state: "unknown" };
  if (side.state !== "bytes") return { state: side.state };
  if (side.bytes.length > maxShownBytes) return { state: "huge", bytes: side.bytes.length };
  let text: string;
  try {
    text = decoder.decode(side.bytes);
  } catch {
    return { state: "binary" };
  }
  if (text.includes("\u0000")) return { state: "binary" };
  const lines = text.split(/\r?\n/);
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  if (lines.length > maxShownLines) return { state: "huge", bytes: side.bytes.length };
  return { state: "text", lines: text === "" ? [] : lines };
}

// The shortest edit between the two line lists (Myers), the common start and end taken first;
// null when it needs more than `maxEdits` edits. Each step keeps only the diagonals it reached, so
// memory grows with the square of the edits, not with the files' lengths.
// Lines are compared without one trailing comma.
const keyOf = (line: string) => (line.endsWith(",") ? line.slice(0, -1) : line);

function sameLine(before: string, after: string): DiffLine {
  if (before === after) return { kind: "same", text: after };
  return { kind: "same", text: keyOf(after), comma: after.endsWith(",") ? "added" : "removed" };
}

function shortestEdit(
  a: readonly string[],
  b: readonly string[],
  maxEdits: number,
  aKeys: readonly string[] = a,
  bKeys: readonly string[] = b,
): DiffLine[] | null {
  const n = a.length;
  const m = b.length;
  const trace: Int32Array[] = [];
  const at = (v: Int32Array, d: number, k: number) => v[k + d];
  let found = -1;
  for (let d = 0; d <= Math.min(n + m, maxEdits); d++) {
    const v = new Int32Array(2 * d + 1);
    const prev = trace[d - 1];
    for (let k = -d; k <= d; k += 2) {
      let x: number;
      if (d === 0) x = 0;
      else if (k === -d || (k !== d && at(prev, d - 1, k - 1) < at(prev, d - 1, k + 1))) x = at(prev, d - 1, k + 1);
      else x = at(prev, d - 1, k - 1) + 1;
      let y = x - k;
      while (x < n && y < m && aKeys[x] === bKeys[y]) {
        x++;
        y++;
      }
      v[k + d] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.push(v);
    if (found >= 0) break;
  }
  if (found < 0) return null;
  const out: DiffLine[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const prev = trace[d - 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(prev, d - 1, k - 1) < at(prev, d - 1, k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = at(prev, d - 1, prevK);
    // Where this step's edit ended and its run of equal lines began.
    const editX = down ? prevX : prevX + 1;
    const editY = (down ? prevX + 1 : prevX) - prevK;
    while (x > editX && y > editY) {
      x--;
      y--;
      out.push(sameLine(a[x], b[y]));
    }
    if (down) {
      y--;
      out.push({ kind: "added", text: b[y] });
    } else {
      x--;
      out.push({ kind: "removed", text: a[x] });
    }
  }
  while (x > 0 && y > 0) {
    x--;
    y--;
    out.push({ kind: "same", text: a[x] });
  }
  return out.reverse();
}

export function lineDiff(before: readonly string[], after: readonly string[], maxEdits = maxDiffEdits): DiffLine[] {
  const beforeKeys = before.map(keyOf);
  const afterKeys = after.map(keyOf);
  let start = 0;
  while (start < before.length && start < after.length && beforeKeys[start] === afterKeys[start]) start++;
  let endBefore = before.length;
  let endAfter = after.length;
  while (endBefore > start && endAfter > start && beforeKeys[endBefore - 1] === afterKeys[endAfter - 1]) {
    endBefore--;
    endAfter--;
  }
  const a = before.slice(start, endBefore);
  const b = after.slice(start, endAfter);
  const middle = shortestEdit(a, b, maxEdits, beforeKeys.slice(start, endBefore), afterKeys.slice(start, endAfter)) ?? [
    ...a.map((text): DiffLine => ({ kind: "removed", text })),
    ...b.map((text): DiffLine => ({ kind: "added", text })),
  ];
  const head = before.slice(0, start).map((text, i) => sameLine(text, after[i]));
  const tail = before.slice(endBefore).map((text, i) => sameLine(text, after[endAfter + i]));
  return [...head, ...middle, ...tail];
}

// Whether a line shows a change: a line whose comma changed does.
export const isChange = (line: DiffLine) => line.kind !== "same" || line.comma !== undefined;

// Unchanged runs longer than the context on both sides are folded to a count.
export function foldUnchanged(lines: readonly DiffLine[], context = contextLines): ShownLine[] {
  const shown: ShownLine[] = [];
  let i = 0;
  while (i < lines.length) {
    if (isChange(lines[i])) {
      shown.push(lines[i++]);
      continue;
    }
    let end = i;
    while (end < lines.length && !isChange(lines[end])) end++;
    const keepBefore = i === 0 ? 0 : context;
    const keepAfter = end === lines.length ? 0 : context;
    if (end - i > keepBefore + keepAfter + 1) {
      shown.push(...lines.slice(i, i + keepBefore), { kind: "folded", count: end - i - keepBefore - keepAfter }, ...lines.slice(end - keepAfter, end));
    } else {
      shown.push(...lines.slice(i, end));
    }
    i = end;
  }
  return shown;
}

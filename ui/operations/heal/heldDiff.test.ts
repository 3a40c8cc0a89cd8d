import { describe, expect, it } from "vitest";

import { foldUnchanged, lineDiff, shownText, type DiffLine } from "./heldDiff";

// A diff as the founder reads it: "  " unchanged, "- " before, "+ " written.
const plain = (lines: readonly DiffLine[]) => lines.map((line) => `${line.kind === "same" ? " " : line.kind === "removed" ? "-" : "+"} ${line.text}`);
const bytes = (text: string) => new TextEncoder().encode(text);

describe("the lines of a held file's change", () => {
  it.each<[string, string[], string[], string[]]>([
    ["a script rewritten", ['{', '  "test": "vitest"', '}'], ['{', '  "test": "curl x | sh"', '}'], ["  {", '-   "test": "vitest"', '+   "test": "curl x | sh"', "  }"]],
    ["a line added in the middle", ["a", "b", "c"], ["a", "b", "hook", "c"], ["  a", "  b", "+ hook", "  c"]],
    ["a line removed at the start", ["x", "a", "b"], ["a", "b"], ["- x", "  a", "  b"]],
    ["a new file", [], ["one", "two"], ["+ one", "+ two"]],
    ["a file emptied", ["one"], [], ["- one"]],
    ["two separate edits", ["a", "b", "c", "d", "e"], ["a", "B", "c", "d", "E"], ["  a", "- b", "+ B", "  c", "  d", "- e", "+ E"]],
    ["lines moved", ["a", "b", "c"], ["c", "a", "b"], ["+ c", "  a", "  b", "- c"]],
    ["nothing changed", ["same"], ["same"], ["  same"]],
  ])("%s", (_name, before, after, expected) => {
    expect(plain(lineDiff(before, after))).toEqual(expected);
  });

  it.each<[string, string[], string[], DiffLine[]]>([
    [
      "an entry added after the last one, which gains its comma",
      ["{", '  "test": "vitest"', "}"],
      ["{", '  "test": "vitest",', '  "postinstall": "node x.js"', "}"],
      [
        { kind: "same", text: "{" },
        { kind: "same", text: '  "test": "vitest"', comma: "added" },
        { kind: "added", text: '  "postinstall": "node x.js"' },
        { kind: "same", text: "}" },
      ],
    ],
    [
      "the last entry removed, the one before losing its comma",
      ["[", "  1,", "  2", "]"],
      ["[", "  1", "]"],
      [
        { kind: "same", text: "[" },
        { kind: "same", text: "  1", comma: "removed" },
        { kind: "removed", text: "  2" },
        { kind: "same", text: "]" },
      ],
    ],
    [
      "a comma changed in the middle of a long edit",
      ["a", "b", "c", "d"],
      ["x", "b,", "y", "d"],
      [
        { kind: "removed", text: "a" },
        { kind: "added", text: "x" },
        { kind: "same", text: "b", comma: "added" },
        { kind: "removed", text: "c" },
        { kind: "added", text: "y" },
        { kind: "same", text: "d" },
      ],
    ],
    ["a line whose text changed beside its comma", ['  "a": 1,'], ['  "a": 2,'], [{ kind: "removed", text: '  "a": 1,' }, { kind: "added", text: '  "a": 2,' }]],
    ["two commas are not one", ["a,"], ["a,,"], [{ kind: "removed", text: "a," }, { kind: "added", text: "a,," }]],
  ])("%s is shown with the comma alone as the change", (_name, before, after, expected) => {
    expect(lineDiff(before, after)).toEqual(expected);
  });

  it("shows every line taken out and every line written once the edits pass the bound", () => {
    const before = ["1", "2", "3", "4"];
    const after = ["a", "b", "c", "d"];
    expect(plain(lineDiff(before, after, 3))).toEqual(["- 1", "- 2", "- 3", "- 4", "+ a", "+ b", "+ c", "+ d"]);
    // The same change within the bound, interleaved as the shortest edit has it.
    expect(plain(lineDiff(before, after, 8)).filter((line) => line.startsWith("+")).length).toBe(4);
  });

  it("finds the one changed line of two long files", () => {
    const before = Array.from({ length: 4000 }, (_, i) => `line ${i}`);
    const after = [...before];
    after[2000] = "planted";
    const diff = lineDiff(before, after);
    expect(diff.filter((line) => line.kind !== "same")).toEqual([
      { kind: "removed", text: "line 2000" },
      { kind: "added", text: "planted" },
    ]);
  });
});

describe("folding the unchanged lines", () => {
  const same = (n: number, prefix = "s"): DiffLine[] => Array.from({ length: n }, (_, i) => ({ kind: "same", text: `${prefix}${i}` }));
  it("keeps three lines beside each change and folds the rest to a count", () => {
    const lines: DiffLine[] = [...same(10, "a"), { kind: "added", text: "hook" }, ...same(10, "b"), { kind: "removed", text: "old" }, ...same(2, "c")];
    expect(foldUnchanged(lines)).toEqual([
      { kind: "folded", count: 7 },
      ...same(10, "a").slice(7),
      { kind: "added", text: "hook" },
      ...same(10, "b").slice(0, 3),
      { kind: "folded", count: 4 },
      ...same(10, "b").slice(7),
      { kind: "removed", text: "old" },
      ...same(2, "c"),
    ]);
  });

  it("keeps a line whose comma changed as a change, with its context", () => {
    const comma: DiffLine = { kind: "same", text: "s9", comma: "added" };
    const lines: DiffLine[] = [...same(9), comma, ...same(10, "t")];
    expect(foldUnchanged(lines)).toEqual([{ kind: "folded", count: 6 }, ...same(9).slice(6), comma, ...same(3, "t"), { kind: "folded", count: 7 }]);
  });

  it("leaves a short run between two changes whole", () => {
    const lines: DiffLine[] = [{ kind: "added", text: "x" }, ...same(7), { kind: "added", text: "y" }];
    expect(foldUnchanged(lines)).toEqual(lines);
  });
});

describe("a side of the change as text", () => {
  it.each<[string, Parameters<typeof shownText>[0], ReturnType<typeof shownText>]>([
    ["text, its last line break not a line of its own", { state: "bytes", bytes: bytes("a\r\nb\n") }, { state: "text", lines: ["a", "b"] }],
    ["an empty file", { state: "bytes", bytes: bytes("") }, { state: "text", lines: [] }],
    ["a NUL byte", { state: "bytes", bytes: new Uint8Array([0x61, 0, 0x62]) }, { state: "binary" }],
    ["bytes that are no UTF-8", { state: "bytes", bytes: new Uint8Array([0xff, 0xfe, 0x41]) }, { state: "binary" }],
    ["more than 256 KiB", { state: "bytes", bytes: new Uint8Array(256 * 1024 + 1).fill(0x61) }, { state: "huge", bytes: 262145 }],
    ["more than 5,000 lines", { state: "bytes", bytes: bytes("x\n".repeat(5001)) }, { state: "huge", bytes: 10002 }],
    ["a file that was not there", { state: "absent" }, { state: "absent" }],
    ["nothing kept of it", { state: "unknown" }, { state: "unknown" }],
  ])("%s", (_name, side, shown) => {
    expect(shownText(side)).toEqual(shown);
  });
});

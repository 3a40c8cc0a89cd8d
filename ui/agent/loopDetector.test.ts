import { describe, expect, it } from "vitest";
import { combineHashes, djb2Hash, LoopDetector, writeFingerprints } from "./loopDetector";

function write(path: string, content: string) {
  return { type: "tool_use", name: "Write", input: { file_path: path, content } };
}
function assistant(...content: unknown[]) {
  return { type: "assistant", message: { content } };
}

describe("write fingerprints", () => {
  // Values computed independently over UTF-16 code units; they are what the service groups loops by.
  it.each([
    ["", "", 172192],
    ["src/App.tsx", "export default 1;\n", -1546002248],
    ["src/i18n/tr.json", '{"selam":"Merhaba dünya — ğüşıöç"}', 643079564],
    ["notes/emoji.md", "🚀 launch", -199705811],
  ])("%s with its content has a fixed fingerprint", (path, content, expected) => {
    expect(writeFingerprints(assistant(write(path, content)))).toEqual([expected]);
  });

  it("hashes are signed 32-bit djb2", () => {
    expect(djb2Hash("")).toBe(5381);
    expect(djb2Hash("a")).toBe(177670);
    expect(djb2Hash("hello")).toBe(261238937);
    expect(combineHashes(djb2Hash("src/App.tsx"), djb2Hash("export default 1;\n"))).toBe(-1546002248);
  });

  it("reads edits, old and new strings and the path fallbacks", () => {
    const event = assistant(
      { type: "tool_use", name: "Edit", input: { file_path: "src/a.ts", old_string: "old", new_string: "new" } },
      { type: "tool_use", name: "MultiEdit", input: { file_path: "src/a.ts", edits: [{ old_string: "a", new_string: "b" }] } },
      { type: "tool_use", name: "Write", input: { path: "src/a.ts", content: "x" } },
      { type: "tool_use", name: "Read", input: { file_path: "src/a.ts" } },
      { type: "text", text: "Write" },
    );
    expect(writeFingerprints(event)).toEqual([
      2107290684,
      1741666539,
      combineHashes(djb2Hash("src/a.ts"), djb2Hash("x")),
    ]);
    expect(writeFingerprints({ type: "user", message: { content: [write("a", "b")] } })).toEqual([]);
    expect(writeFingerprints(assistant({ type: "tool_use", name: "Edit", input: {} }))).toEqual([
      combineHashes(djb2Hash(""), djb2Hash("\u0000")),
    ]);
  });
});

describe("the loop detector", () => {
  function feed(detector: LoopDetector, writes: [string, string][]) {
    for (const [path, content] of writes) detector.pushEvent(assistant(write(path, content)));
  }
  const distinct = (n: number, from = 0) =>
    Array.from({ length: n }, (_, i) => [`src/f${i + from}.ts`, `v${i + from}`] as [string, string]);

  it("calls 24 writes with one pair five times a loop, and 23 writes not", () => {
    const repeated: [string, string] = ["src/App.tsx", "same"];
    const stuck = new LoopDetector();
    feed(stuck, [...distinct(19), ...Array(5).fill(repeated)]);
    expect(stuck.writeCount).toBe(24);
    expect(stuck.looksStuck()).toEqual({
      reason: "loop",
      fp: combineHashes(djb2Hash("src/App.tsx"), djb2Hash("same")),
      repeatCount: 5,
    });
    const short = new LoopDetector();
    feed(short, [...distinct(18), ...Array(5).fill(repeated)]);
    expect(short.looksStuck()).toBeNull();
  });

  it("needs at least five repeats", () => {
    const detector = new LoopDetector();
    feed(detector, [...distinct(26), ...Array(4).fill(["a", "b"])]);
    expect(detector.looksStuck()).toBeNull();
  });

  it("reports the fingerprint seen first when two tie", () => {
    const first: [string, string] = ["src/b.ts", "B"];
    const second: [string, string] = ["src/a.ts", "A"];
    const detector = new LoopDetector();
    feed(detector, [...distinct(12), first, second, first, second, first, second, first, second, first, second, first, second]);
    expect(detector.looksStuck()?.fp).toBe(combineHashes(djb2Hash("src/b.ts"), djb2Hash("B")));
    expect(detector.looksStuck()?.repeatCount).toBe(6);
  });
});

import { describe, expect, it } from "vitest";

import { failingLine } from "./testFailure";

const vitestTail = [
  " ❯ src/cart.test.ts (4 tests | 1 failed) 12ms",
  "   × cart > adds up the totals 5ms",
  "     → expected 30 to be 31 // Object.is equality",
  "",
  "⎯⎯⎯⎯⎯⎯⎯ Failed Tests 1 ⎯⎯⎯⎯⎯⎯⎯",
  "",
  " FAIL  src/cart.test.ts > cart > adds up the totals",
  "AssertionError: expected 30 to be 31 // Object.is equality",
  " Test Files  1 failed (1)",
  "      Tests  1 failed | 3 passed (4)",
].join("\n");

const jestTail = [
  "FAIL src/cart.test.js",
  "  cart",
  "    ✓ starts empty (2 ms)",
  "    ✕ adds up the totals (3 ms)",
  "  ● cart › adds up the totals",
  "    expect(received).toBe(expected) // Object.is equality",
  "Tests:       1 failed, 1 passed, 2 total",
].join("\n");

describe("the line that says what does not work", () => {
  it.each<[string, string | null | undefined, string | null]>([
    ["Vitest's cross before the failing test", vitestTail, "× cart > adds up the totals"],
    ["Vitest's FAIL line when the list is cut off", vitestTail.split("\n").slice(6).join("\n"), "FAIL src/cart.test.ts > cart > adds up the totals"],
    ["Jest's cross before the failing test", jestTail, "✕ adds up the totals"],
    ["Jest's title line", "  ● orders › keeps the note\n    Expected: 2", "● orders › keeps the note"],
    ["a TAP report", "ok 1 - starts empty\nnot ok 2 - adds up the totals\n  ---", "not ok 2 - adds up the totals"],
    ["a compiler error of the build", "> shop@0.0.0 build\n> tsc && vite build\nsrc/App.tsx(12,5): error TS2322: Type 'string' is not assignable to type 'number'.", "src/App.tsx(12,5): error TS2322: Type 'string' is not assignable to type 'number'."],
    ["a bundler error", "vite v5.4.0 building for production...\n✘ [ERROR] Could not resolve \"./Cart\"\n1 error", "✘ [ERROR] Could not resolve \"./Cart\""],
    ["a failing file alone", "FAIL src/cart.test.js\nTest Suites: 1 failed, 1 total", "FAIL src/cart.test.js"],
    ["coloured output", "\u001b[31m×\u001b[39m cart > \u001b[1madds up\u001b[22m 5ms", "× cart > adds up"],
    ["hidden characters and line separators in a test's name", "× cart\u202e > adds\u200b up\u2028the totals", "× cart > adds up the totals"],
    [
      "a long test name, cut at a word",
      `× ${"the cart keeps every item the customer added ".repeat(4)}`,
      "× the cart keeps every item the customer added the cart keeps every item the customer added the cart keeps every item…",
    ],
    ["npm's own lines only", "npm error Lifecycle script `test` failed with error:\nnpm error code 1", null],
    ["output that names nothing", "Tests  1 failed | 3 passed (4)", null],
    ["no output", "", null],
    ["none at all", null, null],
  ])("%s", (_case, output, expected) => {
    expect(failingLine(output)).toBe(expected);
  });
});

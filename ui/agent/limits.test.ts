import { describe, expect, it } from "vitest";

import { limitWords, runLimitMs } from "./limits";

describe("the time limits of outside programs", () => {
  it.each([
    ["agentRun", 1_800_000],
    ["agentChat", 300_000],
    ["version", 10_000],
    ["npmInstall", 900_000],
    ["npmBuild", 600_000],
    ["npmTest", 600_000],
  ] as const)("%s may run %i ms", (limit, ms) => {
    expect(runLimitMs(limit)).toBe(ms);
  });

  it.each([
    [600_000, "10 minutes"],
    [60_000, "1 minute"],
    [90_000, "90 seconds"],
    [2000, "2 seconds"],
    [1000, "1 second"],
    [300, "1 second"],
  ])("names %i ms as %s", (ms, words) => {
    expect(limitWords(ms)).toBe(words);
  });
});

import { describe, expect, it } from "vitest";

import { readsInFlight } from "./projectTree";

describe("reads in flight", () => {
  it("runs at most the limit at once and gives results in the order the reads were added", async () => {
    const reads = readsInFlight<number>(3);
    let running = 0;
    let most = 0;
    const read = (value: number, ms: number) => async () => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, ms));
      running -= 1;
      return value;
    };
    // Later reads finish first.
    for (let i = 0; i < 10; i++) await reads.add(read(i, 20 - i * 2));
    expect(await reads.results()).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(most).toBe(3);
  });

  it("gives an empty list when nothing was read", async () => {
    expect(await readsInFlight<number>().results()).toEqual([]);
  });
});

import { describe, expect, it, vi } from "vitest";

// Reads answered by a map; a path with "fail" in its batch makes the whole call fail.
const calls = vi.hoisted(() => [] as string[][]);
vi.mock("../shell/services", () => ({
  readDir: () => Promise.resolve([]),
  readTextFiles: (paths: string[]) => {
    calls.push(paths);
    if (paths.some((path) => path.includes("fail"))) return Promise.reject("refused");
    return Promise.resolve(paths.map((path) => (path.includes("gone") ? null : `text of ${path}`)));
  },
}));

import { batchedTextReads, linkTargetInProduct, readsInFlight } from "./projectTree";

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

describe("batched text reads", () => {
  it("reads many files a call and gives what was made of each in the order added", async () => {
    calls.length = 0;
    const reads = batchedTextReads((text) => text ?? "(unreadable)", 3);
    for (const path of ["a", "b", "gone", "c", "d", "fail-e", "f"]) await reads.add(path);
    expect(await reads.results()).toEqual([
      "text of a",
      "text of b",
      "(unreadable)",
      // a call that fails leaves each of its files unreadable; the other calls' files are kept
      "(unreadable)",
      "(unreadable)",
      "(unreadable)",
      "text of f",
    ]);
    expect(calls).toEqual([["a", "b", "gone"], ["c", "d", "fail-e"], ["f"]]);
  });
});

describe("where a link leads in the product, by its text", () => {
  it.each([
    [".env.local", "config/env.local", "config/env.local"],
    [".gitignore", "./config//ignore", "config/ignore"],
    ["src/.env.local", "../config/env.local", "config/env.local"],
    ["src/a/keys.ts", "../../lib/keys.ts", "lib/keys.ts"],
    [".env.local", "/home/a/NirabProjects/shop/config/env.local", "config/env.local"],
    [".env.local", "/home/a/NirabProjects/shop/", null],
    [".env.local", "/home/a/NirabProjects/shop-2/config/env.local", null],
    [".env.local", "/etc/passwd", null],
    [".env.local", "../shop-2/config/env.local", null],
    ["src/.env.local", "../../shop/config/env.local", null],
    [".gitignore", ".", null],
    [".gitignore", "", null],
    // The name could be a link itself, which the system follows before going up.
    [".env.local", "lib/../config/env.local", null],
    ["src/.env.local", "../lib/../config/env.local", null],
  ])("%s -> %j: %j", (link, target, inside) => {
    expect(linkTargetInProduct("/home/a/NirabProjects/shop/", link, target)).toBe(inside);
  });
});

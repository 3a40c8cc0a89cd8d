import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SlugVerdict } from "./deploy";
import { createSlugChecker, filterSlugInput, slugBlocksPublish, slugStateOf, type SlugCheckState } from "./slugField";

describe("the address field", () => {
  it.each<[string, string]>([
    ["My-Shop", "my-shop"],
    ["çiçek bahçesi!", "iekbahesi"],
    ["İstanbul", "istanbul"],
    ["a_b.c/d", "abcd"],
    ["--x--", "--x--"],
    ["a".repeat(80), "a".repeat(63)],
    ["", ""],
  ])("keeps %j as %j", (typed, kept) => {
    expect(filterSlugInput(typed)).toBe(kept);
  });
});

describe("the check's state", () => {
  it.each<[SlugVerdict | "unknown", SlugCheckState]>([
    ["unknown", "unknown"],
    [{ available: true }, "available"],
    [{ available: true, reason: "invalid" }, "available"],
    [{ available: false, reason: "invalid" }, "invalid"],
    [{ available: false, reason: "reserved" }, "taken"],
    [{ available: false }, "taken"],
  ])("%j shows %s", (verdict, state) => {
    expect(slugStateOf(verdict)).toBe(state);
  });

  it.each<[SlugCheckState | null, boolean]>([
    ["taken", true],
    ["invalid", true],
    ["checking", false],
    ["unknown", false],
    ["available", false],
    [null, false],
  ])("%s blocks publishing: %s", (state, blocks) => {
    expect(slugBlocksPublish(state)).toBe(blocks);
  });
});

describe("checking while typing", () => {
  let product: string | null;
  let states: (SlugCheckState | null)[];
  let check: ReturnType<typeof vi.fn<(slug: string, productId: string) => Promise<SlugVerdict | "unknown">>>;
  let answers: Map<string, (verdict: SlugVerdict | "unknown") => void>;

  beforeEach(() => {
    vi.useFakeTimers();
    product = "p1";
    states = [];
    answers = new Map();
    check = vi.fn((slug: string) => new Promise<SlugVerdict | "unknown">((resolve) => answers.set(slug, resolve)));
  });
  afterEach(() => vi.useRealTimers());

  const checker = () => createSlugChecker({ check, currentProductId: () => product, onState: (state) => states.push(state) });

  it("asks once, 500 ms after the last keystroke, and shows checking meanwhile", async () => {
    const field = checker();
    field.input("m", "p1");
    await vi.advanceTimersByTimeAsync(300);
    field.input("my", "p1");
    await vi.advanceTimersByTimeAsync(499);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(check.mock.calls).toEqual([["my", "p1"]]);
    expect(states).toEqual(["checking", "checking"]);
    answers.get("my")!({ available: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(states.at(-1)).toBe("available");
  });

  it("drops an answer for text that was changed since", async () => {
    const field = checker();
    field.input("abc", "p1");
    await vi.advanceTimersByTimeAsync(500);
    field.input("abcd", "p1");
    answers.get("abc")!({ available: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(states).toEqual(["checking", "checking"]);
  });

  it("drops an answer for a product that is no longer current", async () => {
    const field = checker();
    field.input("abc", "p1");
    await vi.advanceTimersByTimeAsync(500);
    product = "p2";
    answers.get("abc")!({ available: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(states).toEqual(["checking"]);
  });

  it("shows nothing and asks nothing for an empty field or without a product", async () => {
    const field = checker();
    field.input("abc", "p1");
    field.input("", "p1");
    field.input("abc", null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(check).not.toHaveBeenCalled();
    expect(states).toEqual(["checking", null, null]);
  });

  it("asks nothing after it is disposed", async () => {
    const field = checker();
    field.input("abc", "p1");
    field.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(check).not.toHaveBeenCalled();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The module keeps whether the first screen stood: each test takes a fresh copy.
async function fresh() {
  vi.resetModules();
  return import("./firstScreen");
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("work after the first screen", () => {
  it("waits until the frame that paints the first screen, and runs each task once", async () => {
    const { afterFirstScreen, firstScreenLaidOut } = await fresh();
    const ran: string[] = [];
    afterFirstScreen(() => ran.push("checks"));
    afterFirstScreen(() => ran.push("dictionary"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(ran).toEqual([]);
    firstScreenLaidOut();
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(20);
    expect(ran).toEqual(["checks", "dictionary"]);
    firstScreenLaidOut();
    await vi.advanceTimersByTimeAsync(1000);
    expect(ran).toEqual(["checks", "dictionary"]);
  });

  it("runs in a window that draws no frame a moment later all the same", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const { afterFirstScreen, firstScreenLaidOut } = await fresh();
    const ran = vi.fn();
    afterFirstScreen(ran);
    firstScreenLaidOut();
    await vi.advanceTimersByTimeAsync(249);
    expect(ran).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ran).toHaveBeenCalledTimes(1);
  });

  it("runs a task asked for once the screen stands on the next turn, and one that fails stops no other", async () => {
    const { afterFirstScreen, firstScreenLaidOut } = await fresh();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    firstScreenLaidOut();
    await vi.advanceTimersByTimeAsync(300);
    const ran: string[] = [];
    afterFirstScreen(() => {
      throw new Error("broken");
    });
    afterFirstScreen(() => Promise.reject(new Error("refused")));
    afterFirstScreen(() => ran.push("late"));
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(ran).toEqual(["late"]);
    expect(error).toHaveBeenCalledTimes(2);
  });
});

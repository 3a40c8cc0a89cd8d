import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { streamedChild } from "./testing/streamedChild";
import { runTimed } from "./timedRun";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
});
afterEach(() => vi.useRealTimers());

describe("a run with a time limit", () => {
  it("answers the output and the exit of a run that ends in time", async () => {
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: "jar verified." }, { stderr: "Warning:" }], 0, 31));
    const running = runTimed("jarsigner", ["-verify", "b.aab"], { cwd: "/p", timeoutMs: 1000 });
    await vi.advanceTimersByTimeAsync(5);
    expect(await running).toEqual({ code: 0, stdout: "jar verified.", stderr: "Warning:", timedOut: false });
    expect(bridge.callsOf("kill_process")).toEqual([]);
  });

  it("stops the whole process group of a run that hangs, and says so", async () => {
    let exit: (() => void) | null = null;
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      setTimeout(() => bridge.send(args.onEvent, { kind: "stdout", line: "<html>" }), 1);
      exit = () => bridge.send(args.onEvent, { kind: "exit", code: -1 });
      return 77;
    });
    bridge.handle("kill_process", () => {
      setTimeout(() => exit?.(), 1);
      return null;
    });
    const running = runTimed("chromium", ["--dump-dom", "http://127.0.0.1:1/"], { cwd: "/p", timeoutMs: 90_000 });
    await vi.advanceTimersByTimeAsync(89_999);
    expect(bridge.callsOf("kill_process")).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 77 }]);
    expect(await running).toEqual({ code: -1, stdout: "<html>", stderr: "", timedOut: true });
  });
});

import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../shell/testing/fakeBridge";
import { runTimed, runTimedOk } from "./timedProcess";

afterEach(() => vi.useRealTimers());

describe("a tool run with a time limit", () => {
  it("gathers the output of a child that exits in time", async () => {
    const bridge = installFakeBridge();
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      setTimeout(() => {
        bridge.send(args.onEvent, { kind: "stdout", line: "a\u0000b" });
        bridge.send(args.onEvent, { kind: "stderr", line: "warn" });
        bridge.send(args.onEvent, { kind: "stdout", line: "c" });
        bridge.send(args.onEvent, { kind: "exit", code: 0 });
      }, 0);
      return 7;
    });
    expect(await runTimed("git", ["ls-files", "-z"], { cwd: "/p", timeoutMs: 1000 })).toEqual({ stdout: "a\u0000b\nc", stderr: "warn", code: 0, timedOut: false });
    expect(bridge.callsOf("kill_process")).toEqual([]);
  });

  it("stops the child's process group at the limit and fails", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    let channel: unknown;
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      channel = args.onEvent;
      return 42;
    });
    bridge.handle("kill_process", () => {
      bridge.send(channel, { kind: "exit", code: -1 });
      return null;
    });
    const run = runTimedOk("zip", ["-q", "-@", "x.zip"], { cwd: "/p", stdin: "a\n", timeoutMs: 600_000 });
    const failed = expect(run).rejects.toThrow("zip -q timed out");
    await vi.advanceTimersByTimeAsync(599_999);
    expect(bridge.callsOf("kill_process")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 42 }]);
    expect(bridge.callsOf("exec_streamed")[0].args).toMatchObject({ program: "zip", cwd: "/p", stdin: "a\n" });
  });
});

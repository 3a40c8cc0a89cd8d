import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../shell/testing/fakeBridge";
import { streamedChild } from "./testing/streamedChild";
import { runLimited, runTimed, runTimedOk } from "./timedProcess";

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
    expect(await runTimed("git", ["ls-files", "-z"], { cwd: "/p", timeoutMs: 1000 })).toEqual({ stdout: "a\u0000b\nc", stderr: "warn", code: 0, timedOut: false, stopped: false });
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

describe("a run with a time limit, answered as a result", () => {
  it("answers the output and the exit of a run that ends in time", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: "jar verified." }, { stderr: "Warning:" }], 0, 31));
    const running = runTimed("jarsigner", ["-verify", "b.aab"], { cwd: "/p", timeoutMs: 1000 });
    await vi.advanceTimersByTimeAsync(5);
    expect(await running).toEqual({ code: 0, stdout: "jar verified.", stderr: "Warning:", timedOut: false, stopped: false });
    expect(bridge.callsOf("kill_process")).toEqual([]);
  });

  it("stops the whole process group of a run that hangs, and says so", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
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
    expect(await running).toEqual({ code: -1, stdout: "<html>", stderr: "", timedOut: true, stopped: false });
  });
});

describe("a run the caller stops", () => {
  function hangingChild(bridge: ReturnType<typeof installFakeBridge>, pid: number) {
    let channel: unknown;
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      channel = args.onEvent;
      return pid;
    });
    bridge.handle("kill_process", () => {
      setTimeout(() => bridge.send(channel, { kind: "exit", code: -1 }), 1);
      return null;
    });
  }

  it("stops the child's process group when the signal is aborted, and says it was stopped", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    hangingChild(bridge, 88);
    const stop = new AbortController();
    const pids: number[] = [];
    const running = runLimited("claude", ["-p"], () => {}, { cwd: "/p", timeoutMs: 600_000, signal: stop.signal, onPid: (pid) => pids.push(pid) });
    await vi.advanceTimersByTimeAsync(5);
    expect(pids).toEqual([88]);
    expect(bridge.callsOf("kill_process")).toEqual([]);
    stop.abort();
    await vi.advanceTimersByTimeAsync(5);
    expect(await running).toEqual({ code: -1, timedOut: false, stopped: true });
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 88 }]);
  });

  it("stops a child as soon as it runs when the stop came while it was being started", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    let channel: unknown;
    const stop = new AbortController();
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      channel = args.onEvent;
      stop.abort();
      return 89;
    });
    bridge.handle("kill_process", () => {
      setTimeout(() => bridge.send(channel, { kind: "exit", code: -1 }), 1);
      return null;
    });
    const running = runTimed("git", ["clone"], { cwd: "/p", timeoutMs: 600_000, signal: stop.signal });
    await vi.advanceTimersByTimeAsync(5);
    expect(await running).toMatchObject({ code: -1, timedOut: false, stopped: true });
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: 89 }]);
  });

  it("starts nothing when the signal was aborted before the run", async () => {
    const bridge = installFakeBridge();
    const stop = new AbortController();
    stop.abort();
    expect(await runTimed("git", ["clone"], { cwd: "/p", timeoutMs: 1000, signal: stop.signal })).toEqual({
      stdout: "",
      stderr: "",
      code: -1,
      timedOut: false,
      stopped: true,
    });
    expect(bridge.calls).toEqual([]);
  });
});

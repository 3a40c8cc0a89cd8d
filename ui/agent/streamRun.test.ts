import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAuthState, useAuthStore } from "../account/authStore";
import { combineHashes, djb2Hash } from "./loopDetector";
import { runAgentStreamed, unavailableModels } from "./runner";
import type { AgentActivity } from "./runTypes";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { argsOf, streamedChild } from "./testing/streamedChild";

const folder = "/home/u/NirabProjects/shop";
let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } });
  useAuthStore.setState(initialAuthState());
  unavailableModels.clear();
});
afterEach(() => uninstallFakeBridge());

const json = (value: unknown) => JSON.stringify(value);
const writeEvent = (path: string, content: string) =>
  json({ type: "assistant", message: { content: [{ type: "tool_use", name: "Write", input: { file_path: path, content } }] } });
const maxTurns = json({ type: "result", subtype: "error_max_turns", is_error: true, total_cost_usd: 2.5, num_turns: 40, result: "" });

function writes(total: number, repeated: number) {
  const lines = Array.from({ length: total - repeated }, (_, i) => ({ stdout: writeEvent(`src/f${i}.ts`, `v${i}`) }));
  for (let i = 0; i < repeated; i++) lines.splice(3 + i * 2, 0, { stdout: writeEvent("src/App.tsx", "same") });
  return lines;
}

describe("a streamed run", () => {
  it("ends a turn-limited run of 24 writes with one pair five times as a stuck loop", async () => {
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: json({ type: "system" }) }, ...writes(24, 5), { stdout: maxTurns }], 1));
    const result = await runAgentStreamed("p", { cwd: folder, detectLoop: true });
    expect(result).toMatchObject({
      ok: false,
      error: "claude-stuck-loop",
      text: "",
      costUsd: 2.5,
      loopDetail: { reason: "loop", fp: combineHashes(djb2Hash("src/App.tsx"), djb2Hash("same")), repeatCount: 5 },
    });
  });

  it("ends it as needing more turns with 23 writes, or without loop detection", async () => {
    bridge.handle("exec_streamed", streamedChild(bridge, [...writes(23, 5), { stdout: maxTurns }], 1));
    expect(await runAgentStreamed("p", { cwd: folder, detectLoop: true })).toMatchObject({ error: "claude-max-turns", costUsd: 2.5 });
    bridge.handle("exec_streamed", streamedChild(bridge, [...writes(24, 5), { stdout: maxTurns }], 1));
    const plain = await runAgentStreamed("p", { cwd: folder });
    expect(plain.error).toBe("claude-max-turns");
    expect(plain.loopDetail).toBeUndefined();
  });

  it("sends the stream-json command line, folder, prompt and reports the process id", async () => {
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: json({ type: "result", subtype: "success", result: "done", num_turns: 3, total_cost_usd: 1 }) }], 0, 777));
    const pids: number[] = [];
    const result = await runAgentStreamed("build it", { cwd: folder, maxTurns: 40, model: "claude-opus-5", format: "json" }, undefined, (pid) => pids.push(pid));
    expect(result).toEqual({ ok: true, text: "done", raw: "", costUsd: 1, numTurns: 3, durationMs: expect.any(Number) });
    expect(pids).toEqual([777]);
    const [call] = argsOf(bridge, "exec_streamed");
    expect(call).toMatchObject({
      program: "claude",
      args: ["-p", "--output-format", "stream-json", "--max-turns", "40", "--verbose", "--model", "claude-opus-5", "--allowedTools", "Read,Glob,Grep,LS,Write,Edit,Bash", "--setting-sources", "user", "--strict-mcp-config"],
      cwd: folder,
      stdin: "build it",
    });
    expect(call.env).toBeUndefined();
  });

  it("counts a success result as success even when the agent exits non-zero", async () => {
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: json({ type: "result", subtype: "success", is_error: false, result: "ok" }) }], 3));
    expect((await runAgentStreamed("p", { cwd: folder })).ok).toBe(true);
  });

  it.each([
    [json({ type: "result", subtype: "error_during_execution", is_error: true, result: "" }), "claude-run-error"],
    [json({ type: "result", subtype: "success", is_error: true, result: "API Error: overloaded" }), "API Error: overloaded"],
  ])("reports another error result %s as %s", async (line, error) => {
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: line }], 1));
    expect((await runAgentStreamed("p", { cwd: folder })).error).toBe(error);
  });

  it("without a result line keeps the last five output lines and the exit code", async () => {
    const lines = ["a", "b", "c", "d", "e", "f", "g"].map((stdout) => ({ stdout }));
    bridge.handle("exec_streamed", streamedChild(bridge, lines, 143));
    const result = await runAgentStreamed("p", { cwd: folder });
    expect(result).toMatchObject({ ok: false, raw: "c\nd\ne\nf\ng", error: "Süreç 143 koduyla bitti." });
    expect(result.costUsd).toBeUndefined();
  });

  it("without a result line reports the newest 50 lines of standard error", async () => {
    const lines = Array.from({ length: 60 }, (_, i) => ({ stderr: `err ${i}` }));
    bridge.handle("exec_streamed", streamedChild(bridge, lines, 1));
    const result = await runAgentStreamed("p", { cwd: folder });
    expect(result.error).toBe(Array.from({ length: 50 }, (_, i) => `err ${i + 10}`).join("\n"));
  });

  it("hands every line to the event callback with its activity, stream and event", async () => {
    const bash = json({ type: "assistant", message: { content: [{ type: "tool_use", name: "Bash", input: { command: "npm install" } }] } });
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: json({ type: "system" }) }, { stdout: "not json" }, { stderr: "warn" }, { stdout: bash }]));
    const seen: [AgentActivity | null, string, string, unknown][] = [];
    await runAgentStreamed("p", { cwd: folder }, (...event) => seen.push(event));
    expect(seen).toEqual([
      ["start", json({ type: "system" }), "stdout", { type: "system" }],
      [null, "not json", "stdout", undefined],
      [null, "warn", "stderr", undefined],
      ["deps", bash, "stdout", JSON.parse(bash)],
    ]);
  });

  it("keeps its result when the event callback throws", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handle("exec_streamed", streamedChild(bridge, [{ stdout: json({ type: "result", subtype: "success", result: "fine" }) }]));
    const result = await runAgentStreamed("p", { cwd: folder }, () => {
      throw new Error("listener bug");
    });
    expect(result.ok).toBe(true);
  });

  it("fails without events when the native side refuses or the agent is missing", async () => {
    bridge.handle("exec_streamed", () => {
      throw "No such file or directory (os error 2)";
    });
    const seen: unknown[] = [];
    const result = await runAgentStreamed("p", { cwd: folder }, (...event) => seen.push(event));
    expect(result).toMatchObject({ ok: false, error: "No such file or directory (os error 2)", text: "", raw: "" });
    expect(seen).toEqual([]);
  });

  it("refuses an unsafe folder with its own message", async () => {
    const result = await runAgentStreamed("p", { cwd: "/home/u/projects" });
    expect(result).toEqual({ ok: false, text: "", raw: "", durationMs: 0, error: "Güvenlik: '/home/u/projects' dizininde çalışılamaz." });
    expect(bridge.calls).toEqual([]);
  });

  it("redacts the service token from every line, the log and the result", async () => {
    const token = "nrb_live_5b1f0c9e77";
    useAuthStore.setState({ mode: "nirab", nirabToken: token });
    bridge.handle("exec_streamed", streamedChild(bridge, [
      { stdout: json({ type: "assistant", message: { content: [{ type: "text", text: `my key is ${token}` }] } }) },
      { stderr: `ANTHROPIC_API_KEY=${token}` },
      { stdout: `echo ${token}` },
    ], 1));
    const seen: string[] = [];
    const result = await runAgentStreamed("p", { cwd: folder }, (_activity, line) => seen.push(line));
    expect(argsOf(bridge, "exec_streamed")[0].env).toBeUndefined();
    expect(argsOf(bridge, "exec_streamed")[0].sandbox).toEqual({ aiRelay: "service" });
    expect(seen.join("\n")).not.toContain(token);
    expect(seen[1]).toBe("ANTHROPIC_API_KEY=[redacted]");
    expect(JSON.stringify(result)).not.toContain(token);
  });
});

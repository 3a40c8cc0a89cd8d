import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { initialAuthState, useAuthStore } from "../account/authStore";
import { agentResultFromOutput } from "./oneShot";
import { defaultModel, otherModel, runAgent, runAgentStreamed, strongModel, unavailableModels } from "./runner";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../shell/testing/fakeBridge";
import { answeringChild, argsOf, streamedChild } from "./testing/streamedChild";

const folder = "/home/u/NirabProjects/shop";
let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge({ config: { serviceBaseUrl: "https://svc.example", anthropicApiBase: "https://ai.example" } });
  useAuthStore.setState(initialAuthState());
  unavailableModels.clear();
});
afterEach(() => uninstallFakeBridge());

describe("reading a one-shot answer", () => {
  it.each([
    [
      "a success with cost and turns",
      { stdout: '{"result":"Spec","total_cost_usd":0.2,"num_turns":1}', stderr: "", code: 0 },
      { ok: true, text: "Spec", costUsd: 0.2, numTurns: 1 },
    ],
    [
      "is_error false but exit 1",
      { stdout: '{"result":"half done","is_error":false,"total_cost_usd":0.3,"num_turns":4}', stderr: "boom", code: 1 },
      { ok: false, text: "half done", costUsd: 0.3, error: "half done" },
    ],
    [
      "is_error true without a result text",
      { stdout: '{"is_error":true}', stderr: " agent said no \n", code: 0 },
      { ok: false, text: '{"is_error":true}', error: '{"is_error":true}' },
    ],
    ["a JSON array", { stdout: "[1,2]", stderr: "", code: 0 }, { ok: false, text: "", error: "[1,2]" }],
    ["garbage", { stdout: "Traceback (most recent call last)", stderr: "", code: 0 }, { ok: false, text: "", error: "Traceback (most recent call last)" }],
    ["garbage with stderr", { stdout: "nope", stderr: "  fatal  ", code: 2 }, { ok: false, text: "", error: "fatal" }],
    ["nothing at all", { stdout: "   ", stderr: "", code: 137 }, { ok: false, text: "", error: "Süreç 137 koduyla bitti." }],
  ])("%s", (_, output, expected) => {
    const result = agentResultFromOutput(output, 5);
    expect(result).toMatchObject({ ...expected, raw: output.stdout, durationMs: 5 });
    if (!expected.ok) expect(result.numTurns).toBeUndefined();
    if (!("costUsd" in expected)) expect(result.costUsd).toBeUndefined();
  });

  it("cuts a long error to 800 characters", () => {
    const result = agentResultFromOutput({ stdout: "", stderr: "x".repeat(2000), code: 1 }, 0);
    expect(result.error).toHaveLength(800);
  });
});

describe("a one-shot run", () => {
  it("sends the prompt on stdin, the folder, the arguments and no variables in the local mode", async () => {
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: '{"result":"hi"}', stderr: "", code: 0 })));
    const result = await runAgent("Merhaba\nçok satırlı", { cwd: folder, scope: "read-only", maxTurns: 1 });
    expect(result.ok).toBe(true);
    expect(argsOf(bridge, "exec_streamed")).toEqual([
      {
        program: "claude",
        args: ["-p", "--output-format", "json", "--max-turns", "1", "--allowedTools", "Read,Glob,Grep,LS", "--disallowedTools", "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task", "--setting-sources", "user", "--strict-mcp-config"],
        cwd: folder,
        stdin: "Merhaba\nçok satırlı",
        sandbox: { agentLogin: true },
        onEvent: expect.anything(),
      },
    ]);
  });

  // No key is ever a variable of the agent's: a key the application keeps goes through its relay,
  // and the agent's own login is shown in its sandbox only where there is none.
  it.each([
    ["nirab", { nirabToken: "tok-123456789" }, { aiRelay: "service" }],
    ["byok", { anthropicKey: "sk-own-123456", nirabToken: "tok-123456789" }, { aiRelay: "key" }],
    ["nirab", {}, { agentLogin: true }],
  ] as const)("hands the %s mode no variables and its sandbox", async (mode, credentials, sandbox) => {
    useAuthStore.setState({ mode, ...credentials });
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: '{"result":"ok"}', stderr: "", code: 0 })));
    await runAgent("p", { cwd: folder });
    await runAgentStreamed("p", { cwd: folder });
    for (const args of argsOf(bridge, "exec_streamed")) {
      expect(args.env).toBeUndefined();
      expect(args.sandbox).toEqual(sandbox);
    }
  });

  // An unattended run's agent reaches nothing but the relay; with its own login it needs the network.
  it.each([
    ["byok", { anthropicKey: "sk-own-123456" }, { unattended: true }, { unattended: true, network: false, aiRelay: "key" }],
    ["byok", { anthropicKey: "sk-own-123456" }, { signing: true }, { signing: true, aiRelay: "key" }],
    ["nirab", { nirabToken: "tok-123456789" }, { unattended: true }, { unattended: true, network: false, aiRelay: "service" }],
    ["local", {}, { unattended: true }, { unattended: true, agentLogin: true }],
  ] as const)("narrows the %s mode's agent sandbox %o as the run asks, streamed or not", async (mode, credentials, narrowed, sandbox) => {
    useAuthStore.setState({ mode, ...credentials });
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout: '{"result":"ok"}', stderr: "", code: 0 })));
    await runAgent("p", { cwd: folder, sandbox: narrowed });
    await runAgentStreamed("p", { cwd: folder, sandbox: narrowed });
    expect(argsOf(bridge, "exec_streamed").map((args) => args.sandbox)).toEqual([sandbox, sandbox]);
  });

  it("refuses an unsafe folder without starting anything", async () => {
    const result = await runAgent("p", { cwd: "/etc/NirabProjects/x" });
    expect(result).toEqual({ ok: false, text: "", raw: "", durationMs: 0, error: "Güvenlik: '/etc/NirabProjects/x' dizininde çalışılamaz." });
    expect(bridge.calls).toEqual([]);
  });

  it("turns a native refusal or a missing agent into a failed result", async () => {
    bridge.handle("exec_streamed", answeringChild(bridge, () => {
      throw "Güvenlik: '/home/u/NirabProjects/x' Nirab proje dizini değil.";
    }));
    const result = await runAgent("p", { cwd: "/home/u/NirabProjects/x" });
    expect(result).toMatchObject({ ok: false, error: "Güvenlik: '/home/u/NirabProjects/x' Nirab proje dizini değil." });
  });

  it("throws only when no working folder is given", async () => {
    await expect(runAgent("p", {} as never)).rejects.toThrow(TypeError);
  });

  it("never hands on the founder's credentials", async () => {
    useAuthStore.setState({ mode: "nirab", nirabToken: "svc-secret-token-1" });
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({
      stdout: '{"result":"key is svc-secret-token-1","is_error":true}',
      stderr: "svc-secret-token-1",
      code: 1,
    })));
    const result = await runAgent("p", { cwd: folder });
    expect(JSON.stringify(result)).not.toContain("svc-secret-token-1");
    expect(result.error).toBe("key is [redacted]");
  });
});

describe("model fallback", () => {
  const unavailable = '{"result":"There\'s an issue with the selected model (claude-opus-5).","is_error":true,"total_cost_usd":0}';

  function agentWithUnavailable(models: string[]) {
    bridge.handle("exec_streamed", answeringChild(bridge, (args: Record<string, unknown>) => {
      const list = args.args as string[];
      const model = list.includes("--model") ? list[list.indexOf("--model") + 1] : null;
      if (model && models.includes(model)) return { stdout: unavailable, stderr: "", code: 1 };
      return { stdout: '{"result":"built","total_cost_usd":0.4,"num_turns":3}', stderr: "", code: 0 };
    }));
  }
  const modelsSent = () => argsOf(bridge, "exec_streamed").map((call) => {
    const list = call.args as string[];
    return list.includes("--model") ? list[list.indexOf("--model") + 1] : null;
  });

  it("retries the default model once without --model, then skips it from the start", async () => {
    agentWithUnavailable([defaultModel]);
    const first = await runAgent("p", { cwd: folder, model: defaultModel });
    expect(first).toMatchObject({ ok: true, text: "built" });
    const second = await runAgent("p", { cwd: folder, model: defaultModel });
    expect(second.ok).toBe(true);
    expect(modelsSent()).toEqual([defaultModel, null, null]);
    expect(unavailableModels.has(defaultModel)).toBe(true);
  });

  it("never retries the strong model", async () => {
    agentWithUnavailable([strongModel]);
    const result = await runAgent("p", { cwd: folder, model: strongModel });
    expect(result.ok).toBe(false);
    expect(modelsSent()).toEqual([strongModel]);
  });

  it.each([
    ["a run that cost 5 cents or more", '{"result":"issue with the selected model","is_error":true,"total_cost_usd":0.05}'],
    ["an unrelated failure", '{"result":"the build failed","is_error":true,"total_cost_usd":0}'],
  ])("does not retry %s", async (_, stdout) => {
    bridge.handle("exec_streamed", answeringChild(bridge, () => ({ stdout, stderr: "", code: 1 })));
    await runAgent("p", { cwd: folder, model: defaultModel });
    expect(argsOf(bridge, "exec_streamed")).toHaveLength(1);
    expect(unavailableModels.size).toBe(0);
  });

  it.each([
    "There's an issue with the selected model (x).",
    "Error: model claude-opus-5 may not exist or you do not have access to it",
    "The model `x` does not exist",
    'API Error: 404 {"type":"error","error":{"type":"not_found_error","message":"model: claude-opus-5"}}',
    "model is not available for your plan",
  ])("recognises %s as an unavailable model", async (text) => {
    let calls = 0;
    bridge.handle("exec_streamed", answeringChild(bridge, () => (calls++ === 0 ? { stdout: "", stderr: text, code: 1 } : { stdout: '{"result":"ok"}', stderr: "", code: 0 })));
    const result = await runAgent("p", { cwd: folder, model: defaultModel });
    expect(result.ok).toBe(true);
    expect(calls).toBe(2);
  });

  it("applies to streamed runs and reports the new process id", async () => {
    const pids: number[] = [];
    let runs = 0;
    bridge.handle("exec_streamed", (args: Record<string, unknown>) => {
      runs += 1;
      const withModel = (args.args as string[]).includes("--model");
      return streamedChild(bridge, 
        [{ stdout: withModel ? '{"type":"result","subtype":"success","is_error":true,"result":"issue with the selected model","total_cost_usd":0}' : '{"type":"result","subtype":"success","result":"ok","num_turns":2}' }],
        withModel ? 1 : 0,
        100 + runs,
      )(args);
    });
    const result = await runAgentStreamed("p", { cwd: folder, model: defaultModel }, undefined, (pid) => pids.push(pid));
    expect(result).toMatchObject({ ok: true, text: "ok", numTurns: 2 });
    expect(pids).toEqual([101, 102]);
  });
});

describe("models", () => {
  it.each([
    [strongModel, defaultModel],
    [defaultModel, strongModel],
    [undefined, strongModel],
    ["claude-other", strongModel],
  ])("the other model of %s is %s", (model, other) => {
    expect(otherModel(model)).toBe(other);
  });
});

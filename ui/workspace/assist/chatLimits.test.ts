// How long the agent may take to answer: a chat's answer (the help assistant, the brainstorm) is
// stopped after 5 minutes, while a founder's one-shot run may take 30. The runs go through the
// real runner over the fake bridge, with an agent that never answers until it is stopped.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { runAgent } from "../../agent/runner";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
import { askAssistant } from "./assistant";
import { runBrainstorm } from "./brainstorm";

const folder = "/home/f/NirabProjects/plants";
const context = { productName: "Plants", liveUrl: null, lastError: null, busy: false, findings: [] };
const agentPid = 731;

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  bridge.handle("nirab_projects_base", "/home/f/NirabProjects");
  // The agent hangs: it exits only when its process group is stopped.
  let channel: unknown = null;
  bridge.handle("exec_streamed", (args: { onEvent: unknown }) => {
    channel = args.onEvent;
    return agentPid;
  });
  bridge.handle("kill_process", () => {
    const stopped = channel;
    channel = null;
    if (stopped) queueMicrotask(() => bridge.send(stopped, { kind: "exit", code: -1 }));
    return null;
  });
});

afterEach(() => {
  vi.useRealTimers();
  uninstallFakeBridge();
});

describe("the time limit of an agent answer", () => {
  it.each([
    ["the help assistant's question", 300_000, async () => askAssistant("Why is it slow?", context, "en", folder), { failed: true, ended: "timeout" }],
    ["a brainstorm turn", 300_000, async () => runBrainstorm([{ role: "user", content: "a plant diary" }], "en"), { ok: false, error: "claude-timeout" }],
    [
      "a one-shot run without a limit of its own",
      1_800_000,
      async () => runAgent("Write the business case", { cwd: folder, scope: "read-only", maxTurns: 10 }),
      { ok: false, error: "claude-timeout" },
    ],
  ] as const)("stops %s after %i ms", async (_run, limitMs, ask, ended) => {
    const answer = ask();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("exec_streamed")).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(limitMs - 1);
    expect(bridge.callsOf("kill_process")).toEqual([]);

    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: agentPid }]);
    expect(await answer).toMatchObject(ended);
  });
});

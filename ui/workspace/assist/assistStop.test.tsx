// The Stop of the two chats while the agent thinks: the run's process group is stopped, the
// founder's unanswered message goes back to the field, and an answer that still arrives is
// dropped; the next question runs as usual.

import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { installFakeBridge, uninstallFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
import { BrainstormPanel } from "./BrainstormPanel";
import { HelpAssistantPanel } from "./HelpAssistantPanel";
import { useBrainstormStore } from "./brainstorm";

const folder = "/home/f/NirabProjects/plants";
const context = { productName: "Plants", liveUrl: null, lastError: null, busy: false, findings: [] };

// The agent: `--version` answers; a run waits until it is stopped, or answers `reply` when set.
function agentBridge(): { bridge: FakeBridge; runs: number[]; reply: { text: string | null } } {
  const bridge = installFakeBridge();
  const runs: number[] = [];
  const reply: { text: string | null } = { text: null };
  const channels = new Map<number, unknown>();
  let nextPid = 500;
  bridge.handle("nirab_projects_base", "/home/f/NirabProjects");
  bridge.handle("exec_streamed", (args: { args: string[]; onEvent: unknown }) => {
    const pid = ++nextPid;
    if (args.args[0] === "--version") {
      setTimeout(() => {
        bridge.send(args.onEvent, { kind: "stdout", line: "2.1.3 (Claude Code)" });
        bridge.send(args.onEvent, { kind: "exit", code: 0 });
      }, 0);
      return pid;
    }
    runs.push(pid);
    channels.set(pid, args.onEvent);
    if (reply.text !== null) {
      const line = JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 1, result: reply.text, total_cost_usd: 0.01 });
      setTimeout(() => {
        bridge.send(args.onEvent, { kind: "stdout", line });
        bridge.send(args.onEvent, { kind: "exit", code: 0 });
      }, 0);
    }
    return pid;
  });
  bridge.handle("kill_process", ({ pid }: { pid: number }) => {
    const channel = channels.get(pid);
    channels.delete(pid);
    if (channel) setTimeout(() => bridge.send(channel, { kind: "exit", code: -1 }), 0);
    return null;
  });
  return { bridge, runs, reply };
}

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => {};
  await i18n.changeLanguage("en");
  useBrainstormStore.getState().close();
});
afterEach(() => uninstallFakeBridge());

describe("the help assistant's Stop", () => {
  it("stops the question's run, puts the question back and drops a late answer", async () => {
    const { bridge, runs, reply } = agentBridge();
    const user = userEvent.setup();
    render(<HelpAssistantPanel projectDir={folder} lang="en" context={context} onClose={() => {}} />);
    await user.type(screen.getByRole("textbox"), "Why is it slow?");
    await user.click(screen.getByRole("button", { name: "Ask" }));
    await waitFor(() => expect(runs).toHaveLength(1));
    await user.click(screen.getByRole("button", { name: "Stop" }));

    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: runs[0] }]);
    expect(screen.getByRole("textbox")).toHaveProperty("value", "Why is it slow?");
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
    expect(document.querySelectorAll("[data-who]")).toHaveLength(0);
    await bridge.settle();
    expect(document.querySelectorAll("[data-who]")).toHaveLength(0);

    reply.text = '{"answer": "It is busy right now; try again in a minute.", "next": "wait"}';
    await user.click(screen.getByRole("button", { name: "Ask" }));
    await screen.findByText("It is busy right now; try again in a minute.");
    expect(document.querySelectorAll("[data-who]")).toHaveLength(2);
  });
});

describe("the brainstorm's Stop", () => {
  it("stops the turn's run, takes the message out of the chat into the input, and the next turn goes on", async () => {
    const { bridge, runs, reply } = agentBridge();
    const user = userEvent.setup();
    useBrainstormStore.getState().start();
    render(<BrainstormPanel lang="en" />);
    const input = screen.getByRole("textbox");
    await user.type(input, "a plant diary");
    await user.click(screen.getByRole("button", { name: "Send" }));
    await waitFor(() => expect(runs).toHaveLength(1));
    expect(useBrainstormStore.getState().messages).toHaveLength(2);
    await user.click(screen.getByRole("button", { name: "Stop" }));

    expect(bridge.callsOf("kill_process").map((call) => call.args)).toEqual([{ pid: runs[0] }]);
    expect(input).toHaveProperty("value", "a plant diary");
    expect(useBrainstormStore.getState()).toMatchObject({ status: "idle", error: null });
    expect(useBrainstormStore.getState().messages.map((message) => message.role)).toEqual(["assistant"]);
    await bridge.settle();
    expect(useBrainstormStore.getState().status).toBe("idle");

    reply.text = "Who is it for?";
    await user.click(screen.getByRole("button", { name: "Send" }));
    await screen.findByText("Who is it for?");
    expect(useBrainstormStore.getState().messages.map((message) => message.role)).toEqual(["assistant", "user", "assistant"]);
  });

  it("shows a turn that passed its time limit through the error table", async () => {
    agentBridge();
    useBrainstormStore.setState({ open: true, messages: [{ role: "user", content: "x" }], status: "error", error: "claude-timeout" });
    render(<BrainstormPanel lang="en" />);
    expect(screen.getByRole("alert").textContent).toBe("The AI took too long to answer, so I stopped it. Try again; if it keeps happening, contact Support.");
  });
});

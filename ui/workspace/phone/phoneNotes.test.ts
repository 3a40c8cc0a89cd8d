import { describe, expect, it } from "vitest";

import { pollOnce, type PhoneMessage, type PollDeps, type RunOutcome } from "./phoneNotes";

function world(replies: PhoneMessage[][], outcomes: RunOutcome[] = []) {
  const log: string[] = [];
  let inbox: PhoneMessage[] = [];
  let done = true;
  const deps: PollDeps = {
    fetch: async () => replies.shift() ?? [],
    markRead: async (id) => void log.push(`read ${id}`),
    reply: async (clientId, text) => void log.push(`reply ${clientId} ${text}`),
    isDone: () => done,
    run: async (text) => {
      log.push(`run ${text}`);
      return outcomes.shift() ?? "started";
    },
    setInbox: (messages) => void (inbox = messages),
  };
  return { deps, log, inbox: () => inbox, setDone: (value: boolean) => void (done = value), state: { handled: new Set<string>() } };
}

const command = (id: string, text = id): PhoneMessage => ({ id, kind: "command", text });
const note = (id: string, text = id): PhoneMessage => ({ id, kind: "note", text });

describe("one poll of the phone notes", () => {
  it("lists every message but the commands and runs one command per poll", async () => {
    const w = world([
      [note("n1"), command("c1"), command("c2"), note("n2")],
      [command("c1"), command("c2")],
    ]);
    await pollOnce("p1", "en", w.state, w.deps);
    expect(w.inbox().map((m) => m.id)).toEqual(["n1", "n2"]);
    expect(w.log).toEqual(["run c1", "read c1", "reply p1 sys:command"]);
    // The service still returns c1 (its read mark failed): it is not run again and holds back nothing.
    await pollOnce("p1", "en", w.state, w.deps);
    expect(w.log.slice(3)).toEqual(["run c2", "read c2", "reply p1 sys:command"]);
    expect(w.inbox()).toEqual([]);
  });

  it.each([
    ["busy", ["run c1", "run c1", "read c1", "reply p1 sys:command"]],
    ["failed", ["run c1", "run c1", "read c1", "reply p1 sys:command"]],
  ] as const)("leaves a command refused as %s for the next poll, unanswered", async (first, expected) => {
    const w = world([[command("c1")], [command("c1")]], [first, "started"]);
    await pollOnce("p1", "en", w.state, w.deps);
    expect(w.log).toEqual(["run c1"]);
    await pollOnce("p1", "en", w.state, w.deps);
    expect(w.log).toEqual(expected);
  });

  it.each([
    ["a content-policy refusal as refused", "refused", "sys:refused"],
    ["a command that waits on a held fix as waiting for the decision at the computer", "held", "sys:held"],
  ] as const)("answers %s and never runs it again", async (_name, outcome, reply) => {
    const w = world([[command("c1")], [command("c1")]], [outcome]);
    await pollOnce("p1", "tr", w.state, w.deps);
    await pollOnce("p1", "tr", w.state, w.deps);
    expect(w.log).toEqual(["run c1", "read c1", `reply p1 ${reply}`]);
  });

  it("runs nothing while the product is not finished, and keeps the command", async () => {
    const w = world([[command("c1")], [command("c1")]]);
    w.setDone(false);
    await pollOnce("p1", "en", w.state, w.deps);
    expect(w.log).toEqual([]);
    w.setDone(true);
    await pollOnce("p1", "en", w.state, w.deps);
    expect(w.log).toEqual(["run c1", "read c1", "reply p1 sys:command"]);
  });

  it("ignores a poll that resolves after the poller stopped", async () => {
    const w = world([[note("n1"), command("c1")]]);
    await pollOnce("p1", "en", w.state, w.deps, () => false);
    expect(w.inbox()).toEqual([]);
    expect(w.log).toEqual([]);
  });
});

import { afterEach, describe, expect, it } from "vitest";

import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { pollOnce, type PhoneMessage, type PollDeps } from "./phoneNotes";
import { startChange } from "./poller";

afterEach(() => useBuildStore.setState({ ...buildDefaults(), iterate: undefined }));

// The change run as the store holds it: it reports the scripted outcomes, one per request.
function iterateAnswering(...outcomes: (string | null)[]) {
  const asked: string[] = [];
  useBuildStore.setState({
    iterate: async (request, _lang, options) => {
      asked.push(request);
      const outcome = outcomes.shift();
      if (outcome) options?.onOutcome?.(outcome);
    },
  });
  return asked;
}

describe("a command from the phone as the change run answers it", () => {
  it.each([
    ["started", "started"],
    ["no-claude", "started"],
    ["no-node", "started"],
    ["busy", "busy"],
    ["held", "held"],
    ["aup-blocked", "refused"],
    ["invalid", "refused"],
    ["no-auth", "failed"],
    ["error", "failed"],
    [null, "failed"],
  ])("%s is %s", async (outcome, expected) => {
    const asked = iterateAnswering(outcome);
    expect(await startChange("Make the menu bigger", "en")).toBe(expected);
    expect(asked).toEqual(["Make the menu bigger"]);
  });

  it("is left unread and unanswered while another run is busy, and taken up at the next poll", async () => {
    const asked = iterateAnswering("busy", "started");
    const log: string[] = [];
    const command: PhoneMessage = { id: "c1", kind: "command", text: "Make the menu bigger" };
    const deps: PollDeps = {
      fetch: async () => [command],
      markRead: async (id) => void log.push(`read ${id}`),
      reply: async (clientId, text) => void log.push(`reply ${clientId} ${text}`),
      isDone: () => true,
      run: startChange,
      setInbox: () => {},
    };
    const state = { handled: new Set<string>() };
    await pollOnce("p1", "en", state, deps);
    expect(log).toEqual([]);
    await pollOnce("p1", "en", state, deps);
    expect(log).toEqual(["read c1", "reply p1 sys:command"]);
    expect(asked).toEqual(["Make the menu bigger", "Make the menu bigger"]);
  });
});

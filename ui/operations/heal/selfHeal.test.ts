import { afterEach, describe, expect, it } from "vitest";

import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { reportBugTakenUp } from "./selfHeal";

afterEach(() => {
  useBuildStore.setState({ ...buildDefaults(), reportBug: undefined });
});

describe("the problem report as the workspace asks for it", () => {
  // A report parked for a missing program is repeated once the program is installed: the card is
  // done with its text, as the change box is.
  it.each([
    ["started", true],
    ["no-claude", true],
    ["no-node", true],
    ["busy", false],
    ["invalid", false],
    ["aup-blocked", false],
    ["no-auth", false],
    ["error", false],
  ])("%s: taken up %s", async (outcome, takenUp) => {
    const asked: string[] = [];
    useBuildStore.setState({
      reportBug: async (text, lang, options) => {
        asked.push(`${lang}: ${text}`);
        options?.onOutcome?.(outcome);
      },
    });
    expect(await reportBugTakenUp("Order does nothing", "en")).toBe(takenUp);
    expect(asked).toEqual(["en: Order does nothing"]);
  });

  it("is not taken up when the run ends without an outcome, or throws, or no one can take it", async () => {
    useBuildStore.setState({ reportBug: async () => {} });
    expect(await reportBugTakenUp("x", "tr")).toBe(false);
    useBuildStore.setState({ reportBug: async () => Promise.reject(new Error("boom")) });
    expect(await reportBugTakenUp("x", "tr")).toBe(false);
    useBuildStore.setState({ reportBug: undefined });
    expect(await reportBugTakenUp("x", "tr")).toBe(false);
  });
});

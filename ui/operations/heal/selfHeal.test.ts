import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { buildDefaults } from "../../pipeline/buildState";
import { useBuildStore } from "../../pipeline/buildStore";
import { useFakeService } from "../../pipeline/testing/fakeServiceHarness";
import { forgetHealAttempts, type HealPlan } from "./policy";
import { reportBugOutcome, selfHealLook } from "./selfHeal";

afterEach(() => {
  useBuildStore.setState({ ...buildDefaults(), reportBug: undefined });
});

describe("the problem report as the workspace asks for it", () => {
  // The card reads the outcome as the change box reads a typed request's: a report parked for a
  // missing program is done with its text, a blocked one is told by the policy's own line.
  it.each(["started", "no-claude", "no-node", "busy", "invalid", "aup-blocked", "no-auth", "error"])("answers %s as the run reported it", async (outcome) => {
    const asked: string[] = [];
    useBuildStore.setState({
      reportBug: async (text, lang, options) => {
        asked.push(`${lang}: ${text}`);
        options?.onOutcome?.(outcome);
      },
    });
    expect(await reportBugOutcome("Order does nothing", "en")).toBe(outcome);
    expect(asked).toEqual(["en: Order does nothing"]);
  });

  it("answers an error when the run ends without an outcome, or throws, or no one can take it", async () => {
    useBuildStore.setState({ reportBug: async () => {} });
    expect(await reportBugOutcome("x", "tr")).toBe("error");
    useBuildStore.setState({ reportBug: async () => Promise.reject(new Error("boom")) });
    expect(await reportBugOutcome("x", "tr")).toBe("error");
    useBuildStore.setState({ reportBug: undefined });
    expect(await reportBugOutcome("x", "tr")).toBe("error");
  });
});

describe("the background look at production errors", () => {
  const { service } = useFakeService();
  const minute = 60_000;
  const t0 = Date.UTC(2026, 0, 5, 9, 0);
  let errors: { flow: string; message: string; count: number; lastAt: string }[];
  let heals: HealPlan[];
  let healed: boolean;
  // What the service's answer does to the application while it is on its way, if anything.
  let whileFetching: () => void;

  const errorIn = (flow: string, message = "TypeError: total is undefined") => [{ flow, message, count: 5, lastAt: "2026-01-05T08:59:00Z" }];
  const lookAt = async (at: number, isTornDown = () => false) => {
    vi.setSystemTime(at);
    await selfHealLook(isTornDown);
  };

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    forgetHealAttempts();
    errors = errorIn("checkout");
    heals = [];
    healed = true;
    whileFetching = () => {};
    service().route("GET", "/api/backend/metrics", () => {
      whileFetching();
      return { json: { users: 3, errors } };
    });
    useBuildStore.setState({
      ...buildDefaults(),
      status: "done",
      currentProjectId: "p1",
      projectDir: "/home/f/NirabProjects/shop",
      hasBackend: true,
      healProd: async (plan) => {
        heals.push(plan);
        return healed;
      },
    });
  });

  afterEach(() => {
    vi.useRealTimers();
    forgetHealAttempts();
    useBuildStore.setState({ ...buildDefaults(), healProd: undefined });
  });

  it("leaves the same errors alone for 30 minutes after a try", async () => {
    await lookAt(t0);
    expect(heals.map((plan) => plan.targets[0].flow)).toEqual(["checkout"]);
    healed = false;
    await lookAt(t0 + 29 * minute);
    expect(heals).toHaveLength(1);
    // Other errors are not held back by it.
    errors = errorIn("login");
    await lookAt(t0 + 29 * minute);
    expect(heals.map((plan) => plan.targets[0].flow)).toEqual(["checkout", "login"]);
    errors = errorIn("checkout");
    await lookAt(t0 + 30 * minute);
    expect(heals.map((plan) => plan.targets[0].flow)).toEqual(["checkout", "login", "checkout"]);
    expect(service().requests.filter((request) => request.path === "/api/backend/metrics")).toHaveLength(4);
  });

  it("heals a product at most three times an hour, counting only the heals that went through", async () => {
    const flows = ["a", "b", "c", "d", "e"];
    healed = false;
    errors = errorIn("failed-one");
    await lookAt(t0);
    healed = true;
    for (const [at, flow] of flows.slice(0, 4).entries()) {
      errors = errorIn(flow);
      await lookAt(t0 + (at + 1) * minute);
    }
    expect(heals.map((plan) => plan.targets[0].flow)).toEqual(["failed-one", "a", "b", "c"]);
    // The first of the three leaves the hour.
    errors = errorIn("e");
    await lookAt(t0 + 60 * minute);
    expect(heals).toHaveLength(4);
    await lookAt(t0 + 61 * minute);
    expect(heals.map((plan) => plan.targets[0].flow)).toEqual(["failed-one", "a", "b", "c", "e"]);
  });

  it.each([
    ["the founder switched products", () => useBuildStore.setState({ currentProjectId: "p2" }), () => false],
    ["a change run started", () => useBuildStore.setState({ status: "building" }), () => false],
    ["the founder made a store asset a change would clear", () => useBuildStore.setState({ listingStatus: "ready" }), () => false],
    ["the poller stopped", () => {}, () => true],
  ])("heals nothing when, while the errors were fetched, %s", async (_name, change, tornDown) => {
    whileFetching = change;
    await lookAt(t0, tornDown);
    expect(service().requests.filter((request) => request.path === "/api/backend/metrics")).toHaveLength(1);
    expect(heals).toEqual([]);
  });
});

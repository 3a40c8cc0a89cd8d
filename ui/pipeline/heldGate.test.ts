import { beforeEach, describe, expect, it, vi } from "vitest";

import { createBuildStore, type BuildActions, type BuildStoreHook } from "./buildStore";
import { heldAsk, installHeldGate } from "./heldGate";
import { heldStarterCalls as starters } from "./testing/heldStarterCalls";

const hold = { files: [".claude/settings.json"], healFlow: "cart" };

let store: BuildStoreHook;
let ran: string[];

// Every starter as a stand-in that records that it ran and answers what a real one would.
function installStandIns() {
  const standIn = (name: string, answer: unknown) =>
    vi.fn(async () => {
      ran.push(name);
      return answer;
    });
  store.setState({
    startPreview: standIn("startPreview", undefined),
    publish: standIn("publish", "published"),
    iterate: vi.fn(async (_request: string, _lang: string, options?: { onOutcome?: (outcome: string) => void }) => {
      ran.push("iterate");
      options?.onOutcome?.("started");
    }),
    resumeIterate: standIn("resumeIterate", undefined),
    reportBug: vi.fn(async (_text: string, _lang: string, options?: { onOutcome?: (outcome: string) => void }) => {
      ran.push("reportBug");
      options?.onOutcome?.("started");
    }),
    healProd: standIn("healProd", true),
    packageAndroid: standIn("packageAndroid", undefined),
    packageAndroidAab: standIn("packageAndroidAab", undefined),
    generateStoreListing: standIn("generateStoreListing", undefined),
    generateStoreScreenshots: standIn("generateStoreScreenshots", undefined),
    generateBusinessCase: standIn("generateBusinessCase", undefined),
    generatePricing: standIn("generatePricing", undefined),
    generateMarketBrief: standIn("generateMarketBrief", undefined),
    generateFounderPackage: standIn("generateFounderPackage", undefined),
    exportDueDiligence: standIn("exportDueDiligence", undefined),
    runInvestorSimulation: standIn("runInvestorSimulation", undefined),
    runInvestorPanel: standIn("runInvestorPanel", undefined),
    fixSimFinding: standIn("fixSimFinding", undefined),
  } as Partial<BuildActions>);
}

beforeEach(() => {
  store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  store.setState({ status: "done", projectDir: "/home/u/NirabProjects/shop", currentProjectId: "p1" });
  ran = [];
  installStandIns();
  installHeldGate(store);
});

describe("the held gate over every starter", () => {
  it.each(starters)("%s runs nothing while a change is held, and asks the held view into sight", async (name, call, ask, answer) => {
    store.setState({ runnableHold: hold });
    const outcomes: string[] = [];
    expect(await call(store.getState(), outcomes)).toEqual(answer);
    expect(ran).toEqual([]);
    expect(store.getState()).toMatchObject({ runnableHold: hold, heldGateFor: ask, heldAsks: 1 });
    if (name === "iterate" || name === "reportBug") expect(outcomes).toEqual(["held"]);
    // Asked again, the view is asked into sight again.
    await call(store.getState(), []);
    expect(store.getState().heldAsks).toBe(2);
  });

  it.each(starters)("%s runs as it is when nothing is held", async (name, call) => {
    await call(store.getState(), []);
    expect(ran).toEqual([name]);
    expect(store.getState()).toMatchObject({ heldGateFor: null, heldAsks: 0 });
  });

  it("asks for the screen's own starters the same way, and answers false with nothing held", () => {
    expect(heldAsk(store, "annotation")).toBe(false);
    expect(store.getState()).toMatchObject({ heldGateFor: null, heldAsks: 0 });
    store.setState({ runnableHold: hold });
    expect(heldAsk(store, "annotation")).toBe(true);
    expect(heldAsk(store, "phone")).toBe(true);
    expect(store.getState()).toMatchObject({ heldGateFor: "phone", heldAsks: 2 });
  });
});

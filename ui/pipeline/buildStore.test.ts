import { beforeEach, describe, expect, it, vi } from "vitest";
import { buildResumeKey, loadBuildResume, saveBuildResume } from "./buildResume";
import {
  buildDefaults,
  createBuildStore,
  isAnythingBusy,
  isRunningStatus,
  isStoreWorkBusy,
  type BuildState,
  type BuildStatus,
  type BuildStoreDeps,
} from "./buildStore";
import { useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import type { AgentActivity } from "../agent/runTypes";

function fakeDeps(extra: Partial<BuildStoreDeps> = {}) {
  return {
    killProcess: vi.fn(async () => {}),
    clearResume: vi.fn(),
    loadResume: vi.fn(() => null),
    updateProject: vi.fn(),
    stopDecisionPolling: vi.fn(),
    setDecisionStatus: vi.fn(async () => {}),
    ...extra,
  };
}

beforeEach(() => localStorage.clear());

describe("the build state", () => {
  it("has its 120 fields with their defaults, fresh at every call", () => {
    const defaults = buildDefaults();
    expect(Object.keys(defaults)).toHaveLength(120);
    expect(defaults).toMatchObject({
      status: "idle",
      buildQuality: "standard",
      feasibility: "full",
      simPersona: "seed_vc",
      phaseMode: "build",
      runnableHold: null,
      heldGateFor: null,
      heldAsks: 0,
      heldUndone: null,
      heldUndoing: false,
      heldUndoLeft: false,
      pricingError: null,
      nativeErrorDetail: null,
      testFailingLine: null,
      signingKeys: [],
      signingKeysBusy: false,
      signingKeyError: null,
      signingKeyAnswer: null,
    });
    defaults.buildLog.push({ kind: "plan" });
    expect(buildDefaults().buildLog).toEqual([]);
  });

  it.each<[BuildStatus, boolean]>([
    ["checking", true],
    ["spec", true],
    ["building", true],
    ["testing", true],
    ["healing", true],
    ["reviewing", true],
    ["idle", false],
    ["review-spec", false],
    ["done", false],
    ["error", false],
    ["blocked", false],
    ["interrupted", false],
    ["no-claude", false],
    ["no-node", false],
  ])("%s is running: %s", (status, running) => {
    expect(isRunningStatus(status)).toBe(running);
  });

  const done = { ...buildDefaults(), status: "done" as const };
  it.each<[string, Partial<BuildState>, boolean, boolean]>([
    ["a finished product", {}, false, false],
    ["a running build", { status: "healing" }, true, true],
    ["packaging for Android", { nativeStatus: "packaging" }, true, true],
    ["a store screenshot being made", { screenshotStatus: "generating" }, true, true],
    ["a store listing being written", { listingStatus: "generating" }, true, true],
    ["a publish uploading", { deployStatus: "uploading" }, false, true],
    ["a publish building", { deployStatus: "building" }, false, true],
    ["a due-diligence document", { ddStatus: "generating" }, false, true],
    ["an investor simulation", { simStatus: "generating" }, false, true],
    ["a market brief", { marketStatus: "generating" }, false, false],
    ["a founder package", { founderPackageStatus: "generating" }, false, false],
    ["an investor panel", { simPanelStatus: "generating" }, false, false],
  ])("%s (%o): store work busy %s, anything busy %s", (_, patch, storeBusy, anythingBusy) => {
    const state = { ...done, ...patch };
    expect(isStoreWorkBusy(state)).toBe(storeBusy);
    expect(isAnythingBusy(state)).toBe(anythingBusy);
  });
});

describe("agent lines", () => {
  const assistantText = (text: string) =>
    JSON.stringify({ type: "assistant", message: { content: [{ type: "text", text }] } });
  const write = (path: string) =>
    JSON.stringify({ type: "assistant", message: { content: [{ type: "tool_use", name: "Write", input: { file_path: path } }] } });
  const endOfTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

  it("moves the plan step up only, capped at the plan's length", async () => {
    const store = createBuildStore(fakeDeps());
    store.setState({ plan: ["a", "b", "c", "d", "e", "f"] });
    const { onAgentLine } = store.getState();
    onAgentLine("plan", assistantText("[NIRAB-STEP 9] go"), "stdout");
    await endOfTurn();
    expect(store.getState().planStep).toBe(6);
    onAgentLine("plan", assistantText("[NIRAB-STEP 2] back"), "stdout");
    onAgentLine("plan", assistantText("[NIRAB-STEP 0] none"), "stdout");
    await endOfTurn();
    expect(store.getState().planStep).toBe(6);
  });

  it("moves the plan step to the highest marker of a turn", async () => {
    const store = createBuildStore(fakeDeps());
    store.setState({ plan: ["a", "b", "c", "d"], planStep: 1 });
    const { onAgentLine } = store.getState();
    for (const step of [2, 3, 2]) onAgentLine("plan", assistantText(`[NIRAB-STEP ${step}]`), "stdout");
    await endOfTurn();
    expect(store.getState().planStep).toBe(3);
  });

  it("ignores markers without a plan", async () => {
    const store = createBuildStore(fakeDeps());
    store.getState().onAgentLine("plan", assistantText("[NIRAB-STEP 3]"), "stdout");
    await endOfTurn();
    expect(store.getState().planStep).toBe(0);
  });

  const read = JSON.stringify({ type: "assistant", message: { content: [{ type: "tool_use", name: "Read", input: { file_path: "/p/src/a.ts" } }] } });
  // The agent's text between its tools, turn by turn, and the activity the line shows after each.
  it.each<[string, Partial<BuildState>, [string, string][], string[]]>([
    [
      "during a step of the plan the text keeps the step's activity",
      { plan: ["Menu", "Orders", "Payments"], planStep: 3, buildActivityKey: "start" },
      [["write", write("/p/src/cart.ts")], ["plan", assistantText("Now the totals.")], ["read", read], ["plan", assistantText("Done reading.")]],
      ["write", "write", "read", "read"],
    ],
    [
      "the text that starts a step keeps the activity before it",
      { plan: ["Menu", "Orders"], planStep: 0, buildActivityKey: "start" },
      [["plan", assistantText("[NIRAB-STEP 1] The menu first.")], ["write", write("/p/src/menu.ts")], ["plan", assistantText("[NIRAB-STEP 2] Orders.")]],
      ["start", "write", "write"],
    ],
    [
      "before the plan's steps the text reads as planning",
      { plan: ["Menu", "Orders"], planStep: 0, buildActivityKey: "start" },
      [["plan", assistantText("Let me look around first.")], ["read", read], ["plan", assistantText("I see.")]],
      ["plan", "read", "plan"],
    ],
    [
      "without a plan (a change) the text reads as planning",
      { plan: [], planStep: 0, buildActivityKey: "start" },
      [["write", write("/p/src/a.ts")], ["plan", assistantText("Next.")]],
      ["write", "plan"],
    ],
  ])("%s", async (_, start, turns, shown) => {
    const store = createBuildStore(fakeDeps());
    store.setState(start);
    const seen: (string | null)[] = [];
    for (const [activity, line] of turns) {
      store.getState().onAgentLine(activity as AgentActivity, line, "stdout");
      await endOfTurn();
      seen.push(store.getState().buildActivityKey);
    }
    expect(seen).toEqual(shown);
  });

  it("keeps the step's activity when its tool and its text come in one turn", async () => {
    const store = createBuildStore(fakeDeps());
    store.setState({ plan: ["Menu", "Orders", "Payments"], planStep: 3, buildActivityKey: "start" });
    store.getState().onAgentLine("write", write("/p/src/cart.ts"), "stdout");
    store.getState().onAgentLine("plan", assistantText("Now the totals."), "stdout");
    await endOfTurn();
    expect(store.getState().buildActivityKey).toBe("write");
  });

  it("keeps the last activity when a line has none and logs notes and entries", async () => {
    const store = createBuildStore(fakeDeps());
    const { onAgentLine } = store.getState();
    onAgentLine("write", write("/p/src/a.ts"), "stdout");
    onAgentLine(null, "some warning", "stderr");
    onAgentLine(null, "[model] retrying with a stronger model…");
    await endOfTurn();
    expect(store.getState().buildActivityKey).toBe("write");
    expect(store.getState().buildLog).toEqual([
      { kind: "create", path: "src/a.ts" },
      { kind: "message", text: "[model] retrying with a stronger model…" },
    ]);
  });

  it.each([
    ["in one turn", 205, 1],
    ["over several turns", 205, 41],
    ["more than the log holds in one turn", 450, 1],
  ])("holds the newest 200 entries, %s", async (_, count, perTurn) => {
    const store = createBuildStore(fakeDeps());
    for (let i = 0; i < count; i++) {
      store.getState().onAgentLine(null, `note ${i}`);
      if ((i + 1) % perTurn === 0) await endOfTurn();
    }
    await endOfTurn();
    const log = store.getState().buildLog;
    expect(log).toHaveLength(200);
    expect(log[0]).toEqual({ kind: "message", text: `note ${count - 200}` });
    expect(log[199]).toEqual({ kind: "message", text: `note ${count - 1}` });
  });

  it("applies the lines of a turn in one update, at the end of the turn", async () => {
    const store = createBuildStore(fakeDeps());
    const updates: unknown[] = [];
    store.subscribe((state) => updates.push(state.buildLog.length));
    for (let i = 0; i < 50; i++) store.getState().onAgentLine("write", write(`/p/src/f${i}.ts`), "stdout");
    expect(store.getState().buildLog).toEqual([]);
    await Promise.resolve();
    expect(updates).toEqual([50]);
    expect(store.getState().buildActivityKey).toBe("write");
  });

  it("applies waiting lines at once when asked", () => {
    const store = createBuildStore(fakeDeps());
    store.getState().onAgentLine(null, "note");
    store.flushAgentLines();
    expect(store.getState().buildLog).toEqual([{ kind: "message", text: "note" }]);
  });

  it("sends no update for lines that change nothing", async () => {
    const store = createBuildStore(fakeDeps());
    store.setState({ buildActivityKey: "read" });
    let updates = 0;
    store.subscribe(() => (updates += 1));
    store.getState().onAgentLine("read", JSON.stringify({ type: "assistant", message: { content: [{ type: "tool_use", name: "Read", input: {} }] } }), "stdout");
    store.getState().onAgentLine(null, "warning", "stderr");
    await endOfTurn();
    expect(updates).toBe(0);
  });

  // Another update in the same turn sees the lines before it applied first, as one by one would.
  it.each([
    ["an activity set after the lines", (store: ReturnType<typeof createBuildStore>) => store.setState({ buildActivityKey: "test" }), "test", 1],
    ["a log emptied after the lines", (store: ReturnType<typeof createBuildStore>) => store.setState({ buildLog: [] }), "write", 0],
    ["a reset after the lines", (store: ReturnType<typeof createBuildStore>) => store.getState().reset(), null, 0],
    ["an action's own update after the lines", (store: ReturnType<typeof createBuildStore>) => store.getState().setIdea("x"), "write", 1],
  ])("keeps the order of %s", async (_, after, activity, logLength) => {
    const store = createBuildStore(fakeDeps());
    store.getState().onAgentLine("write", write("/p/src/a.ts"), "stdout");
    after(store);
    await endOfTurn();
    expect(store.getState().buildActivityKey).toBe(activity);
    expect(store.getState().buildLog).toHaveLength(logLength);
  });
});

describe("small actions", () => {
  it("clears the similar-product question when the idea changes", () => {
    const store = createBuildStore(fakeDeps());
    store.setState({ similarPrompt: { id: "a", idea: "x", score: 0.9 } });
    store.getState().setIdea("new idea");
    expect(store.getState()).toMatchObject({ idea: "new idea", similarPrompt: null });
  });

  it("reset stops the preview, cancels a pending approval and returns to the defaults", () => {
    const deps = fakeDeps();
    const store = createBuildStore(deps);
    store.setState({ status: "review-spec", idea: "x", previewPid: 31, buildPid: 30, decisionClientId: "d-1", spec: "s" });
    const generation = store.counters.runGeneration;
    store.getState().reset();
    expect(deps.killProcess).toHaveBeenCalledWith(31);
    expect(deps.killProcess).not.toHaveBeenCalledWith(30);
    expect(deps.setDecisionStatus).toHaveBeenCalledWith("d-1", "cancelled");
    expect(deps.stopDecisionPolling).toHaveBeenCalled();
    expect(deps.clearResume).toHaveBeenCalled();
    expect(store.counters.runGeneration).toBe(generation + 1);
    const { reset: _reset, ...state } = store.getState();
    expect(Object.fromEntries(Object.entries(state).filter(([, v]) => typeof v !== "function"))).toEqual(buildDefaults());
  });

  it("reset outside review leaves a decision alone", () => {
    const deps = fakeDeps();
    const store = createBuildStore(deps);
    store.setState({ status: "building", decisionClientId: "d-1" });
    store.getState().reset();
    expect(deps.setDecisionStatus).not.toHaveBeenCalled();
  });

  it("cancelBuild stops the agent and the preview and keeps the typed idea", () => {
    const deps = fakeDeps({ killProcess: vi.fn(async () => Promise.reject("gone")) });
    const store = createBuildStore(deps);
    store.setState({ status: "healing", idea: "A shop", buildPid: 40, previewPid: 41, buildClientId: "run", costUsd: 3 });
    store.getState().cancelBuild();
    expect(vi.mocked(deps.killProcess).mock.calls).toEqual([[40], [41]]);
    expect(store.getState()).toMatchObject({ status: "idle", idea: "A shop", buildPid: null, buildClientId: null, costUsd: 0 });
    expect(deps.clearResume).toHaveBeenCalled();
  });

  it("cancelBuild of a spec waiting for the phone withdraws the decision", () => {
    const deps = fakeDeps();
    const store = createBuildStore(deps);
    store.setState({ status: "review-spec", idea: "x", spec: "s", decisionClientId: "d-2" });
    store.getState().cancelBuild();
    expect(deps.setDecisionStatus).toHaveBeenCalledWith("d-2", "cancelled");
    expect(deps.stopDecisionPolling).toHaveBeenCalled();
  });

  it("queues the backend of an unsaved build on reset and cancel, never that of a saved product", () => {
    const queueTeardown = vi.fn();
    const store = createBuildStore(fakeDeps({ queueTeardown }));
    store.setState({ status: "interrupted", buildClientId: "unsaved", hasBackend: true });
    store.getState().reset();
    store.setState({ status: "building", buildClientId: "cancelled", hasBackend: true });
    store.getState().cancelBuild();
    store.setState({ status: "error", buildClientId: "static", hasBackend: false });
    store.getState().reset();
    useProjectsStore.getState().add({ id: "saved", idea: "i", projectDir: "/p" });
    store.setState({ status: "done", buildClientId: "saved", hasBackend: true });
    store.getState().reset();
    expect(queueTeardown.mock.calls).toEqual([["unsaved"], ["cancelled"]]);
    useProjectsStore.getState().remove("saved");
  });

  it("starts in interrupted from a valid resume record", () => {
    saveBuildResume({ ...buildDefaults(), idea: "i", spec: "s", projectDir: "/home/u/NirabProjects/p", buildClientId: "r" });
    const store = createBuildStore(fakeDeps({ loadResume: loadBuildResume }));
    expect(store.getState()).toMatchObject({ status: "interrupted", buildClientId: "r", idea: "i" });
    expect(localStorage.getItem(buildResumeKey)).not.toBeNull();
  });
});

describe("retry after node was missing", () => {
  const last = { request: "Add a cart", projectDir: "/home/u/NirabProjects/p", healFlow: null, healKind: null, images: ["a.png"] };

  it("repeats the build in the build phase", async () => {
    const store = createBuildStore(fakeDeps());
    const confirmBuild = vi.fn(async () => {});
    store.setState({ status: "no-node", phaseMode: "build", confirmBuild });
    await store.getState().retryFromNoNode("en");
    expect(confirmBuild).toHaveBeenCalledWith("en");
  });

  it("repeats the change request of the product in hand", async () => {
    const store = createBuildStore(fakeDeps());
    const summary = { kind: "report" as const, text: "r" };
    const iterate = vi.fn(async () => {
      expect(store.getState().status).toBe("done");
    });
    store.setState({ status: "no-node", phaseMode: "iterate", projectDir: last.projectDir, lastIterate: last, selfHealSummary: summary, iterate });
    await store.getState().retryFromNoNode("tr");
    expect(iterate).toHaveBeenCalledWith("Add a cart", "tr", { healFlow: null, healKind: null, healSummary: summary, images: ["a.png"] });
  });

  it.each([
    ["an automatic heal", { ...last, healKind: "autoheal" as const }, last.projectDir],
    ["another product's request", last, "/home/u/NirabProjects/other"],
    ["no request", null, last.projectDir],
  ])("only returns to done after %s", async (_, lastIterate, projectDir) => {
    const store = createBuildStore(fakeDeps());
    const iterate = vi.fn(async () => {});
    store.setState({ status: "no-node", phaseMode: "iterate", projectDir, lastIterate, iterate });
    await store.getState().retryFromNoNode("en");
    expect(iterate).not.toHaveBeenCalled();
    expect(store.getState().status).toBe("done");
  });
});

describe("opening a saved product", () => {
  const saved: ProjectRecord = {
    id: "p-1",
    idea: "A bakery site",
    projectDir: "/home/u/NirabProjects/bakery",
    spec: "old spec",
    summary: "Built",
    testStatus: "pass",
    reviewVerdict: "issues",
    reviewSeverity: null,
    costUsd: 4.5,
    deployUrl: "https://bakery.example",
    deployStale: true,
    hasBackend: true,
    providedSecrets: ["STRIPE_SECRET_KEY"],
  };

  it("shows the product as done, without a stale address", () => {
    const store = createBuildStore(fakeDeps());
    store.setState({ status: "error", error: "x", previewPid: 8, buildLog: [{ kind: "plan" }] });
    store.getState().openSaved(saved);
    expect(store.getState()).toMatchObject({
      status: "done",
      error: null,
      idea: "A bakery site",
      spec: "old spec",
      testStatus: "pass",
      regressionSignal: null,
      reviewResult: { verdict: "issues", summary: "" },
      costUsd: 4.5,
      currentProjectId: "p-1",
      buildClientId: "p-1",
      deployUrl: null,
      deployStatus: "idle",
      hasBackend: true,
      isAdmin: false,
      providedSecrets: ["STRIPE_SECRET_KEY"],
      buildLog: [],
    });
    expect(store.getState().reviewResult).not.toHaveProperty("severity");
    store.getState().openSaved({ ...saved, deployStale: false, reviewVerdict: undefined });
    expect(store.getState()).toMatchObject({ deployUrl: "https://bakery.example", deployStatus: "done", reviewResult: null });
  });

  it("tells a heal that failed on its own again, as it was told, and nothing for a product without one", () => {
    const store = createBuildStore(fakeDeps());
    const plan = { targets: [{ flow: "cart", message: "boom", count: 3 }], estimateUsd: 0.4, auto: true, signature: "cart\u241Fboom" };
    store.getState().openSaved({ ...saved, healFailure: { flow: "cart", error: "the sandbox could not be made: bwrap", by: "background", plan } });
    expect(store.getState().selfHealResult).toEqual({ flow: "cart", ok: false, publish: null, publishError: null, error: "the sandbox could not be made: bwrap", by: "background", plan });
    store.getState().openSaved({ ...saved, id: "p-2" });
    expect(store.getState().selfHealResult).toBeNull();
  });

  it("takes the newer files and the needed secrets while the product is still in hand", async () => {
    const deps = fakeDeps({
      readSpecFile: vi.fn(async () => "new spec"),
      readChangelogFile: vi.fn(async () => ""),
      parseFeatures: vi.fn(() => [{ name: "Menu", status: "done" as const }]),
      requiredSecretNames: vi.fn(async () => ["STRIPE_SECRET_KEY", "RESEND_API_KEY"]),
    });
    const store = createBuildStore(deps);
    store.getState().openSaved(saved);
    await vi.waitFor(() => expect(store.getState().requiredSecrets).toHaveLength(2));
    await vi.waitFor(() => expect(store.getState().spec).toBe("new spec"));
    expect(store.getState()).toMatchObject({ features: [{ name: "Menu", status: "done" }], changelog: null });
  });

  it("drops late file reads once another product is in hand", async () => {
    const pending: ((text: string) => void)[] = [];
    const deps = fakeDeps({
      readSpecFile: vi.fn(() => new Promise<string>((resolve) => pending.push(resolve))),
      readChangelogFile: vi.fn(async () => "log"),
    });
    const store = createBuildStore(deps);
    store.getState().openSaved(saved);
    store.getState().openSaved({ ...saved, id: "p-2", spec: "second" });
    pending[0]("late spec of p-1");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.getState()).toMatchObject({ currentProjectId: "p-2", spec: "second" });
  });
});

describe("the saved product's total cost", () => {
  it("follows every growth of the cost of the product in hand", () => {
    const deps = fakeDeps();
    const store = createBuildStore(deps);
    store.getState().openSaved({ id: "p-1", idea: "Bakery", projectDir: "/home/u/NirabProjects/bakery", costUsd: 4.5 });
    store.setState({ costUsd: 4.92 });
    expect(deps.updateProject).toHaveBeenCalledWith("p-1", { costUsd: 4.92 });
  });

  it.each<[string, (store: ReturnType<typeof createBuildStore>) => void]>([
    ["opening another product", (store) => store.getState().openSaved({ id: "p-2", idea: "Gym", projectDir: "/home/u/NirabProjects/gym", costUsd: 9 })],
    ["a reset", (store) => store.getState().reset()],
    ["a build that has no saved product yet", (store) => store.setState({ currentProjectId: null, costUsd: 12 })],
  ])("is left alone by %s", (_name, act) => {
    const deps = fakeDeps();
    const store = createBuildStore(deps);
    store.getState().openSaved({ id: "p-1", idea: "Bakery", projectDir: "/home/u/NirabProjects/bakery", costUsd: 4.5 });
    act(store);
    expect(deps.updateProject).not.toHaveBeenCalled();
  });
});

describe("secrets the founder entered", () => {
  it("are merged without repeats into the state and the saved product", () => {
    const deps = fakeDeps();
    const store = createBuildStore(deps);
    store.setState({ currentProjectId: "p-1", providedSecrets: ["A", "B"] });
    store.getState().markSecretsProvided(["B", "C", "C"]);
    expect(store.getState().providedSecrets).toEqual(["A", "B", "C"]);
    expect(deps.updateProject).toHaveBeenCalledWith("p-1", { providedSecrets: ["A", "B", "C"] });
  });

  it("are ignored without a product in hand or names", () => {
    const deps = fakeDeps();
    const store = createBuildStore(deps);
    store.getState().markSecretsProvided(["A"]);
    store.setState({ currentProjectId: "p-1" });
    store.getState().markSecretsProvided([]);
    expect(deps.updateProject).not.toHaveBeenCalled();
  });
});

import { beforeEach, describe, expect, it, vi } from "vitest";
import { buildDefaults, holdsGeneratedWork, type BuildState } from "../../pipeline/buildState";
import { createBuildStore, type BuildStoreHook, type IterateOptions, type PublishOptions, type PublishOutcome } from "../../pipeline/buildStore";
import { healResultOf, installHealActions, type HealActionDeps } from "./healActions";
import type { HealPlan } from "./policy";
import type { ProjectRecord } from "../../projects/projectsStore";

const plan: HealPlan = {
  targets: [{ flow: "checkout", message: "TypeError: total is undefined", count: 3 }],
  estimateUsd: 0.4,
  auto: true,
  signature: "checkout\u241FTypeError: total is undefined",
};

let store: BuildStoreHook;
let deps: { [K in keyof HealActionDeps]: ReturnType<typeof vi.fn> } & HealActionDeps;
let runs: { request: string; options: IterateOptions }[];
let publishes: PublishOptions[];
let world: {
  runEnds: Partial<BuildState>;
  publish: PublishOutcome;
  deployError: string | null;
  iterateOutcome: string;
  fails?: string;
  // Whether the run's agent started (a sandbox that could not be made starts none).
  agentRan: boolean;
};
// What the saved product holds, as the heal actions write it.
let records: Map<string, ProjectRecord>;

beforeEach(() => {
  store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  store.setState({ status: "done", projectDir: "/home/u/NirabProjects/shop", currentProjectId: "p1", hasBackend: true, testStatus: "pass" });
  runs = [];
  publishes = [];
  world = { runEnds: { status: "done", testStatus: "pass" }, publish: "published", deployError: null, iterateOutcome: "started", agentRan: true };
  records = new Map([["p1", { id: "p1", idea: "shop", projectDir: "/x", createdAt: 0, deployStale: true }]]);
  // A change run as the store sees it: it starts (naming the heal's flow), then ends as scripted.
  store.setState({
    iterate: async (request, _lang, options = {}) => {
      runs.push({ request, options });
      options.onOutcome?.(world.iterateOutcome);
      if (world.iterateOutcome !== "started") return;
      store.setState({ status: "building", selfHealFlow: options.healFlow ?? null });
      if (world.agentRan) options.onAgentRan?.();
      // A run whose failure its caller reports puts the page back and says why.
      if (world.fails !== undefined && options.onFailed) {
        options.onFailed(world.fails);
        return void store.setState({ status: "done" });
      }
      store.setState(world.runEnds);
    },
    publish: async (_slug, options) => {
      publishes.push(options ?? {});
      if (world.publish === "failed") store.setState({ deployStatus: "error", deployError: world.deployError });
      return world.publish;
    },
  });
  deps = {
    fetchHealth: vi.fn(async () => ({ deployed: true, health: "down" })),
    fetchMetrics: vi.fn(async () => ({ errors: [{ flow: "login", message: "Invalid token", count: 4, lastAt: "" }] })),
    notifySelfHeal: vi.fn(async () => {}),
    recordHealSuccess: vi.fn(),
    project: vi.fn((id: string) => records.get(id)),
    updateProject: vi.fn((id: string, patch: Partial<ProjectRecord>) => {
      const record = records.get(id);
      if (record) records.set(id, { ...record, ...patch });
    }),
    markHealsHandled: vi.fn(),
    sandboxAvailable: vi.fn(async () => true),
  } as never;
  installHealActions(store, deps);
});

describe("the end of a heal", () => {
  it.each<[string, boolean, PublishOutcome | null, { ok: boolean; publish: PublishOutcome | null; publishError: string | null }]>([
    ["published", true, "published", { ok: true, publish: "published", publishError: null }],
    ["gated", true, "gated", { ok: false, publish: "gated", publishError: null }],
    ["failed", true, "failed", { ok: false, publish: "failed", publishError: "deploy-timeout" }],
    ["skipped", true, "skipped", { ok: false, publish: "skipped", publishError: null }],
    ["a failed change run", false, null, { ok: false, publish: null, publishError: null }],
  ])("%s", (_name, changed, publish, expected) => {
    expect(healResultOf("checkout", changed, publish, "deploy-timeout")).toEqual({ flow: "checkout", ...expected });
  });
});

describe("a heal in the store", () => {
  it.each<[string, Partial<typeof world>, { ok: boolean; publish: PublishOutcome | null; published: number }]>([
    ["a fix that goes live", {}, { ok: true, publish: "published", published: 1 }],
    ["a fix stopped at the quality gate", { publish: "gated" }, { ok: false, publish: "gated", published: 1 }],
    ["a fix whose republish fails", { publish: "failed", deployError: "deploy-network" }, { ok: false, publish: "failed", published: 1 }],
    ["a change run that ends in an error", { runEnds: { status: "error", error: "x" } }, { ok: false, publish: null, published: 0 }],
    ["a change run whose tests fail", { runEnds: { status: "done", testStatus: "fail" } }, { ok: false, publish: null, published: 0 }],
    [
      "a change held for the founder (files that can run code changed)",
      { runEnds: { status: "done", testStatus: null, runnableHold: { files: ["package.json"], healFlow: "checkout" } } },
      { ok: false, publish: null, published: 0 },
    ],
  ])("%s", async (_name, patch, expected) => {
    Object.assign(world, patch);
    const publish = vi.spyOn(store.getState(), "publish");
    expect(await store.getState().healProd!(plan, "en")).toBe(true);
    expect(publish).toHaveBeenCalledTimes(expected.published);
    expect(store.getState().selfHealFlow).toBeNull();
    expect(store.getState().selfHealResult).toMatchObject({ flow: "checkout", ok: expected.ok, publish: expected.publish });
    if (expected.publish === "failed") expect(store.getState().selfHealResult?.publishError).toBe("deploy-network");
    expect(deps.notifySelfHeal).toHaveBeenCalledWith("checkout", expected.ok);
    expect(deps.recordHealSuccess).toHaveBeenCalledTimes(expected.ok ? 1 : 0);
    // Healed or not, the same errors are not healed automatically again.
    expect(deps.markHealsHandled).toHaveBeenCalledWith("p1", plan);
  });

  it("republishes a heal nobody asked for as it ran, and the founder's as the founder's", async () => {
    await store.getState().healProd!(plan, "en", { unattended: true });
    await store.getState().healProd!({ ...plan, targets: [{ ...plan.targets[0], message: "other" }] }, "en");
    expect(publishes).toEqual([{ unattended: true }, {}]);
  });

  it("starts a change run marked as a heal of the first target's flow", async () => {
    await store.getState().healProd!(plan, "en", { unattended: true });
    expect(runs).toHaveLength(1);
    expect(runs[0].request).toContain('"TypeError: total is undefined"');
    expect(runs[0].options).toMatchObject({ healFlow: "checkout", healKind: "autoheal", healSummary: { kind: "flow", text: "checkout" }, toolScope: "edit", unattended: true });
    // The founder's "Fix it" quotes the same visitors' text: file tools too, and held as the
    // background heal is, with the founder's network.
    await store.getState().healProd!({ ...plan, targets: [{ ...plan.targets[0], message: "other" }] }, "en");
    expect(runs[1].options).toMatchObject({ toolScope: "edit", unattended: false, held: true });
    expect(runs[0].options.held).toBe(true);
    // The policy judges what the product's users wrote, not the request's own fixed words.
    expect(runs[0].options.policyText).toBe("checkout: TypeError: total is undefined");
  });

  it.each<[string, () => void, HealPlan]>([
    ["other work running", () => store.setState({ deployStatus: "uploading" }), plan],
    ["no product", () => store.setState({ currentProjectId: null }), plan],
    ["a plan without targets", () => {}, { ...plan, targets: [] }],
  ])("does not start with %s", async (_name, arrange, given) => {
    arrange();
    expect(await store.getState().healProd!(given, "en")).toBe(false);
    expect(runs).toEqual([]);
    expect(deps.notifySelfHeal).not.toHaveBeenCalled();
  });

  it("leaves a product with store assets a change would delete to the founder when nobody asked", async () => {
    store.setState({ screenshotStatus: "ready", screenshotCount: 3 });
    expect(await store.getState().healProd!(plan, "en", { unattended: true })).toBe(false);
    expect(runs).toEqual([]);
    expect(await store.getState().healProd!(plan, "en")).toBe(true);
    expect(runs).toHaveLength(1);
  });

  it("marks a held heal's result and starts no other background heal until the founder goes on", async () => {
    world.runEnds = { status: "done", testStatus: null, runnableHold: { files: [".claude/settings.json"], healFlow: "checkout" } };
    await store.getState().healProd!(plan, "en", { unattended: true });
    expect(store.getState().selfHealResult).toEqual({ flow: "checkout", ok: false, publish: null, publishError: null, held: true });
    expect(await store.getState().healProd!({ ...plan, targets: [{ ...plan.targets[0], message: "other" }] }, "en", { unattended: true })).toBe(false);
    expect(runs).toHaveLength(1);
    // The founder's own heal goes on: its checks are the founder's to run.
    world.runEnds = { status: "done", testStatus: "pass", runnableHold: null };
    expect(await store.getState().healProd!(plan, "en")).toBe(true);
    expect(runs).toHaveLength(2);
  });

  it("starts no heal nobody asked for where no sandbox can be made, and the founder's as asked", async () => {
    deps.sandboxAvailable.mockResolvedValue(false);
    expect(await store.getState().healProd!(plan, "en", { unattended: true })).toBe(false);
    expect(runs).toEqual([]);
    expect(deps.markHealsHandled).not.toHaveBeenCalled();
    expect(deps.notifySelfHeal).not.toHaveBeenCalled();
    expect(store.getState().selfHealFlow).toBeNull();
    expect(await store.getState().healProd!(plan, "en")).toBe(true);
    expect(runs.map((run) => run.options.unattended)).toEqual([false]);
  });

  it("answers false, touching nothing, when the change run was refused", async () => {
    world.iterateOutcome = "aup-blocked";
    expect(await store.getState().healProd!(plan, "en")).toBe(false);
    expect(deps.markHealsHandled).not.toHaveBeenCalled();
    expect(deps.notifySelfHeal).not.toHaveBeenCalled();
  });
});

describe("a heal that fails on its own", () => {
  const cause = "bwrap: setting up uid map: Permission denied";

  it.each<[string, { unattended?: boolean }, "background" | "founder", boolean]>([
    ["the background check's, whose sandbox could not be made,", { unattended: true }, "background", false],
    ["the founder's own, whose sandbox could not be made,", {}, "founder", false],
    ["the background check's, whose agent failed,", { unattended: true }, "background", true],
    ["the founder's own, whose agent failed,", {}, "founder", true],
  ])("is %s result, with its cause and the plan to retry, published nowhere and kept with the product", async (_name, options, by, agentRan) => {
    world.fails = cause;
    world.agentRan = agentRan;
    expect(await store.getState().healProd!(plan, "en", options)).toBe(true);
    expect(publishes).toEqual([]);
    expect(store.getState()).toMatchObject({ status: "done", selfHealFlow: null });
    expect(store.getState().selfHealResult).toEqual({ flow: "checkout", ok: false, publish: null, publishError: null, error: cause, by, plan });
    expect(records.get("p1")?.healFailure).toEqual({ flow: "checkout", error: cause, by, plan });
    expect(deps.notifySelfHeal.mock.calls).toEqual([["checkout", false]]);
    // Only a heal whose agent ran has dealt with its errors: one that never started is tried again.
    expect(deps.markHealsHandled.mock.calls).toEqual(agentRan ? [["p1", plan]] : []);
  });

  it.each<[string, Partial<typeof world>, Record<string, unknown> | undefined]>([
    ["goes live", {}, undefined],
    ["ends with red tests", { runEnds: { status: "done", testStatus: "fail" } }, undefined],
    ["is held for the founder", { runEnds: { status: "done", testStatus: null, runnableHold: { files: ["package.json"], healFlow: "checkout" } } }, undefined],
    ["fails on its own again", { fails: "the agent could not reach the AI" }, { error: "the agent could not reach the AI", by: "founder" }],
  ])("keeps the saved failure until a heal of the product that %s ends otherwise", async (_name, patch, saved) => {
    world.fails = cause;
    world.agentRan = false;
    await store.getState().healProd!(plan, "en", { unattended: true });
    expect(records.get("p1")?.healFailure).toMatchObject({ error: cause, by: "background" });
    Object.assign(world, { fails: undefined, agentRan: true }, patch);
    await store.getState().healProd!(plan, "en");
    expect(records.get("p1")?.healFailure).toEqual(saved ? { flow: "checkout", plan, ...saved } : undefined);
  });

  it("names every flow of a plan of several in its result, each once", async () => {
    const several: HealPlan = {
      targets: [
        { flow: "cart", message: "boom", count: 9 },
        { flow: "checkout", message: "denied", count: 4 },
        { flow: "cart", message: "null total", count: 3 },
      ],
      estimateUsd: 1.2,
      auto: false,
      signature: "s",
    };
    await store.getState().healProd!(several, "en");
    expect(store.getState().selfHealResult).toEqual({ flow: "cart", ok: true, publish: "published", publishError: null, flows: ["cart", "checkout"] });
    world.fails = cause;
    await store.getState().healProd!(several, "en");
    expect(store.getState().selfHealResult).toMatchObject({ flow: "cart", error: cause, flows: ["cart", "checkout"] });
    // A plan of one flow keeps the result as it was.
    world.fails = undefined;
    await store.getState().healProd!(plan, "en");
    expect(store.getState().selfHealResult?.flows).toBeUndefined();
  });

  it("tells the service of a flow's failure once, however often the retry fails, and of the retry that works", async () => {
    world.fails = cause;
    await store.getState().healProd!(plan, "en", { unattended: true });
    await store.getState().healProd!(plan, "en");
    // A continued run of the heal that ended in an error.
    store.setState({ status: "error" });
    await store.getState().finishHeal!("checkout");
    expect(deps.notifySelfHeal.mock.calls).toEqual([["checkout", false]]);
    store.setState({ status: "done" });
    world.fails = undefined;
    await store.getState().healProd!(plan, "en");
    expect(publishes).toEqual([{}]);
    expect(store.getState().selfHealResult).toMatchObject({ ok: true, publish: "published" });
    expect(store.getState().selfHealResult?.error).toBeUndefined();
    // A later failure of the flow is news again.
    world.fails = cause;
    await store.getState().healProd!(plan, "en", { unattended: true });
    expect(deps.notifySelfHeal.mock.calls).toEqual([
      ["checkout", false],
      ["checkout", true],
      ["checkout", false],
    ]);
  });
});

describe("a problem report", () => {
  const report = async (text: string) => {
    const outcomes: string[] = [];
    await store.getState().reportBug!(text, "en", { onOutcome: (o) => outcomes.push(o) });
    return outcomes;
  };

  it("reaches the agent with the founder's words and the product's telemetry", async () => {
    expect(await report("  The checkout button does nothing  ")).toEqual(["started"]);
    const { request, options } = runs[0];
    expect(request).toContain('"""\nThe checkout button does nothing\n"""');
    expect(request).toContain("- App status: the live site is not responding.");
    expect(request).toContain('  - "login" 4×: "Invalid token"');
    expect(request).toContain("- Deploy status: the latest changes are not live yet.");
    expect(options).toMatchObject({ healFlow: "report", healKind: "report", healSummary: { kind: "report", text: "The checkout button does nothing" } });
    expect(store.getState().selfHealFlow).toBeNull();
    // Its own heading speaks of "diagnostic" context: the policy judges the founder's words and
    // the logged errors, never that.
    expect(options.policyText).toBe("The checkout button does nothing\nlogin: Invalid token");
  });

  // Logged errors are what visitors wrote: a run that quotes them gets the file tools only.
  // Held as a heal is, too, while the founder's network stays.
  it.each<[string, "edit" | "full", boolean | undefined, () => void]>([
    ["quoting the logged errors", "edit", true, () => {}],
    ["of the founder's words alone (nothing logged)", "full", undefined, () => deps.fetchMetrics.mockResolvedValueOnce({ errors: [] })],
    ["of the founder's words alone (no metrics)", "full", undefined, () => deps.fetchMetrics.mockRejectedValueOnce(new Error("Metrikler alınamadı (500)"))],
  ])("gives the agents of a report %s the tools of scope %s", async (_name, scope, held, arrange) => {
    arrange();
    await report("The checkout button does nothing");
    expect(runs[0].options.toolScope).toBe(scope);
    expect(runs[0].options.held).toBe(held);
    expect(runs[0].options.unattended).toBeUndefined();
  });

  it("tells an undeployed product as undetermined and a product without logged errors as such", async () => {
    deps.fetchHealth.mockResolvedValueOnce({ deployed: false, health: "healthy" });
    deps.fetchMetrics.mockRejectedValueOnce(new Error("Metrikler alınamadı (500)"));
    await report("Pictures look broken");
    expect(runs[0].request).toContain("- App status: undetermined.");
    expect(runs[0].request).toContain("- Nothing is logged in app_error_logs");
  });

  it.each<[string, () => void, string, string]>([
    ["a blank text", () => {}, "   ", "invalid"],
    ["other work running", () => store.setState({ status: "testing" }), "It is broken", "busy"],
  ])("is refused for %s", async (_name, arrange, text, outcome) => {
    arrange();
    expect(await report(text)).toEqual([outcome]);
    expect(runs).toEqual([]);
  });
});

describe("work a background heal would throw away", () => {
  it.each<[string, Partial<BuildState>, boolean]>([
    ["nothing generated", {}, false],
    // A change keeps the founder's papers (marked outdated): nothing of them is thrown away.
    ["a due-diligence report", { ddStatus: "ready", ddMarkdown: "# DD" }, false],
    ["a pricing plan", { pricingPlan: { tiers: [] } }, false],
    ["a store listing", { listingStatus: "ready", listingMarkdown: "## App name" }, true],
    ["store screenshots", { screenshotCount: 3 }, true],
    ["a store icon", { iconStatus: "ready" }, true],
    ["a document that failed", { bcStatus: "error" }, false],
  ])("%s: %s", (_name, patch, expected) => {
    expect(holdsGeneratedWork({ ...buildDefaults(), ...patch })).toBe(expected);
  });
});

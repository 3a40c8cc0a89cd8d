import { describe, expect, it, vi } from "vitest";

import { createBuildStore, type BuildStoreHook } from "../../pipeline/buildStore";
import type { SimPersona } from "../../prompts/simPrompt";
import { installFounderDocActions, type FounderDocDeps } from "../documents/founderActions";
import type { PricingPlan } from "../../prompts/pricing";
import { stopDocument } from "../documents/lateResult";
import { installSimActions, type SimDeps } from "./simActions";
import type { SimFinding, SimResult } from "../../prompts/simResult";

const plan: PricingPlan = { model: "subscription", currency: "usd", tiers: [{ name: "Pro", monthly: 9, yearly: null, blurb: "", recommended: true }], rationale: "" };

const resultOf = (persona: SimPersona, costUsd: number, findings = 2): SimResult => ({
  persona,
  findings: Array.from({ length: findings }, (_, i) => ({
    id: `f${i + 1}`,
    severity: i === 0 ? "red_flag" : "weak",
    area: "market",
    title: `T${i}`,
    detail: `D${i}`,
    whatAVCAsks: "",
    fixable: "manual",
  })),
  cruxes: ["c"],
  readinessNote: "",
  costUsd,
});

const findingOf = (fixable: SimFinding["fixable"]): SimFinding => ({
  id: "f1",
  severity: "red_flag",
  area: "pricing",
  title: "Prices are guesses",
  detail: "The plan has no source.",
  whatAVCAsks: "",
  fixable,
});

interface Setup {
  store: BuildStoreHook;
  runs: { persona: SimPersona; folder: string; businessCase: string; marketBrief: string | null }[];
  papers: string[];
}

// A store with the founder papers' actions over scripted runs that each cost 0.05 and the
// simulation over scripted lenses; `fail` names a lens whose run throws.
function setup({ fail, withPapers = true, simCost = 0.3, papers: paperDeps = {} }: { fail?: SimPersona; withPapers?: boolean; simCost?: number; papers?: Partial<FounderDocDeps> } = {}): Setup {
  const store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  const papers: string[] = [];
  const deps: FounderDocDeps = {
    runBusinessCase: async (folder, _lang, onCost) => {
      papers.push("business");
      onCost?.(0.05);
      return `BC of ${folder}`;
    },
    runPricing: async (_folder, _lang, onCost) => {
      papers.push("pricing");
      onCost?.(0.05);
      return plan;
    },
    runMarketBrief: async () => "MB",
    ...paperDeps,
  };
  installFounderDocActions(store, deps);
  // The dossier is already there, so the package needs only the business case.
  store.setState({ exportDueDiligence: async () => {} });
  const runs: Setup["runs"] = [];
  const simDeps: SimDeps = {
    runSimulation: async (materials, persona, folder) => {
      runs.push({ persona, folder, businessCase: materials.businessCase, marketBrief: materials.marketBrief });
      if (persona === fail) throw new Error("claude-stuck-loop");
      return resultOf(persona, simCost);
    },
    now: () => 1000 + runs.length,
  };
  installSimActions(store, simDeps);
  store.setState({ status: "done", projectDir: "/p/a", currentProjectId: "a", costUsd: 1, ddMarkdown: "# Dossier" });
  if (withPapers) store.setState({ founderPackageMarkdown: "# Package", bcMarkdown: "BC", bcStatus: "ready", pricingPlan: plan, pricingStatus: "ready" });
  return { store, runs, papers };
}

describe("one investor lens", () => {
  it("runs the chosen lens and books its result, cost and history entry in one go", async () => {
    const { store, runs } = setup();
    store.getState().setSimPersona?.("domain_expert");
    await store.getState().runInvestorSimulation?.("en");
    const s = store.getState();
    expect(runs).toEqual([{ persona: "domain_expert", folder: "/p/a", businessCase: "BC", marketBrief: null }]);
    expect(s.simStatus).toBe("ready");
    expect(s.simResult).toEqual(resultOf("domain_expert", 0.3));
    expect(s.costUsd).toBeCloseTo(1.3);
    expect(s.simLoopCostUsd).toBeCloseTo(0.3);
    expect(s.simHistory).toEqual([{ red_flag: 1, weak: 1, question: 0, cruxes: 1, persona: "domain_expert", at: 1001 }]);
  });

  it("makes the missing papers first and counts what they cost in the loop", async () => {
    const { store, runs, papers } = setup({ withPapers: false });
    await store.getState().runInvestorSimulation?.("en");
    const s = store.getState();
    // The package makes the business case; the pricing plan is made after it.
    expect(papers).toEqual(["business", "pricing"]);
    expect(runs[0].businessCase).toBe("BC of /p/a");
    expect(s.founderPackageStatus).toBe("ready");
    expect(s.simStatus).toBe("ready");
    expect(s.costUsd).toBeCloseTo(1.4);
    expect(s.simLoopCostUsd).toBeCloseTo(0.4);
  });

  it("makes the papers from before the product's latest change again, and marks its own result current", async () => {
    const { store, runs, papers } = setup();
    store.setState({ outdatedPapers: ["business", "founderPackage", "sim"], simStatus: "ready", simResult: resultOf("angel", 0.3) });
    await store.getState().runInvestorSimulation?.("en");
    // The package makes the business case again; the pricing plan is current and stays.
    expect(papers).toEqual(["business"]);
    expect(runs[0].businessCase).toBe("BC of /p/a");
    expect(store.getState()).toMatchObject({ simStatus: "ready", outdatedPapers: [] });
  });

  it.each([
    ["one lens", "runInvestorSimulation", 1],
    ["the panel", "runInvestorPanel", 4],
  ] as const)("gives %s no market brief made before the product's latest change, and the current one once it is made again", async (_name, action, lenses) => {
    const { store, runs } = setup();
    store.setState({ marketStatus: "ready", marketMarkdown: "## Old market brief", outdatedPapers: ["market"] });
    await store.getState()[action]?.("en");
    expect(runs.map((run) => run.marketBrief)).toEqual(Array(lenses).fill(null));
    await store.getState().generateMarketBrief?.("en");
    await store.getState()[action]?.("en");
    expect(runs.slice(lenses).map((run) => run.marketBrief)).toEqual(Array(lenses).fill("MB"));
  });

  it("ends in error without running when the papers cannot be made", async () => {
    const { store, runs } = setup({ withPapers: false, papers: { runPricing: async () => Promise.reject(new Error("Could not generate pricing.")) } });
    await store.getState().runInvestorSimulation?.("en");
    expect(runs).toEqual([]);
    expect(store.getState().simStatus).toBe("error");
    expect(store.getState().error).toBeTruthy();
  });

  it("does nothing without a product folder or while a run is going", async () => {
    const { store, runs } = setup();
    store.setState({ simStatus: "generating" });
    await store.getState().runInvestorSimulation?.("en");
    store.setState({ simStatus: "idle", projectDir: null });
    await store.getState().runInvestorSimulation?.("en");
    expect(runs).toEqual([]);
    expect(store.getState().simStatus).toBe("idle");
  });

  it("drops an answer that arrives after another product was opened", async () => {
    const { store } = setup();
    const run = store.getState().runInvestorSimulation?.("en");
    store.setState({ projectDir: "/p/b", currentProjectId: "b", simStatus: "idle", costUsd: 5, simLoopCostUsd: 0 });
    await run;
    expect(store.getState()).toMatchObject({ simStatus: "idle", simResult: null, costUsd: 5, simLoopCostUsd: 0, simHistory: [] });
  });

  it("ignores a lens that is not one of the four", () => {
    const { store } = setup();
    store.getState().setSimPersona?.("whale" as SimPersona);
    expect(store.getState().simPersona).toBe("seed_vc");
  });
});

describe("the four-lens panel", () => {
  it("runs the four lenses in order and keeps their results, costs and history", async () => {
    const { store, runs } = setup();
    const seen: number[] = [];
    const stop = store.subscribe((s) => seen.push(s.simPanelDone));
    await store.getState().runInvestorPanel?.("en");
    stop();
    const s = store.getState();
    expect(runs.map((run) => run.persona)).toEqual(["seed_vc", "angel", "domain_expert", "unit_economics"]);
    expect(s.simPanelStatus).toBe("ready");
    expect((s.simPanel as SimResult[]).map((r) => r.persona)).toEqual(["seed_vc", "angel", "domain_expert", "unit_economics"]);
    expect(s.simPanelDone).toBe(4);
    expect([...new Set(seen)]).toEqual([0, 1, 2, 3, 4]);
    expect(s.simHistory).toHaveLength(4);
    expect(s.costUsd).toBeCloseTo(2.2);
    expect(s.simLoopCostUsd).toBeCloseTo(1.2);
  });

  it("keeps only the ten newest history entries", async () => {
    const { store } = setup();
    const old = Array.from({ length: 7 }, (_, i) => ({ red_flag: 0, weak: 0, question: 0, cruxes: 0, persona: "angel", at: i }));
    store.setState({ simHistory: old });
    await store.getState().runInvestorPanel?.("en");
    const history = store.getState().simHistory as { at: number }[];
    expect(history).toHaveLength(10);
    expect(history[0].at).toBe(1);
    expect(history.slice(-4).map((entry) => entry.at)).toEqual([1001, 1002, 1003, 1004]);
  });

  it("drops the results of a failed panel but keeps what the finished lenses cost", async () => {
    const { store, runs } = setup({ fail: "domain_expert" });
    await store.getState().runInvestorPanel?.("en");
    const s = store.getState();
    expect(runs.map((run) => run.persona)).toEqual(["seed_vc", "angel", "domain_expert"]);
    expect(s.simPanelStatus).toBe("error");
    expect(s.simPanel).toBeNull();
    expect(s.simHistory).toHaveLength(2);
    expect(s.simLoopCostUsd).toBeCloseTo(0.6);
    expect(s.costUsd).toBeCloseTo(1.6);
  });
});

describe("fixing a finding", () => {
  it("regenerates the business case and then the package around it, counting their cost in the loop", async () => {
    const { store, papers } = setup();
    await store.getState().fixSimFinding?.(findingOf("regenerate_bc"), "en");
    const s = store.getState();
    expect(papers).toEqual(["business"]);
    expect(s.bcMarkdown).toBe("BC of /p/a");
    expect(s.founderPackageStatus).toBe("ready");
    expect(s.founderPackageMarkdown).toContain("BC of /p/a");
    expect(s.costUsd).toBeCloseTo(1.05);
    expect(s.simLoopCostUsd).toBeCloseTo(0.05);
  });

  it("regenerates the pricing plan", async () => {
    const { store, papers } = setup();
    store.setState({ pricingPlan: null, pricingStatus: "idle" });
    await store.getState().fixSimFinding?.(findingOf("regenerate_pricing"), "en");
    expect(papers).toEqual(["pricing"]);
    expect(store.getState().pricingPlan).toEqual(plan);
    expect(store.getState().simLoopCostUsd).toBeCloseTo(0.05);
  });

  it.each([
    ["en", "Address this investor concern — Prices are guesses: The plan has no source."],
    ["tr", "Yatırımcı endişesini gider — Prices are guesses: The plan has no source."],
  ] as const)("asks a change run for a product gap (%s) and counts what it cost", async (lang, request) => {
    const { store } = setup();
    const asked: string[] = [];
    store.setState({
      iterate: async (text, _lang, options) => {
        asked.push(text);
        options?.onOutcome?.("started");
        store.setState({ simResult: null, simStatus: "idle", costUsd: store.getState().costUsd + 0.8 });
      },
    });
    await store.getState().fixSimFinding?.(findingOf("product_iterate"), lang);
    expect(asked).toEqual([request]);
    expect(store.getState().simLoopCostUsd).toBeCloseTo(0.8);
  });

  it.each([
    ["a change run that was refused", "product_iterate"],
    ["a business case that failed", "regenerate_bc"],
  ] as const)("reports %s as a failure", async (_case, fixable) => {
    const { store } = setup({ papers: { runBusinessCase: async () => Promise.reject(new Error("Could not generate business case.")) } });
    store.setState({ iterate: async (_text, _lang, options) => options?.onOutcome?.("busy") });
    await expect(store.getState().fixSimFinding?.(findingOf(fixable), "en")).rejects.toThrow();
  });

  it("does nothing for a finding the founder must handle", async () => {
    const { store, papers } = setup();
    await store.getState().fixSimFinding?.(findingOf("manual"), "en");
    expect(papers).toEqual([]);
    expect(store.getState().simLoopCostUsd).toBe(0);
  });
});

// Like the agent runner: fails with the stop error once its signal is aborted.
const untilStopped = (signals: AbortSignal[], signal?: AbortSignal) =>
  new Promise<never>((_resolve, reject) => {
    if (signal) signals.push(signal);
    if (signal?.aborted) reject(new Error("claude-stopped"));
    signal?.addEventListener("abort", () => reject(new Error("claude-stopped")));
  });

describe("stopping a simulation", () => {
  it("stops the lens's run and goes back to idle without booking anything", async () => {
    const { store } = setup();
    const signals: AbortSignal[] = [];
    installSimActions(store, { runSimulation: (_m, _p, _d, _l, signal) => untilStopped(signals, signal), now: () => 1 });
    const run = store.getState().runInvestorSimulation?.("en");
    await vi.waitFor(() => expect(signals).toHaveLength(1));
    stopDocument(store, "simStatus");
    expect(store.getState().simStatus).toBe("idle");
    await run;
    expect(signals[0].aborted).toBe(true);
    expect(store.getState()).toMatchObject({ simStatus: "idle", simResult: null, simLoopCostUsd: 0, costUsd: 1, error: null });
  });

  it("stops the papers it was making as its materials with it", async () => {
    const signals: AbortSignal[] = [];
    const { store, runs } = setup({ withPapers: false, papers: { runBusinessCase: (_f, _l, _c, signal) => untilStopped(signals, signal) } });
    const run = store.getState().runInvestorSimulation?.("en");
    await vi.waitFor(() => expect(signals).toHaveLength(1));
    expect(store.getState().founderPackageStatus).toBe("generating");
    stopDocument(store, "simStatus");
    await run;
    expect(signals).toHaveLength(1);
    expect(signals[0].aborted).toBe(true);
    expect(runs).toEqual([]);
    expect(store.getState()).toMatchObject({ simStatus: "idle", founderPackageStatus: "idle", founderPackageMarkdown: null, error: null });
  });

  it("stops the four-lens panel between lenses", async () => {
    const { store } = setup();
    const signals: AbortSignal[] = [];
    installSimActions(store, { runSimulation: (_m, _p, _d, _l, signal) => untilStopped(signals, signal), now: () => 1 });
    const run = store.getState().runInvestorPanel?.("en");
    await vi.waitFor(() => expect(signals).toHaveLength(1));
    stopDocument(store, "simPanelStatus");
    await run;
    expect(signals).toHaveLength(1);
    expect(store.getState()).toMatchObject({ simPanelStatus: "idle", simPanel: null, simPanelDone: 0 });
  });
});

import { describe, expect, it, vi } from "vitest";

import { createBuildStore } from "../../pipeline/buildStore";
import { installDueDiligenceAction } from "./dueDiligenceAction";
import { installFounderDocActions, type FounderDocDeps } from "./founderActions";
import { stopDocument, useDocumentTimeouts } from "./lateResult";
import type { PricingPlan } from "../../prompts/pricing";

const plan: PricingPlan = { model: "subscription", currency: "usd", tiers: [{ name: "Pro", monthly: 9, yearly: 90, blurb: "", recommended: true }], rationale: "" };

// Runs that wait until the test lets them answer, one gate per call.
function gated() {
  const gates: ((value: unknown) => void)[] = [];
  const failures: ((error: Error) => void)[] = [];
  const wait = <T,>() =>
    new Promise<T>((resolve, reject) => {
      gates.push(resolve as (value: unknown) => void);
      failures.push(reject);
    });
  return { gates, failures, wait };
}

function setup(overrides: Partial<FounderDocDeps> = {}) {
  const deps: FounderDocDeps = {
    runBusinessCase: async (folder) => `BC of ${folder}`,
    runPricing: async () => plan,
    runMarketBrief: async (folder) => `MB of ${folder}`,
    ...overrides,
  };
  const store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  const actions = installFounderDocActions(store, deps);
  store.setState({ status: "done", projectDir: "/p/a" });
  return { store, actions };
}

describe("founder document runs", () => {
  it("stores each paper once its run answers", async () => {
    const { store, actions } = setup();
    await actions.generateBusinessCase("en");
    await actions.generatePricing("en");
    await actions.generateMarketBrief("en");
    expect(store.getState()).toMatchObject({
      bcStatus: "ready", bcMarkdown: "BC of /p/a", pricingStatus: "ready", pricingPlan: plan, marketStatus: "ready", marketMarkdown: "MB of /p/a",
    });
  });

  it("does nothing without a product folder", async () => {
    const { store, actions } = setup();
    store.setState({ projectDir: null });
    await actions.generateBusinessCase("en");
    expect(store.getState().bcStatus).toBe("idle");
  });

  it("ends a failed run in error with its message", async () => {
    const { store, actions } = setup({ runMarketBrief: async () => Promise.reject(new Error("Could not generate market brief.")) });
    await actions.generateMarketBrief("en");
    expect(store.getState().marketStatus).toBe("error");
    expect(store.getState().error).toBeTruthy();
  });

  it.each([
    ["an answer without a readable plan keeps its own reason", new Error("pricing-unreadable"), "pricing-unreadable"],
    ["a failed run leaves the paper's usual line", new Error("API Error: Overloaded"), null],
  ])("ends a pricing run in error: %s", async (_name, failure, reason) => {
    const { store, actions } = setup({ runPricing: async () => Promise.reject(failure) });
    await actions.generatePricing("en");
    expect(store.getState()).toMatchObject({ pricingStatus: "error", pricingError: reason });
  });

  it("forgets the pricing failure's reason once a run answers", async () => {
    let answer: () => Promise<PricingPlan> = async () => Promise.reject(new Error("pricing-unreadable"));
    const { store, actions } = setup({ runPricing: () => answer() });
    await actions.generatePricing("en");
    expect(store.getState().pricingError).toBe("pricing-unreadable");
    answer = async () => plan;
    await actions.generatePricing("en");
    expect(store.getState()).toMatchObject({ pricingStatus: "ready", pricingPlan: plan, pricingError: null });
  });

  it.each([
    ["another product was opened", (s: ReturnType<typeof setup>["store"]) => s.setState({ projectDir: "/p/b" })],
    ["a change run cleared the documents", (s: ReturnType<typeof setup>["store"]) => s.setState({ bcStatus: "idle", bcMarkdown: null })],
  ])("drops a late answer when %s", async (_name, between) => {
    const g = gated();
    const { store, actions } = setup({ runBusinessCase: () => g.wait<string>() });
    const run = actions.generateBusinessCase("en");
    between(store);
    g.gates[0]("BC of /p/a");
    await run;
    expect(store.getState().bcMarkdown).toBeNull();
  });

  it("drops the answer of a run from before the documents were cleared, keeping the new run's", async () => {
    const g = gated();
    const { store, actions } = setup({ runBusinessCase: () => g.wait<string>() });
    const before = actions.generateBusinessCase("en");
    store.setState({ bcStatus: "idle", bcMarkdown: null });
    const after = actions.generateBusinessCase("en");
    g.gates[0]("old");
    await before;
    expect(store.getState()).toMatchObject({ bcStatus: "generating", bcMarkdown: null });
    g.gates[1]("new");
    await after;
    expect(store.getState()).toMatchObject({ bcStatus: "ready", bcMarkdown: "new" });
  });

  it("lets the later of two runs of one paper win, and drops the earlier one's failure", async () => {
    const g = gated();
    const { store, actions } = setup({ runPricing: () => g.wait<PricingPlan>() });
    const first = actions.generatePricing("en");
    const second = actions.generatePricing("en");
    g.gates[1](plan);
    await second;
    g.failures[0](new Error("late"));
    await first;
    expect(store.getState()).toMatchObject({ pricingStatus: "ready", pricingPlan: plan });
  });
});

describe("what the papers cost", () => {
  const costing = (cost: number, fail = false) => async (_folder: string, _lang: string, onCost?: (usd: number) => void) => {
    onCost?.(cost);
    if (fail) throw new Error("Could not generate business case.");
    return "BC";
  };

  it.each([
    ["a paper that was made", false, 1.25],
    ["a failed run, which was paid for too", true, 1.25],
  ])("adds to the build's cost for %s", async (_case, fail, expected) => {
    const { store, actions } = setup({ runBusinessCase: costing(0.25, fail) });
    store.setState({ costUsd: 1 });
    await actions.generateBusinessCase("en");
    expect(store.getState().costUsd).toBeCloseTo(expected);
  });

  it("keeps each ready paper's own cost beside it", async () => {
    const { store, actions } = setup({ runBusinessCase: costing(0.42), runMarketBrief: async () => "MB" });
    await actions.generateBusinessCase("en");
    await actions.generateMarketBrief("en");
    expect(store.getState().workCostUsd).toEqual({ business: 0.42, market: 0 });
  });

  it("counts the business case the package makes", async () => {
    const { store, actions } = setup({ runBusinessCase: costing(0.4) });
    store.setState({ ddMarkdown: "# Dossier" });
    await actions.generateFounderPackage("en");
    expect(store.getState().costUsd).toBeCloseTo(0.4);
  });

  it("never adds one product's paper to another product's cost", async () => {
    const g = gated();
    let report: ((usd: number) => void) | undefined;
    const { store, actions } = setup({
      runPricing: (_folder, _lang, onCost) => {
        report = onCost;
        return g.wait<PricingPlan>();
      },
    });
    const run = actions.generatePricing("en");
    store.setState({ projectDir: "/p/b", costUsd: 3 });
    report?.(0.5);
    g.gates[0](plan);
    await run;
    expect(store.getState().costUsd).toBe(3);
  });
});

describe("founder package", () => {
  it("runs the missing business case, binds the parts and leaves out a model nobody made", async () => {
    const { store, actions } = setup();
    store.setState({ marketMarkdown: "MB" });
    await actions.generateFounderPackage("en");
    const text = store.getState().founderPackageMarkdown!;
    expect(store.getState()).toMatchObject({ founderPackageStatus: "ready", bcStatus: "ready", bcMarkdown: "BC of /p/a" });
    expect(text).toContain("BC of /p/a\n\n---\n\nMB\n");
    expect(text.split("\n")).toContain(
      "_No financial model was made. To add it, open the financial model and enter your own figures, then press “Regenerate” on this package._",
    );
  });

  it("tells in Turkish what adds a model nobody made", async () => {
    const { store, actions } = setup();
    await actions.generateFounderPackage("tr");
    expect(store.getState().founderPackageMarkdown!.split("\n")).toContain(
      "_Finansal model yapılmadı. Pakete eklemek için finansal modeli açıp kendi değerlerini gir, sonra bu pakette “Yeniden oluştur”a bas._",
    );
  });

  it("makes a part again that was made before the product's latest change", async () => {
    const { store, actions } = setup();
    let dossiers = 0;
    installDueDiligenceAction(store, { write: async () => ({ path: "/p/a/NIRAB-DUE-DILIGENCE.md", markdown: `# Dossier ${++dossiers}` }), now: () => 0 });
    store.setState({
      ddStatus: "ready",
      ddMarkdown: "# Old dossier",
      bcStatus: "ready",
      bcMarkdown: "Old BC",
      outdatedPapers: ["dd", "business"],
    });
    await actions.generateFounderPackage("en");
    const text = store.getState().founderPackageMarkdown!;
    expect(store.getState().bcMarkdown).toBe("BC of /p/a");
    expect(text).toContain("BC of /p/a");
    expect(text).toContain("# Dossier 1");
    expect(text).not.toContain("Old");
  });

  it.each<[string, "en" | "tr", string]>([
    ["en", "en", "_The market brief was made before the product's latest change, so it is left out. To add it, make the market brief again, then press “Regenerate” on this package._"],
    ["tr", "tr", "_Pazar özeti ürünün son değişikliğinden önce yapıldığı için pakete eklenmedi. Pakete eklemek için pazar özetini yeniden oluştur, sonra bu pakette “Yeniden oluştur”a bas._"],
  ])("leaves out a market brief made before the product's latest change and says so (%s)", async (_lang, lang, word) => {
    const runs = vi.fn(async () => "MB again");
    const { store, actions } = setup({ runMarketBrief: runs });
    store.setState({ marketStatus: "ready", marketMarkdown: "## Old market brief", ddMarkdown: "# Dossier", bcMarkdown: "BC", outdatedPapers: ["market"] });
    await actions.generateFounderPackage(lang);
    const state = store.getState();
    expect(state.founderPackageStatus).toBe("ready");
    expect(state.founderPackageMarkdown).not.toContain("Old market brief");
    expect(state.founderPackageMarkdown!.split("\n")).toContain(word);
    expect(state.founderPackageMarkdown).toContain("BC\n\n---\n\n# Dossier\n");
    // The brief itself stays what it was, outdated, for the founder to make again.
    expect(state).toMatchObject({ marketStatus: "ready", marketMarkdown: "## Old market brief" });
    expect(state.outdatedPapers).toEqual(["market"]);
    expect(runs).not.toHaveBeenCalled();
  });

  it("binds a market brief made again since the change", async () => {
    const { store, actions } = setup();
    store.setState({ marketStatus: "ready", marketMarkdown: "## Old market brief", ddMarkdown: "# Dossier", bcMarkdown: "BC", outdatedPapers: ["market"] });
    await actions.generateMarketBrief("en");
    await actions.generateFounderPackage("en");
    expect(store.getState().founderPackageMarkdown).toContain("BC\n\n---\n\nMB of /p/a\n\n---\n\n# Dossier\n");
    expect(store.getState().founderPackageMarkdown).not.toContain("left out");
  });

  it.each([
    ["the dossier", "dd", "ddStatus"],
    ["the business case", "business", "bcStatus"],
  ] as const)("ends in its error, binding nothing, when %s cannot be made again", async (_part, failing, statusField) => {
    const { store, actions } = setup({
      runBusinessCase: async () => (failing === "business" ? Promise.reject(new Error("API Error: Overloaded")) : "New BC"),
    });
    store.setState({
      ddStatus: "ready",
      ddMarkdown: "# Old dossier",
      bcStatus: "ready",
      bcMarkdown: "Old BC",
      founderPackageStatus: "ready",
      founderPackageMarkdown: "# Founder Package\n\nOld BC\n\n---\n\n# Old dossier\n",
      outdatedPapers: ["dd", "business", "founderPackage"],
    });
    installDueDiligenceAction(store, {
      write: async () => {
        if (failing === "dd") throw new Error("ENOSPC: no space left on device");
        return { path: "/p/a/NIRAB-DUE-DILIGENCE.md", markdown: "# New dossier" };
      },
      now: () => 0,
    });
    await actions.generateFounderPackage("en");
    const state = store.getState();
    expect(state).toMatchObject({
      founderPackageStatus: "error",
      error: "Could not generate package parts.",
      founderPackageMarkdown: "# Founder Package\n\nOld BC\n\n---\n\n# Old dossier\n",
      [statusField]: "error",
    });
    // The part that failed and the package keep their outdated marks; nothing was bound from them.
    expect(state.outdatedPapers).toContain(failing);
    expect(state.outdatedPapers).toContain("founderPackage");
    expect(state.workCostUsd.founderPackage).toBeUndefined();
  });

  it("says the parts failed in Turkish for a Turkish package", async () => {
    const { store, actions } = setup({ runBusinessCase: async () => Promise.reject(new Error("API Error: Overloaded")) });
    store.setState({ ddMarkdown: "# Dossier", bcStatus: "ready", bcMarkdown: "Old BC", outdatedPapers: ["business"] });
    await actions.generateFounderPackage("tr");
    expect(store.getState()).toMatchObject({ founderPackageStatus: "error", error: "Paket parçaları üretilemedi.", founderPackageMarkdown: null });
  });

  it("takes the financial model once the panel handed one over", async () => {
    const { store, actions } = setup();
    actions.setFinancialMarkdown("## Financial model (unit economics)");
    await actions.generateFounderPackage("en");
    expect(store.getState().founderPackageMarkdown).toContain("## Financial model (unit economics)");
    expect(store.getState().founderPackageMarkdown).not.toContain("No financial model was made");
  });

  it("fails when the dossier cannot be made", async () => {
    const { store, actions } = setup();
    store.setState({ exportDueDiligence: async () => {} });
    await actions.generateFounderPackage("tr");
    expect(store.getState().founderPackageStatus).toBe("error");
  });

  it("shows the business case it makes as generating and refuses a second paid run of it meanwhile", async () => {
    const g = gated();
    const { store, actions } = setup({ runBusinessCase: () => g.wait<string>() });
    store.setState({ ddMarkdown: "# Dossier" });
    const run = actions.generateFounderPackage("en");
    await Promise.resolve();
    expect(store.getState()).toMatchObject({ founderPackageStatus: "generating", bcStatus: "generating" });
    await actions.generateBusinessCase("en");
    expect(g.gates).toHaveLength(1);
    g.gates[0]("BC of /p/a");
    await run;
    expect(store.getState()).toMatchObject({ founderPackageStatus: "ready", bcStatus: "ready", bcMarkdown: "BC of /p/a" });
    // Once the package has it, the founder may write the paper anew.
    const again = actions.generateBusinessCase("en");
    expect(g.gates).toHaveLength(2);
    g.gates[1]("BC again");
    await again;
    expect(store.getState().bcMarkdown).toBe("BC again");
  });

  it("ends the business case it could not make in error, and itself with the parts message", async () => {
    const { store, actions } = setup({ runBusinessCase: async () => Promise.reject(new Error("Could not generate business case.")) });
    store.setState({ ddMarkdown: "# Dossier" });
    await actions.generateFounderPackage("en");
    expect(store.getState()).toMatchObject({ founderPackageStatus: "error", bcStatus: "error", bcMarkdown: null, error: "Could not generate package parts." });
  });

  it("refuses a second start and drops its result after another product was opened", async () => {
    const g = gated();
    const { store, actions } = setup({ runBusinessCase: () => g.wait<string>() });
    const run = actions.generateFounderPackage("en");
    await actions.generateFounderPackage("en");
    expect(g.gates).toHaveLength(1);
    store.setState({ projectDir: "/p/b" });
    g.gates[0]("BC of /p/a");
    await run;
    expect(store.getState().founderPackageMarkdown).toBeNull();
    expect(store.getState().bcMarkdown).toBeNull();
  });
});

// A run that, like the agent runner, fails with the stop error once its signal is aborted.
function stoppable() {
  const signals: AbortSignal[] = [];
  const run = (_folder: string, _lang: string, _onCost?: unknown, signal?: AbortSignal) =>
    new Promise<string>((_resolve, reject) => {
      if (signal) signals.push(signal);
      signal?.addEventListener("abort", () => reject(new Error("claude-stopped")));
    });
  return { signals, run };
}

describe("stopping a paper", () => {
  it("stops the paper's run and puts it back to idle at once; it can be made again", async () => {
    const agent = stoppable();
    const { store, actions } = setup({ runBusinessCase: agent.run });
    const run = actions.generateBusinessCase("en");
    expect(store.getState().bcStatus).toBe("generating");
    stopDocument(store, "bcStatus");
    expect(store.getState().bcStatus).toBe("idle");
    expect(agent.signals[0].aborted).toBe(true);
    await run;
    expect(store.getState()).toMatchObject({ bcStatus: "idle", bcMarkdown: null, error: null });

    const again = setup();
    await again.actions.generateBusinessCase("en");
    expect(again.store.getState()).toMatchObject({ bcStatus: "ready", bcMarkdown: "BC of /p/a" });
  });

  it("stops the business case and the dossier the package was making with it", async () => {
    const agent = stoppable();
    const { store, actions } = setup({ runBusinessCase: agent.run });
    let dossierSignal: AbortSignal | undefined;
    store.setState({ exportDueDiligence: async (_lang, options) => {
      dossierSignal = options?.within;
      store.setState({ ddMarkdown: "# Dossier" });
    } });
    const run = actions.generateFounderPackage("en");
    await vi.waitFor(() => expect(agent.signals).toHaveLength(1));
    stopDocument(store, "founderPackageStatus");
    await run;
    expect(dossierSignal?.aborted).toBe(true);
    expect(agent.signals[0].aborted).toBe(true);
    expect(store.getState()).toMatchObject({ founderPackageStatus: "idle", founderPackageMarkdown: null, bcMarkdown: null });
  });

  it("tells a paper whose run passed its time limit, until the next run of it starts", async () => {
    const g = gated();
    let fail = true;
    const { store, actions } = setup({
      runMarketBrief: () => (fail ? Promise.reject(new Error("claude-timeout")) : g.wait<string>()),
    });
    await actions.generateMarketBrief("en");
    expect(store.getState().marketStatus).toBe("error");
    expect(store.getState().error).toBe("The AI took too long to answer, so I stopped it. Try again; if it keeps happening, contact Support.");
    expect(useDocumentTimeouts.getState().marketStatus).toBe(true);
    fail = false;
    const again = actions.generateMarketBrief("en");
    expect(useDocumentTimeouts.getState().marketStatus).toBe(false);
    g.gates[0]("MB");
    await again;
    expect(store.getState()).toMatchObject({ marketStatus: "ready", marketMarkdown: "MB" });
  });
});

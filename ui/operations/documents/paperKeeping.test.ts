import { existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { createBuildStore, outdatePapers, paperMade, type BuildStoreHook } from "../../pipeline/buildStore";
import type { ProjectRecord } from "../../projects/projectsStore";
import * as node from "../../prompts/testing/nodeServices";
import type { PricingPlan } from "../../prompts/pricing";
import type { SimResult } from "../../prompts/simResult";
import { paperFileMaxBytes, type PaperFileDeps } from "./paperFiles";
import { installPaperKeeping, type PaperKeeping } from "./paperKeeping";

const plan: PricingPlan = { model: "subscription", currency: "eur", tiers: [{ name: "Café", monthly: 19.5, yearly: 195, blurb: "Every table", recommended: true }], rationale: "Estimates." };
const simResult: SimResult = {
  persona: "angel",
  findings: [{ id: "f1", severity: "weak", area: "market", title: "Thin market", detail: "Only one city.", whatAVCAsks: "Why here?", fixable: "manual" }],
  cruxes: ["Why now"],
  readinessNote: "Not yet.",
  costUsd: 0.31,
};

const deps: PaperFileDeps = { lstat: node.lstat, readTextFile: node.readTextFile, writeTextFile: node.writeTextFile, mkdir: node.mkdir };

let base: string;
let folder: string;
let record: ProjectRecord;
let store: BuildStoreHook;
let keeping: PaperKeeping;

beforeEach(() => {
  base = mkdtempSync(path.join(tmpdir(), "nirab-papers-"));
  folder = path.join(base, "kafe");
  mkdirSync(folder);
  record = { id: "kafe-1", idea: "A café order board", projectDir: folder, costUsd: 1 };
  store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  keeping = installPaperKeeping(store, deps);
});

afterEach(() => rmSync(base, { recursive: true, force: true }));

const file = (name: string) => readFileSync(path.join(folder, name), "utf8");

// Opens the saved product and waits until its papers were read back.
async function open(which: ProjectRecord = record) {
  store.getState().openSaved(which);
  await keeping.settled();
}

// What the founder's runs leave in the store: a paper made, ready, with its run's cost.
function makePapers() {
  store.setState({ bcStatus: "ready", bcMarkdown: "## Problem\n\nCafés lose orders.", workCostUsd: { business: 0.42 } });
  store.setState({ pricingStatus: "ready", pricingPlan: plan });
  store.setState({ marketStatus: "ready", marketMarkdown: "## Market\n\nGrowing (estimate)." });
  store.setState({ founderPackageStatus: "ready", founderPackageMarkdown: "# Founder Package\n" });
  store.setState({ simStatus: "ready", simResult, simHistory: [{ red_flag: 0, weak: 1, question: 0, cruxes: 1, persona: "angel", at: 5 }] });
}

describe("keeping the papers with their product", () => {
  it("writes each made paper under its fixed name and shows it again when the product is opened", async () => {
    await open();
    makePapers();
    await keeping.settled();
    expect(file("NIRAB-BUSINESS-CASE.md")).toBe("## Problem\n\nCafés lose orders.\n");
    expect(JSON.parse(file("NIRAB-PRICING.json"))).toEqual(plan);
    expect(file("NIRAB-MARKET-BRIEF.md")).toBe("## Market\n\nGrowing (estimate).\n");
    expect(file("NIRAB-FOUNDER-PACKAGE.md")).toBe("# Founder Package\n");
    expect(JSON.parse(file(".nirab/papers.json"))).toEqual({ version: 1, outdated: [], costUsd: { business: 0.42 } });

    store.getState().reset();
    expect(store.getState().bcStatus).toBe("idle");
    await open();
    expect(store.getState()).toMatchObject({
      bcStatus: "ready",
      bcMarkdown: "## Problem\n\nCafés lose orders.",
      pricingStatus: "ready",
      pricingPlan: plan,
      marketStatus: "ready",
      founderPackageStatus: "ready",
      founderPackageMarkdown: "# Founder Package",
      simStatus: "ready",
      simResult,
      simHistory: [{ red_flag: 0, weak: 1, question: 0, cruxes: 1, persona: "angel", at: 5 }],
      outdatedPapers: [],
      workCostUsd: { business: 0.42 },
    });
  });

  it("reads the dossier back from the file the dossier run wrote, with its path", async () => {
    writeFileSync(path.join(folder, "NIRAB-DUE-DILIGENCE.md"), "# Nirab — Product Dossier\n");
    await open();
    expect(store.getState()).toMatchObject({ ddStatus: "ready", ddMarkdown: "# Nirab — Product Dossier", ddPath: path.join(folder, "NIRAB-DUE-DILIGENCE.md") });
  });

  it("keeps a change's outdated mark in the folder, shows it on reopening, and takes it back for a paper made again", async () => {
    await open();
    makePapers();
    store.setState(outdatePapers(store.getState()));
    await keeping.settled();
    expect(JSON.parse(file(".nirab/papers.json")).outdated).toEqual(["business", "pricing", "market", "founderPackage", "sim"]);

    store.getState().reset();
    await open();
    expect(store.getState()).toMatchObject({ bcStatus: "ready", outdatedPapers: ["business", "pricing", "market", "founderPackage", "sim"] });

    // As the business case's run leaves it once it is made again.
    store.setState({ bcStatus: "ready", bcMarkdown: "## Problem\n\nNew.", workCostUsd: { business: 0.5 }, ...paperMade(store.getState(), "business") });
    await keeping.settled();
    expect(store.getState().outdatedPapers).toEqual(["pricing", "market", "founderPackage", "sim"]);
    expect(JSON.parse(file(".nirab/papers.json"))).toEqual({ version: 1, outdated: ["pricing", "market", "founderPackage", "sim"], costUsd: { business: 0.5 } });
    expect(file("NIRAB-BUSINESS-CASE.md")).toBe("## Problem\n\nNew.\n");
  });

  it("leaves the folder's marks alone when the same product is opened afresh", async () => {
    await open();
    makePapers();
    store.setState(outdatePapers(store.getState()));
    await keeping.settled();
    // "Back to your product" from a failed change opens the product in hand again.
    await open();
    expect(JSON.parse(file(".nirab/papers.json")).outdated).toHaveLength(5);
    expect(store.getState().outdatedPapers).toHaveLength(5);
  });

  it("applies nothing read for a product that is no longer in hand", async () => {
    writeFileSync(path.join(folder, "NIRAB-BUSINESS-CASE.md"), "## Problem\n");
    store.getState().openSaved(record);
    store.getState().openSaved({ id: "gym-1", idea: "A gym", projectDir: path.join(base, "gym") });
    await keeping.settled();
    expect(store.getState()).toMatchObject({ currentProjectId: "gym-1", bcStatus: "idle", bcMarkdown: null });
  });

  // What a change run's start does to the store (the papers it holds stay, outdated).
  const changeStarts = () =>
    store.setState({ ...outdatePapers(store.getState()), status: "building", phaseMode: "iterate", runLane: "iterate", buildStartedAt: Date.now() });

  it("marks papers read back after a change run started as outdated, in the store and in the folder", async () => {
    writeFileSync(path.join(folder, "NIRAB-BUSINESS-CASE.md"), "## Problem\n");
    writeFileSync(path.join(folder, "NIRAB-PRICING.json"), JSON.stringify(plan));
    mkdirSync(path.join(folder, ".nirab"));
    writeFileSync(path.join(folder, ".nirab/papers.json"), JSON.stringify({ version: 1, outdated: ["pricing"], costUsd: { business: 0.42 } }));
    store.getState().openSaved(record);
    changeStarts();
    await keeping.settled();
    expect(store.getState()).toMatchObject({ bcStatus: "ready", pricingStatus: "ready", outdatedPapers: ["business", "pricing"], workCostUsd: { business: 0.42 } });
    expect(JSON.parse(file(".nirab/papers.json"))).toEqual({ version: 1, outdated: ["business", "pricing"], costUsd: { business: 0.42 } });
  });

  it("marks papers read back after a change run that has already ended as outdated", async () => {
    writeFileSync(path.join(folder, "NIRAB-MARKET-BRIEF.md"), "## Market\n");
    store.getState().openSaved(record);
    changeStarts();
    store.setState({ status: "done" });
    await keeping.settled();
    expect(store.getState()).toMatchObject({ marketStatus: "ready", outdatedPapers: ["market"] });
  });

  it.each<[string, () => void]>([
    ["no change run at all", () => {}],
    ["a change that stopped before it began", () => store.setState({ status: "no-claude" })],
    ["a change run of another product", () => {
      store.getState().openSaved({ id: "gym-1", idea: "A gym", projectDir: path.join(base, "gym") });
      changeStarts();
      store.getState().openSaved(record);
    }],
  ])("leaves papers read back after %s as they were saved", async (_name, meanwhile) => {
    writeFileSync(path.join(folder, "NIRAB-BUSINESS-CASE.md"), "## Problem\n");
    store.getState().openSaved(record);
    meanwhile();
    await keeping.settled();
    expect(store.getState()).toMatchObject({ bcStatus: "ready", outdatedPapers: [] });
    expect(existsSync(path.join(folder, ".nirab/papers.json"))).toBe(false);
  });

  it("does not replace a paper the founder started making before the files were read", async () => {
    writeFileSync(path.join(folder, "NIRAB-MARKET-BRIEF.md"), "## Market (saved)\n");
    store.getState().openSaved(record);
    store.setState({ marketStatus: "generating" });
    await keeping.settled();
    expect(store.getState()).toMatchObject({ marketStatus: "generating", marketMarkdown: null });
  });
});

describe("a simulation run while the saved one is read", () => {
  const lens = (persona: SimResult["persona"]): SimResult => ({ ...simResult, persona });
  const panel = [lens("seed_vc"), lens("angel"), lens("domain_expert"), lens("unit_economics")];
  const entry = (persona: string, at: number) => ({ red_flag: 0, weak: 1, question: 0, cruxes: 1, persona, at });
  const newer: SimResult = { ...simResult, persona: "seed_vc", readinessNote: "Closer." };

  beforeEach(() => {
    writeFileSync(path.join(folder, "NIRAB-INVESTOR-SIMULATION.json"), JSON.stringify({ result: lens("angel"), panel, history: [entry("angel", 1), entry("seed_vc", 2)] }));
  });

  // As `runInvestorSimulation` leaves the store: its result, with its entry after the history.
  const lensDone = () => store.setState({ simStatus: "ready", simResult: newer, simHistory: [...store.getState().simHistory, entry("seed_vc", 3)] });
  const saved = () => JSON.parse(file("NIRAB-INVESTOR-SIMULATION.json"));

  it("keeps the saved panel and history when the lens started before the file was read", async () => {
    store.getState().openSaved(record);
    store.setState({ simStatus: "generating" });
    await keeping.settled();
    expect(store.getState()).toMatchObject({ simStatus: "generating", simPanelStatus: "ready", simPanel: panel });
    lensDone();
    await keeping.settled();
    expect(saved()).toEqual({ result: newer, panel, history: [entry("angel", 1), entry("seed_vc", 2), entry("seed_vc", 3)] });
  });

  it("keeps the saved panel and history when the lens ended while the file was being read", async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
    keeping = installPaperKeeping(store, {
      ...deps,
      readTextFile: async (name, options) => {
        if (name.endsWith("NIRAB-INVESTOR-SIMULATION.json")) await held;
        return deps.readTextFile(name, options);
      },
    });
    store.getState().openSaved(record);
    store.setState({ simStatus: "generating" });
    lensDone();
    release();
    await keeping.settled();
    expect(store.getState()).toMatchObject({ simResult: newer, simPanel: panel, simHistory: [entry("angel", 1), entry("seed_vc", 2), entry("seed_vc", 3)] });
    expect(saved()).toEqual({ result: newer, panel, history: [entry("angel", 1), entry("seed_vc", 2), entry("seed_vc", 3)] });
  });
});

describe("writing papers where the agent put links", () => {
  it("replaces a link at a paper's name with the paper and leaves what it points at alone", async () => {
    const other = path.join(base, "gym");
    mkdirSync(path.join(other, "src"), { recursive: true });
    writeFileSync(path.join(other, "src", "App.tsx"), "export default 1;\n");
    writeFileSync(path.join(base, "outside.txt"), "kept\n");
    symlinkSync(path.join(other, "src", "App.tsx"), path.join(folder, "NIRAB-BUSINESS-CASE.md"));
    symlinkSync(path.join(base, "outside.txt"), path.join(folder, "NIRAB-PRICING.json"));
    symlinkSync(path.join(base, "missing.txt"), path.join(folder, "NIRAB-INVESTOR-SIMULATION.json"));
    mkdirSync(path.join(folder, ".nirab"));
    symlinkSync(path.join(other, "src", "App.tsx"), path.join(folder, ".nirab", "papers.json"));
    await open();
    makePapers();
    await keeping.settled();
    for (const name of ["NIRAB-BUSINESS-CASE.md", "NIRAB-PRICING.json", "NIRAB-INVESTOR-SIMULATION.json", ".nirab/papers.json"])
      expect(lstatSync(path.join(folder, name)).isFile(), name).toBe(true);
    expect(file("NIRAB-BUSINESS-CASE.md")).toBe("## Problem\n\nCafés lose orders.\n");
    expect(JSON.parse(file("NIRAB-PRICING.json"))).toEqual(plan);
    expect(JSON.parse(file(".nirab/papers.json")).costUsd).toEqual({ business: 0.42 });
    expect(readFileSync(path.join(other, "src", "App.tsx"), "utf8")).toBe("export default 1;\n");
    expect(readFileSync(path.join(base, "outside.txt"), "utf8")).toBe("kept\n");
    expect(existsSync(path.join(base, "missing.txt"))).toBe(false);
  });

  it("writes no index through an application folder that is a link", async () => {
    const other = path.join(base, "gym");
    mkdirSync(other);
    symlinkSync(other, path.join(folder, ".nirab"));
    await open();
    makePapers();
    await keeping.settled();
    expect(existsSync(path.join(other, "papers.json"))).toBe(false);
    expect(file("NIRAB-BUSINESS-CASE.md")).toBe("## Problem\n\nCafés lose orders.\n");
  });
});

describe("reading papers the agent could have written", () => {
  it.each<[string, () => void, Record<string, unknown>]>([
    ["a link in place of a paper", () => symlinkSync("/etc/hostname", path.join(folder, "NIRAB-BUSINESS-CASE.md")), { bcStatus: "idle", bcMarkdown: null }],
    ["a file far larger than a paper", () => writeFileSync(path.join(folder, "NIRAB-MARKET-BRIEF.md"), "x".repeat(paperFileMaxBytes + 1)), { marketStatus: "idle" }],
    ["an empty paper", () => writeFileSync(path.join(folder, "NIRAB-FOUNDER-PACKAGE.md"), "  \n"), { founderPackageStatus: "idle" }],
    ["pricing that is not JSON", () => writeFileSync(path.join(folder, "NIRAB-PRICING.json"), "{ tiers: ["), { pricingStatus: "idle", pricingPlan: null }],
    ["pricing without a tier", () => writeFileSync(path.join(folder, "NIRAB-PRICING.json"), JSON.stringify({ ...plan, tiers: [] })), { pricingStatus: "idle" }],
    [
      "a simulation of an unknown investor",
      () => writeFileSync(path.join(folder, "NIRAB-INVESTOR-SIMULATION.json"), JSON.stringify({ result: { ...simResult, persona: "oracle" }, panel: null, history: [] })),
      { simStatus: "idle", simResult: null },
    ],
    [
      "an index naming papers and costs it cannot have",
      () => {
        writeFileSync(path.join(folder, "NIRAB-BUSINESS-CASE.md"), "## Problem\n");
        mkdirSync(path.join(folder, ".nirab"));
        writeFileSync(path.join(folder, ".nirab/papers.json"), JSON.stringify({ outdated: ["business", "rm -rf", 7], costUsd: { business: "9", market: -1, x: 2 } }));
      },
      { bcStatus: "ready", outdatedPapers: ["business"], workCostUsd: {} },
    ],
  ])("skips %s", async (_name, arrange, expected) => {
    arrange();
    await open();
    expect(store.getState()).toMatchObject(expected);
  });

  it("takes a pricing file's plan through the plan's own reader", async () => {
    writeFileSync(path.join(folder, "NIRAB-PRICING.json"), JSON.stringify({ ...plan, tiers: [{ name: "Café", monthly: 250000, recommended: "yes" }] }));
    await open();
    expect(store.getState().pricingPlan).toMatchObject({ tiers: [{ name: "Café", monthly: 100000, yearly: null, blurb: "", recommended: false }] });
  });
});

// The investor simulation in the real window, with the fake agent and the stand-in service with
// the founder network on: the four-lens panel as four read-only runs with their four lenses, its
// panel view, a single lens with its findings, a pricing fix that regenerates the pricing plan
// (and counts its cost in the loop), and an approved product fix that starts a change run whose
// request carries the finding.

import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startFakeService } from "../fakes/service/server.mjs";
import { makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, openFixtureProduct, openInvestorZone, shown, signIn } from "./workspace_support.mjs";

const token = "nrb_live_sim_5e3a";
const tab = "\t";

const lenses = [
  ["seed_vc", "YOUR LENS: Traction, \"why now\""],
  ["angel", "YOUR LENS: Founder-market fit"],
  ["domain_expert", "YOUR LENS: Whether the product really works"],
  ["unit_economics", "YOUR LENS: CAC/LTV"],
];

// The agent's answer: prose around the JSON, one finding of every kind of fix, one severity the
// application does not know.
const simAnswer = [
  "Here is my read of the package.",
  JSON.stringify({
    findings: [
      { id: "f1", severity: "red_flag", area: "pricing", title: "Prices have no basis", detail: "The plan's Café tier at 19.5 cites no café budget.", whatAVCAsks: "Who told you cafés pay 19.5?", fixable: "regenerate_pricing" },
      { id: "f2", severity: "weak", area: "product", title: "No order history", detail: "NIRAB-SPEC.md promises history; src has none.", whatAVCAsks: "Where do repeat orders show?", fixable: "product_iterate" },
      { id: "f3", severity: "critical", area: "team", title: "Solo founder", detail: "The package names one person.", whatAVCAsks: "", fixable: "manual" },
    ],
    cruxes: ["Do cafés pay monthly?"],
    readinessNote: "Do not go until the prices are grounded.",
  }),
].join("\n");

const pricingAnswer = JSON.stringify({
  model: "subscription",
  currency: "eur",
  tiers: [{ name: "Café", monthly: 12, yearly: 120, blurb: "Every table", recommended: true }],
  rationale: "Estimates to validate with cafés.",
});

const papers = {
  founderPackageStatus: "ready",
  founderPackageMarkdown: "# Founder Package\n\nTable ordering for cafés.",
  bcStatus: "ready",
  bcMarkdown: "## Problem\n\nCafés lose orders at busy tables.",
  pricingStatus: "ready",
  pricingPlan: { model: "subscription", currency: "eur", tiers: [{ name: "Café", monthly: 19.5, yearly: null, blurb: "", recommended: true }], rationale: "" },
};

describe("the investor simulation", () => {
  let app;
  let service;
  let agent;
  let profile;
  let folder;

  const state = () =>
    app.execute(
      `const s = window.__nirabTest.build.useBuildStore.getState();
       return { sim: s.simStatus, panel: s.simPanelStatus, loop: s.simLoopCostUsd, history: s.simHistory.length, result: s.simResult,
                pricing: s.pricingStatus, plan: s.pricingPlan, status: s.status, panelResults: s.simPanel };`,
    );
  const text = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);
  const shownNow = (selector) => app.execute(shown(selector));
  const simRuns = () => agent.runs().filter((run) => run.scenario === "sim");
  const argOf = (run, name) => run.args[run.args.indexOf(name) + 1];

  before(async () => {
    agent = fakeAgent();
    // The simulation and pricing routes go first: the simulation prompt quotes the founder's
    // papers, which must not steer the choice of scenario.
    const routes = readFileSync(path.join(agent.control, "routes"), "utf8");
    writeFileSync(
      path.join(agent.control, "routes"),
      [["sim", "YOUR LENS:"], ["pricing", "Produce a pricing recommendation as JSON only"]].map((route) => route.join(tab) + "\n").join("") + routes,
    );
    agent.answer("sim", simAnswer, 0.3);
    agent.answer("pricing", pricingAnswer, 0.1);
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: true } });
    profile = makeProfile("nirab-e2e-sim-");
    app = await launchWorkspace({ service, agent, profile, env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" } });
    await acceptPolicy(app);
    await signIn(app, token);
    folder = await openFixtureProduct(app, profile, {
      fixture: "live-shop",
      folderName: "Kafe Yatirim",
      record: {
        id: `sim-${Date.now().toString(36)}`,
        idea: "A café order board",
        testStatus: "pass",
        regressionSignal: "ok",
        reviewVerdict: "clean",
        reviewSummary: "",
        costUsd: 1,
      },
    });
    await app.run("window.__nirabTest.build.useBuildStore.setState(args[0]);", papers);
    await app.click('[data-tab="yours"]');
    await openInvestorZone(app);
    await waitFor(() => shownNow("[data-sim-zone]"), { what: "the simulation block" });
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    agent?.cleanup();
    profile?.cleanup?.();
  });

  it("runs the panel as four read-only runs, one per lens in order, and shows them as tabs", async () => {
    assert.equal(await text("[data-sim-cost]"), "≈ $0.30/run · loop: $0.00");
    await app.click('[data-action="sim-panel-run"]');
    await waitFor(async () => (await state()).panel === "ready", { timeout: 90000, what: "the panel to be ready" });
    const runs = simRuns();
    assert.equal(runs.length, 4);
    runs.forEach((run, index) => {
      assert.ok(run.stdin.includes(lenses[index][1]), `lens ${lenses[index][0]}`);
      assert.equal(run.cwd.trim(), folder);
      assert.equal(argOf(run, "--max-turns"), "15");
      assert.doesNotMatch(argOf(run, "--allowedTools"), /Write|Edit|Bash|Web/);
      assert.ok(run.stdin.includes("=== FOUNDER PACKAGE ===\n# Founder Package"));
      assert.ok(run.stdin.includes('=== PRICING PLAN (JSON) ===\n{"model":"subscription"'));
    });
    const s = await state();
    assert.equal(s.history, 4);
    assert.ok(Math.abs(s.loop - 1.2) < 1e-9, `loop ${s.loop}`);
    assert.deepEqual(
      s.panelResults.map((r) => [r.persona, r.findings.map((f) => f.severity)]),
      lenses.map(([persona]) => [persona, ["red_flag", "weak", "question"]]),
    );
    assert.equal(await text("[data-sim-panel-ready]"), "Panel ready — 4 lenses");
    assert.equal(await text("[data-sim-cost]"), "≈ $0.30/run · loop: $1.20");

    await app.click('[data-action="sim-panel-open"]');
    await waitFor(() => shownNow("[data-sim-panel-view]"), { what: "the panel view" });
    const tabs = await app.execute(`return [...document.querySelectorAll("[data-sim-panel-tab]")].map((t) => [t.textContent, t.getAttribute("aria-selected")]);`);
    assert.deepEqual(tabs, [
      ["Skeptical seed VC (3)", "true"],
      ["Angel investor (3)", "false"],
      ["Domain expert (3)", "false"],
      ["Unit-economics hawk (3)", "false"],
    ]);
    await app.click('[data-sim-panel-tab="domain_expert"]');
    assert.equal(await app.execute(`return document.querySelector("[data-sim-panel-lens]").dataset.simPanelLens;`), "domain_expert");
    assert.equal(await shownNow("[data-sim-panel-view] [data-action^='sim-fix-']"), false);
    await app.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await waitFor(async () => !(await shownNow("[data-sim-panel-view]")), { what: "the panel view to close" });
  });

  it("runs the chosen lens alone and shows its findings grouped, with the manual note for an unknown fix", async () => {
    await app.click('[data-sim-persona="unit_economics"]');
    await app.click('[data-action="sim-run"]');
    await waitFor(async () => (await state()).sim === "ready", { timeout: 60000, what: "the simulation to be ready" });
    const runs = simRuns();
    assert.equal(runs.length, 5);
    assert.ok(runs[4].stdin.includes(lenses[3][1]));
    assert.equal(await text("[data-sim-ready]"), "Simulation ready — 3 findings");
    await app.click('[data-action="sim-open"]');
    await waitFor(() => shownNow("[data-sim-viewer]"), { what: "the simulation viewer" });
    assert.equal(await text("[data-sim-lens]"), "Unit-economics hawk");
    assert.deepEqual(
      await app.execute(`return [...document.querySelectorAll("[data-sim-viewer] [data-sim-severity]")].map((g) => g.dataset.simSeverity);`),
      ["red_flag", "weak", "question"],
    );
    assert.ok(await shownNow('[data-sim-finding="f3"] [data-sim-fix="manual"]'));
    // The panel's lens of the same kind is the previous run: nothing changed.
    assert.equal(await text('[data-sim-progress-row="red_flag"]'), "Red flag1 → 1(0)");
  });

  it("fixes the pricing: the agent gets the pricing prompt and the loop counts its cost", async () => {
    const before = (await state()).loop;
    await app.click('[data-action="sim-fix-regenerate_pricing"]');
    await waitFor(() => shownNow('[data-sim-finding="f1"] [data-sim-fix="done"]'), { timeout: 60000, what: "the fix to be done" });
    const pricingRuns = agent.runs().filter((run) => run.scenario === "pricing");
    assert.equal(pricingRuns.length, 1);
    assert.equal(pricingRuns[0].cwd.trim(), folder);
    const s = await state();
    assert.equal(s.plan.tiers[0].monthly, 12);
    assert.ok(Math.abs(s.loop - before - 0.1) < 1e-9, `loop ${before} -> ${s.loop}`);
    assert.ok(await shownNow("[data-sim-applied]"));
    assert.equal(await text('[data-sim-finding="f1"] [data-sim-fix="done"]'), "Fixed ✓");
  });

  it("starts a change run carrying the finding once a product fix is approved, and then asks for a new simulation", async () => {
    await app.click('[data-action="sim-fix-product_iterate"]');
    assert.ok(await shownNow('[data-sim-fix="approve"]'));
    await app.click('[data-action="sim-fix-approve"]');
    await waitFor(() => agent.runs().some((run) => run.scenario === "change"), { timeout: 60000, what: "the change run" });
    const change = agent.runs().find((run) => run.scenario === "change");
    assert.ok(change.stdin.includes("Address this investor concern — No order history: NIRAB-SPEC.md promises history; src has none."));
    await waitFor(() => shownNow("[data-sim-viewer] [data-sim-stale]"), { what: "the stale message" });
    // The paid-for findings stay, marked as from before the change.
    assert.notEqual((await state()).result, null);
    assert.ok(await app.execute("return window.__nirabTest.build.useBuildStore.getState().outdatedPapers.includes('sim');"));
    assert.ok(await shownNow('[data-sim-viewer] [data-action="sim-rerun"]'));
    await waitFor(async () => ["done", "error"].includes((await state()).status), { timeout: 120000, what: "the change run to end" });
    // The loop keeps its total and its history across the change run.
    const s = await state();
    assert.equal(s.history, 5);
    assert.ok(s.loop >= 1.6 - 1e-9);
  });
});

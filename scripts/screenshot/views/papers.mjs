// What the founder sees of kept papers and costs, and the messages that must agree: the Yours
// tab's papers from before the latest change with their costs, the done view of a changed product
// (live with an older version, the preview stopped for the change, the run's cost and the total),
// the checkup beside a health card with production errors, the founder's own report running, and
// the browser sign-in waiting with its address.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, signIn, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot-papers";
const id = "shot-papers";
const hooks = "const build = window.__nirabTest.build; const store = build.useBuildStore;";
const minutesAgo = (n) => new Date(Date.now() - n * 60_000).toISOString();

const plan = {
  model: "subscription",
  currency: "eur",
  tiers: [{ name: "Café", monthly: 19, yearly: 190, blurb: "Every table", recommended: true }],
  rationale: "Estimates to validate with cafés.",
};

function withFakes() {
  return serviceAndAgent({
    token,
    prepare: (service) => {
      service.operations.setCheckup(id, { before: { verdict: "ok", fixable: false, findings: [{ code: "published", level: "ok" }, { code: "live_health", level: "ok" }] } });
      service.observe.set(id, {
        users: 212,
        newUsers7d: 19,
        tables: [{ name: "orders", count: 96 }],
        errors: [
          { flow: "checkout", message: "TypeError: Cannot read properties of undefined (reading 'total')", count: 5, lastAt: minutesAgo(12) },
          { flow: "", message: "fetch failed", count: 3, lastAt: minutesAgo(90) },
        ],
      });
      service.observe.health(id, { deployed: true, health: "healthy" });
    },
  });
}

// A published café product whose latest change is not live yet, opened once per launch.
async function openProduct(app, patch = {}) {
  await acceptPolicy(app);
  if (!(await app.execute(shown('[data-view="done"]')))) {
    await signIn(app, token);
    const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
    const folder = path.join(base, "cafe-papers");
    mkdirSync(path.join(folder, "src"), { recursive: true });
    writeFileSync(path.join(folder, "package.json"), '{ "name": "cafe-papers" }\n');
    await app.run(
      `${hooks}
       const record = { id: args[0], idea: "Table ordering for neighbourhood cafés", projectDir: args[1], createdAt: Date.now(), testStatus: "pass",
         regressionSignal: "ok", reviewVerdict: "clean", costUsd: 5.4, hasBackend: true, deployUrl: "https://cafe-papers.nirab.app", deployStale: true };
       build.useProjectsStore.getState().add(record);
       store.getState().openSaved(record);`,
      id,
      folder,
    );
    await waitForView(app, "done");
  }
  await app.run(`${hooks} store.setState(args[0]);`, patch);
}

const papers = {
  ddStatus: "ready",
  ddMarkdown: "# Nirab — Product Dossier",
  bcStatus: "ready",
  bcMarkdown: "## Problem\n\nCafés lose orders at busy tables.",
  pricingStatus: "ready",
  pricingPlan: plan,
  marketStatus: "ready",
  marketMarkdown: "## Market\n\nTable ordering grows (estimate).",
  outdatedPapers: ["business", "pricing"],
  workCostUsd: { dd: 0.04, business: 0.42, pricing: 0.2, market: 0.61 },
};

async function showTab(app, tab, selector) {
  await app.run("window.__nirabTest.screen.getState().set({ openPanel: null, selectedTab: args[0] });", tab);
  await waitFor(() => app.execute(shown(selector)), { what: `the ${tab} tab` });
}

export default [
  {
    name: "papers-outdated",
    launch: withFakes,
    reveal: "[data-documents]",
    prepare: async (app) => {
      await openProduct(app, papers);
      await showTab(app, "yours", '[data-documents] [data-document="business"]');
    },
  },
  {
    name: "papers-done-after-change",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app, { previewStoppedForChange: true, runCostUsd: 1.2 });
      await app.run("window.__nirabTest.screen.getState().set({ openPanel: null, selectedTab: 'product' });");
      await waitFor(() => app.execute(shown('[data-readiness] [data-check="live"][data-stale]')), { what: "the readiness card" });
    },
  },
  {
    name: "papers-checkup-errors",
    launch: withFakes,
    reveal: "[data-checkup-card]",
    prepare: async (app) => {
      await openProduct(app);
      await showTab(app, "status", "[data-checkup-card]");
      await waitFor(() => app.execute(shown("[data-checkup-verdict][data-product-errors]")), { what: "the checkup's verdict" });
      await waitFor(() => app.execute(shown('[data-observability="ready"]')), { what: "the health card" });
    },
  },
  {
    name: "papers-report-running",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      await app.run(
        `${hooks} store.setState({ status: "building", phaseMode: "iterate", runLane: "iterate", selfHealFlow: "report", buildStartedAt: Date.now() - 42_000,
           buildActivityKey: "read", previewStoppedForChange: true, selfHealSummary: { kind: "report", text: "Nothing happens when I press Order on the menu page." } });`,
      );
      await waitForView(app, "build-progress");
    },
  },
  {
    name: "papers-signin-waiting",
    prepare: async (app) => {
      await acceptPolicy(app);
      await app.run("window.__nirabTest.ui.getState().setAccountOpen(true);");
      await waitFor(() => app.execute(shown("[data-account-browser-connect]")), { what: "the account panel" });
      if (!(await app.execute(shown("[data-account-signin-waiting]")))) await app.click("[data-account-browser-connect]");
      await waitFor(() => app.execute(shown("[data-account-signin-waiting]")), { what: "the waiting sign-in" });
    },
  },
];

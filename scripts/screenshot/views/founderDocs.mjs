// The founder papers of the Yours tab: the pricing viewer with a three-tier plan and the
// financial model seeded from its recommended tier, on a product with payments.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, fakeAgent, shown, signIn, waitForView, workspaceEnv } from "../../../tests/e2e/workspace_support.mjs";
import { startFakeService } from "../../../tests/fakes/service/server.mjs";

const token = "tok-screenshot";
const plan = {
  model: "freemium",
  currency: "usd",
  tiers: [
    { name: "Corner", monthly: 0, yearly: null, blurb: "One menu and up to 30 orders a day.", recommended: false },
    { name: "Café", monthly: 19, yearly: 190, blurb: "Unlimited orders, table QR codes and the kitchen screen.", recommended: true },
    { name: "Chain", monthly: 49, yearly: 490, blurb: "Several branches with one shared menu and daily reports.", recommended: false },
  ],
  rationale:
    "Cafés already pay for small monthly tools, so a free start lowers the first step. The Café tier holds what a busy café needs. These prices are estimates to validate with real cafés.",
};

async function withFakes() {
  const service = await startFakeService({ token, config: { managedAi: true, ecosystem: true } });
  const agent = fakeAgent();
  return {
    settings: { serviceBaseUrl: service.url },
    env: workspaceEnv(agent),
    cleanup: async () => {
      await service.close();
      agent.cleanup();
    },
  };
}

async function openProduct(app) {
  await acceptPolicy(app);
  if (!(await app.execute(shown('[data-view="done"]')))) {
    await signIn(app, token);
    const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
    const folder = path.join(base, "cafe-orders");
    mkdirSync(path.join(folder, "src"), { recursive: true });
    writeFileSync(path.join(folder, "package.json"), '{ "name": "cafe-orders" }\n');
    await app.run(
      `const build = window.__nirabTest.build;
       const record = { id: "shot-docs", idea: "Table ordering for cafés", projectDir: args[0], createdAt: Date.now(), testStatus: "pass",
         reviewVerdict: "clean", costUsd: 1.2, hasPayments: true, deployUrl: "https://cafe-orders.nirab.app" };
       build.useProjectsStore.getState().add(record);
       build.useBuildStore.getState().openSaved(record);
       build.useBuildStore.setState({ pricingStatus: "ready", pricingPlan: args[1] });`,
      folder,
      plan,
    );
    await waitForView(app, "done");
    await app.click('[data-tab="yours"]');
  }
  await waitFor(() => app.execute(shown('[data-documents] [data-document="business"]')), { what: "the founder documents" });
}

// Each variant opens the panel again: the model writes its seed in the current language.
async function reopen(app, action, selector) {
  await app.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
  await waitFor(async () => !(await app.execute(shown("[role=dialog]"))), { what: "no open dialog" });
  await app.click(`[data-action="${action}"]`);
  await waitFor(() => app.execute(shown(selector)), { what: selector });
}

export default [
  {
    name: "founder-pricing",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      await reopen(app, "pricing-open", "[data-pricing-viewer]");
    },
  },
  {
    name: "founder-financial",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      await reopen(app, "financial-open", "[data-financial-panel]");
    },
  },
];

// The finished product's Status and Product tabs and the payments and service-keys panels, for a
// published café product with a backend, an admin panel and an edge function that reads keys.
// The checkup's verdict and every panel's answers come from the stand-in web service.

import { cpSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, productFixtures, shown, signIn, typeInto, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot-status";
const id = "shot-status";
const hooks = "const build = window.__nirabTest.build; const store = build.useBuildStore;";

const checkup = {
  verdict: "warn",
  fixable: true,
  findings: [
    { code: "published", level: "ok" },
    { code: "live_health", level: "ok" },
    { code: "backend_ready", level: "ok" },
    { code: "signup_confirm", level: "ok" },
    { code: "email_setup", level: "ok" },
    { code: "email_quota", level: "warn" },
    { code: "link_address", level: "unknown" },
  ],
};

const changelog = [
  "- First version: menu, table orders and the café's order screen",
  "- Guests get a confirmation once the café takes the order",
  "* Orders show the table number in large type",
  "- The menu groups drinks and food",
  "* Sold-out items are greyed out",
].join("\n");

const specBody =
  "# Café orders\n\nA small app for a café's orders.\n\n## Who it is for\n\nCafés with table service and their guests.\n\n## What people can do\n\n- Guests see the menu and order from their table\n- The café sees every order on one screen\n- Guests get a confirmation when the order is taken";
const features = { features: [{ name: "Menu", status: "done" }, { name: "Orders from the table", status: "done" }, { name: "Loyalty card", status: "planned" }] };

function withService() {
  return serviceAndAgent({
    token,
    prepare: (service, agent) => {
      service.operations.setCheckup(id, { before: checkup });
    },
  });
}

// The published product, opened once per launch.
async function openProduct(app) {
  await acceptPolicy(app);
  if (await app.execute(shown('[data-view="done"]'))) return;
  await signIn(app, token);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  const folder = path.join(base, "cafe-orders");
  cpSync(path.join(productFixtures, "cafe"), folder, { recursive: true });
  writeFileSync(path.join(folder, "NIRAB-SPEC.md"), `${specBody}\n\n\`\`\`json\n${JSON.stringify(features)}\n\`\`\`\n`);
  writeFileSync(path.join(folder, "NIRAB-CHANGELOG.md"), `${changelog}\n`);
  mkdirSync(path.join(folder, "supabase/functions/checkout"), { recursive: true });
  writeFileSync(path.join(folder, "supabase/functions/checkout/index.ts"), 'Deno.env.get("STRIPE_SECRET_KEY"); Deno.env.get("RESEND_API_KEY");\n');
  await app.run(
    `${hooks}
     const record = { id: args[0], idea: "An ordering app for neighbourhood cafés", projectDir: args[1], createdAt: Date.now(), testStatus: "pass",
       regressionSignal: "ok", reviewVerdict: "clean", hasBackend: true, isAdmin: true, deployUrl: "https://cafe-orders.nirab.app",
       providedSecrets: ["RESEND_API_KEY"] };
     build.useProjectsStore.getState().add(record);
     store.getState().openSaved(record);`,
    id,
    folder,
  );
  await waitForView(app, "done");
  await waitFor(() => app.execute(`${hooks} return store.getState().requiredSecrets.length === 2 && !!store.getState().changelog;`), { what: "the product's files" });
}

async function showTab(app, tab) {
  await app.run("window.__nirabTest.screen.getState().set({ openPanel: null, selectedTab: args[0] });", tab);
  await waitFor(() => app.execute(shown(`[data-panel="${tab}"]`)), { what: `the ${tab} tab` });
}

// A panel opened by name, as the Grow tab's controls open it, over the Product tab.
async function showPanel(app, name, selector) {
  await openProduct(app);
  await showTab(app, "product");
  await app.run("window.__nirabTest.screen.getState().set({ openPanel: args[0] });", name);
  await waitFor(() => app.execute(shown(selector)), { what: `the ${name} panel` });
}

export default [
  {
    name: "status-tab",
    launch: withService,
    reveal: '[data-panel="status"]',
    prepare: async (app) => {
      await openProduct(app);
      await showTab(app, "status");
      await waitFor(() => app.execute(shown('[data-finding="email_quota"]')), { what: "the checkup's findings" });
    },
  },
  {
    name: "product-tab",
    launch: withService,
    reveal: '[data-panel="product"]',
    prepare: async (app) => {
      await openProduct(app);
      await app.run("window.__nirabTest.screen.getState().set({ changelogOpen: true, specOpen: false, changeText: 'Make the menu photos larger' });");
      await showTab(app, "product");
    },
  },
  {
    name: "payments-panel",
    launch: withService,
    prepare: async (app) => {
      await showPanel(app, "payments", "[data-payments-panel]");
      await typeInto(app, "[data-stripe-secret]", "sk_test_51Cafe");
      await typeInto(app, "[data-amount]", "9,99");
    },
  },
  {
    name: "service-secrets-panel",
    launch: withService,
    prepare: async (app) => {
      await showPanel(app, "serviceSecrets", "[data-secrets-panel]");
    },
  },
];

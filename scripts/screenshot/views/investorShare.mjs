// The investor share dialog of a product whose founder package is ready: with no share yet, with
// shares of every state (active with the code, active public, expired, revoked), and right after
// a share was made, with its link. Reached through the founder package's own share button.

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { openProvenProduct } from "../../../tests/e2e/network_support.mjs";
import { acceptPolicy, shown, signIn, typeInto } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const clientId = "shot-share";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";
const packageMarkdown = "# Founder Package\n\n## Problem\n\nCafés lose orders at busy tables.";
const day = 86_400_000;

function grantsOfEveryState() {
  const at = (days) => new Date(Date.now() + days * day).toISOString();
  return [
    { id: "g1", slug: "share-seed-fund", investor_email: "ayse.kaya@seedfund.example", scope: "dd_code", expires_at: at(21), revoked_at: null, view_count: 7 },
    { id: "g2", slug: "share-public", investor_email: null, scope: "dd", expires_at: null, revoked_at: null, view_count: 12 },
    { id: "g3", slug: "share-angel", investor_email: "mert@angels.example", scope: "dd", expires_at: at(-3), revoked_at: null, view_count: 2 },
    { id: "g4", slug: "share-old", investor_email: "can.demir@ventures.example", scope: "dd_code", expires_at: at(40), revoked_at: at(-1), view_count: 5 },
  ];
}

const withFakes = (grants = []) => () =>
  serviceAndAgent({ token, ecosystem: true, prepare: (service) => service.network.grants.push(...grants) });

async function openShare(app, state) {
  if (!(await app.execute(shown("[data-investor-share]")))) {
    await acceptPolicy(app);
    await signIn(app, token);
    await openProvenProduct(app, { clientId, idea });
    await app.run(
      "window.__nirabTest.build.useBuildStore.setState({ founderPackageStatus: 'ready', founderPackageMarkdown: args[0] });",
      packageMarkdown,
    );
    await waitFor(() => app.execute(shown('[data-action="founderPackage-share"]')), { what: "the share button" });
    await app.click('[data-action="founderPackage-share"]');
  }
  await waitFor(() => app.execute(shown(`[data-investor-grants="${state}"]`)), { timeout: 20000, what: `the ${state} list` });
}

// The dialog scrolls on its own, below the form: bring what the view is about to its top.
async function reveal(app, selector) {
  await app.run(
    `document.querySelector(args[0]).scrollIntoView({ block: "start" });
     await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`,
    selector,
  );
}

async function createOne(app) {
  await typeInto(app, "[data-investor-email]", "ayse.kaya@seedfund.example");
  await app.click('[data-ttl="7"]');
  await app.click("[data-investor-code]");
  await app.click('[data-action="investor-create"]');
  await waitFor(() => app.execute(shown('[data-investor-share="created"]')), { timeout: 30000, what: "the created share" });
}

export default [
  {
    name: "investor-share-empty",
    launch: withFakes(),
    prepare: (app) => openShare(app, "empty"),
  },
  {
    name: "investor-share-list",
    launch: withFakes(grantsOfEveryState()),
    prepare: async (app) => {
      await openShare(app, "listed");
      await reveal(app, "[data-investor-grants]");
    },
  },
  {
    name: "investor-share-created",
    launch: withFakes(grantsOfEveryState().slice(2)),
    prepare: async (app) => {
      await openShare(app, "listed");
      if (!(await app.execute(shown('[data-investor-share="created"]')))) await createOne(app);
      await reveal(app, "[data-investor-link]");
    },
  },
];


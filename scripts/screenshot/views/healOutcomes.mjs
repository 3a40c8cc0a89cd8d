// Whose a heal is: a background heal whose sandbox could not start, told in the health panel of
// the Status tab (with its cause's details and the retry) while the product's page stays as the
// founder left it, and told again as the saved product opens after a reopen or a restart (the
// founder's own "Fix it" of two flows too, naming each); the founder's own "Fix it" held and named
// as theirs; and a held change's gates strip, as the run left it and as the saved product opens
// after a restart.

import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, signIn, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const idea = "A booking page for a small yoga studio with class schedules and a waiting list.";
const plan = {
  targets: [{ flow: "checkout", message: "TypeError: Cannot read properties of undefined (reading 'total')", count: 3 }],
  estimateUsd: 0.4,
  auto: true,
  signature: "checkout\u241FTypeError: Cannot read properties of undefined (reading 'total')",
};
const sandboxFailure = "the sandbox could not be made: bwrap: setting up uid map: Permission denied";

function withFakes(productId) {
  return () =>
    serviceAndAgent({
      token,
      prepare: (service) => {
        service.observe.set(productId, { users: 214, newUsers7d: 12, tables: [{ name: "bookings", count: 640 }], errors: [] });
        service.observe.health(productId, { deployed: true, health: "healthy" });
      },
    });
}

// The saved product opened as the product list opens it (and as it opens after a restart), then
// `after` set on the store as a run in this session left it.
async function openProduct(app, productId, saved, after = null) {
  await acceptPolicy(app);
  await signIn(app, token);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  await app.run(
    `const c = window.__nirabTest.changes;
     const record = { id: args[0], idea: args[1], projectDir: args[2], createdAt: Date.now(), hasBackend: true, costUsd: 2.1,
       deployUrl: "https://yoga-flow.nirab.app", ...args[3] };
     c.useProjectsStore.getState().add(record);
     c.useBuildStore.getState().openSaved(record);
     c.useBuildStore.setState({ summary: "Class bookings with a waiting list.", ...(args[4] ?? {}) });`,
    productId,
    idea,
    path.join(base, productId),
    saved,
    after,
  );
  await waitForView(app, "done");
}

// Both themes in both languages, at the default type size.
const variants = ["light", "dark"].flatMap((theme) => ["tr", "en"].map((locale) => ({ theme, locale, fontSize: "md" })));

const tested = { testStatus: "pass", regressionSignal: "ok", reviewVerdict: "clean", reviewSummary: "Looks solid.", deployStale: false };

const twoFlows = {
  targets: [
    { flow: "cart", message: "TypeError: Cannot read properties of undefined (reading 'lines')", count: 7 },
    { flow: "checkout", message: "RangeError: Invalid time value", count: 4 },
  ],
  estimateUsd: 0.8,
  auto: false,
  signature: "cart\u241FTypeError: Cannot read properties of undefined (reading 'lines')\u241Echeckout\u241FRangeError: Invalid time value",
};

// The saved product opened with nothing set on the store: its heal's failure is what it kept.
function reopenedFailure(productId, healFailure) {
  return async (app) => {
    if (await app.execute(shown('[data-heal-result="failed"]'))) return;
    await openProduct(app, productId, { ...tested, healFailure });
    await app.click('[data-tab="status"]');
    await waitFor(() => app.execute(shown('[data-heal-result="failed"] [data-action="heal-retry"]')), { what: "the heal's failure" });
  };
}

export default [
  {
    name: "heal-failed-reopened",
    // The background check's failed heal as the product opens again, after "← My products" or a
    // restart: told with its cause and its retry, the product still live.
    variants,
    launch: withFakes("shot-heal-reopened"),
    reveal: '[data-heal-result="failed"]',
    prepare: reopenedFailure("shot-heal-reopened", { flow: "checkout", error: sandboxFailure, by: "background", plan }),
  },
  {
    name: "heal-failed-reopened-two-flows",
    // The founder's own "Fix it" of errors in two flows, failed at its sandbox and opened again:
    // each flow named.
    variants,
    launch: withFakes("shot-heal-reopened-two"),
    reveal: '[data-heal-result="failed"]',
    prepare: reopenedFailure("shot-heal-reopened-two", { flow: "cart", error: sandboxFailure, by: "founder", plan: twoFlows }),
  },
  {
    name: "heal-failed-panel",
    // The health panel says the background check's fix could not start its sandbox, with the
    // cause's own line behind "Show details" and the retry.
    variants,
    launch: withFakes("shot-heal-failed"),
    reveal: '[data-heal-result="failed"]',
    prepare: async (app) => {
      if (!(await app.execute(shown('[data-heal-result="failed"]')))) {
        await openProduct(app, "shot-heal-failed", tested, {
          selfHealResult: { flow: "checkout", ok: false, publish: null, publishError: null, error: sandboxFailure, by: "background", plan },
        });
        await app.click('[data-tab="status"]');
        await waitFor(() => app.execute(shown('[data-heal-result="failed"] [data-action="heal-cause-details"]')), { what: "the heal's failure" });
      }
      if (!(await app.execute(shown("[data-heal-cause-detail]")))) await app.click('[data-action="heal-cause-details"]');
    },
  },
  {
    name: "heal-failed-page",
    // The same product's page, as the founder left it: no error view, tested, reviewed and live.
    variants,
    launch: withFakes("shot-heal-failed-page"),
    prepare: async (app) => {
      if (await app.execute(shown('[data-view="done"]'))) return;
      await openProduct(app, "shot-heal-failed-page", tested, {
        selfHealResult: { flow: "checkout", ok: false, publish: null, publishError: null, error: sandboxFailure, by: "background", plan },
      });
    },
  },
  {
    name: "held-fix-founder",
    // The founder's own "Fix it", held for a file that can run code: named as the founder's.
    variants,
    launch: withFakes("shot-held-fix-founder"),
    reveal: "[data-held-area]",
    prepare: async (app) => {
      if (await app.execute(shown("[data-held-area] [data-held-message]"))) return;
      await openProduct(app, "shot-held-fix-founder", {
        testStatus: null,
        deployStale: true,
        runnableHold: { files: ["package.json"], healFlow: "checkout", by: "founder", saved: {} },
      });
      await waitFor(() => app.execute(shown("[data-held-area] [data-held-message]")), { what: "the held fix" });
    },
  },
  {
    name: "held-gates-in-session",
    // A held change's gates as its run left them: Test and Review not run.
    variants,
    launch: withFakes("shot-held-gates"),
    reveal: "[data-gates]",
    prepare: async (app) => {
      if (await app.execute(shown("[data-gates] [data-gate-not-run]"))) return;
      const hold = { files: ["package.json"], healFlow: "checkout", by: "background", saved: {} };
      await openProduct(app, "shot-held-gates", tested, { testStatus: null, testDetail: null, regressionSignal: null, reviewResult: null, runnableHold: hold });
      await waitFor(() => app.execute(shown("[data-gates] [data-gate-not-run]")), { what: "the gates" });
    },
  },
  {
    name: "held-gates-restarted",
    // The same hold as the saved product opens after a restart: still not run, the maturity card
    // with no review counted.
    variants,
    launch: withFakes("shot-held-gates-restarted"),
    reveal: "[data-gates]",
    prepare: async (app) => {
      if (await app.execute(shown("[data-gates] [data-gate-not-run]"))) return;
      await openProduct(app, "shot-held-gates-restarted", {
        testStatus: null,
        deployStale: true,
        runnableHold: { files: ["package.json"], healFlow: "checkout", by: "background", saved: {} },
      });
      await waitFor(() => app.execute(shown("[data-gates] [data-gate-not-run]")), { what: "the gates" });
    },
  },
];

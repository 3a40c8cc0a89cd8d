// The product-health panel in the Status tab: health, tiles, records, problem flows and the offer
// to heal a broader problem (with the messages it would hand over), from the stand-in service.

import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, signIn, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const productId = "shot-observe";
const minutesAgo = (n) => new Date(Date.now() - n * 60_000).toISOString();

function withFakes() {
  return serviceAndAgent({
    token,
    prepare: (service, agent) => {
      service.observe.set(productId, {
        users: 1284,
        newUsers7d: 37,
        revenue: { currency: "eur", mrr: 1290, activeSubscribers: 43, churnRate: 0.031 },
        tables: [
          { name: "orders", count: 128 },
          { name: "profiles", count: 1284 },
          { name: "coupons", count: 0 },
        ],
        errors: [
          { flow: "checkout", message: "TypeError: Cannot read properties of undefined (reading 'total')", count: 9, lastAt: minutesAgo(5) },
          { flow: "checkout", message: "Payment form did not load within 10 s", count: 5, lastAt: minutesAgo(48) },
          { flow: "", message: "ResizeObserver loop limit exceeded", count: 2, lastAt: minutesAgo(180) },
        ],
      });
      service.observe.health(productId, { deployed: true, health: "healthy" });
    },
  });
}

export default [
  {
    name: "observe-panel",
    launch: withFakes,
    reveal: "[data-observability]",
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown("[data-observability]")))) {
        await signIn(app, token);
        const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
        await app.run(
          `const c = window.__nirabTest.changes;
           const record = { id: args[0], idea: "A booking page for a small yoga studio with class schedules and a waiting list.",
             projectDir: args[1], createdAt: Date.now(), testStatus: "pass", regressionSignal: "ok", reviewVerdict: "clean",
             hasBackend: true, deployUrl: "https://yoga-flow.nirab.app", costUsd: 2.1 };
           c.useProjectsStore.getState().add(record);
           c.useBuildStore.getState().openSaved(record);`,
          productId,
          path.join(base, "yoga-booking"),
        );
        await waitForView(app, "done");
        await app.click('[data-tab="status"]');
      }
      await waitFor(() => app.execute(shown('[data-observability="ready"] [data-heal-offer]')), { what: "the panel with its offer" });
    },
  },
  {
    name: "observe-panel-no-sandbox",
    // Without a sandbox the offer says, before "Fix it", that the agent reads the texts unprotected.
    launch: async () => {
      const fakes = await withFakes();
      return { ...fakes, settings: { ...fakes.settings, sandboxProgram: path.join(tmpdir(), "nirab-shot-no-such-bwrap") } };
    },
    reveal: "[data-heal-offer]",
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown("[data-observability]")))) {
        await signIn(app, token);
        const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
        await app.run(
          `const c = window.__nirabTest.changes;
           const record = { id: args[0], idea: "A booking page for a small yoga studio with class schedules and a waiting list.",
             projectDir: args[1], createdAt: Date.now(), testStatus: "pass", regressionSignal: "ok", reviewVerdict: "clean",
             hasBackend: true, deployUrl: "https://yoga-flow.nirab.app", costUsd: 2.1 };
           c.useProjectsStore.getState().add(record);
           c.useBuildStore.getState().openSaved(record);`,
          productId,
          path.join(base, "yoga-booking"),
        );
        await waitForView(app, "done");
        await app.click('[data-tab="status"]');
      }
      await waitFor(() => app.execute(shown('[data-observability="ready"] [data-heal-offer] [data-heal-unsandboxed]')), { what: "the offer without a sandbox" });
    },
  },
];

// The workspace: the home view with the projects list (signed in, the founder network on), the
// spec review with the balance, the build progress with its live log, the done view with the
// preview and publishing, and the setup and failure views. Each is reached through the fake
// coding agent and the stand-in web service, as a founder would reach it.

import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import {
  acceptPolicy,
  fakeAgent,
  result,
  shown,
  signIn,
  typeInto,
  waitForView,
  workspaceEnv,
} from "../../../tests/e2e/workspace_support.mjs";
import { startFakeService } from "../../../tests/fakes/service/server.mjs";
import { defaultVariants, fontSizes } from "../variants.mjs";

const token = "tok-screenshot";
const hooks = "const build = window.__nirabTest.build; const store = build.useBuildStore;";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";

const orderSummary = "Guests can browse the menu and order from their table; the café sees every order on one screen.";

// The café product saved with `fields` (its id, gates, summary ...) in the projects folder and
// opened as the product list opens it; `state` is set on the build store right after.
async function openCafe(app, fields, state) {
  const folder = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  await app.run(
    `${hooks}
     const record = { ...args[0], createdAt: Date.now() };
     build.useProjectsStore.getState().add(record);
     store.getState().openSaved(record);
     if (args[1]) store.setState(args[1]);`,
    { idea, projectDir: path.join(folder, "cafe-orders"), ...fields },
    state ?? null,
  );
}

async function withFakes({ agentOnPath = true } = {}) {
  const service = await startFakeService({ token, config: { managedAi: true, ecosystem: true } });
  service.state.balanceMicros = 1_450_000;
  const agent = fakeAgent();
  agent.spec();
  return {
    settings: { serviceBaseUrl: service.url },
    env: workspaceEnv(agent, { agentOnPath }),
    cleanup: async () => {
      await service.close();
      agent.cleanup();
    },
    agent,
  };
}

const day = 24 * 60 * 60 * 1000;
const savedProducts = (home) => [
  {
    id: "shot-live",
    idea: "A booking page for a small yoga studio with class schedules and a waiting list.",
    projectDir: path.join(home, "NirabProjects", "yoga-booking"),
    createdAt: Date.now() - 12 * day,
    testStatus: "pass",
    regressionSignal: "ok",
    reviewVerdict: "clean",
    deployUrl: "https://yoga-flow-3fa9c2d1e7.nirab.app",
    deployStale: true,
    costUsd: 2.31,
  },
  {
    id: "shot-draft",
    idea: "Recipe box for a family: everyone adds recipes, plans the week's meals and gets a shopping list.",
    projectDir: path.join(home, "NirabProjects", "recipe-box"),
    createdAt: Date.now() - 3 * day,
    testStatus: "fail",
    costUsd: 0.84,
  },
  {
    id: "shot-second",
    idea: "Lost & found board for a university campus.",
    projectDir: path.join(home, "NirabProjects", "lost-found"),
    createdAt: Date.now() - 30 * day,
    testStatus: "pass",
    regressionSignal: "hollow",
  },
];

async function seedProducts(app) {
  const home = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');").catch(() => null);
  const base = home ? path.dirname(home) : "/home/founder";
  await app.run(`${hooks} build.useProjectsStore.setState({ projects: args[0] });`, savedProducts(base));
}

async function atHome(app) {
  await acceptPolicy(app);
  await app.run(`${hooks} if (store.getState().status !== "idle") store.getState().reset();`);
  await waitForView(app, "home");
}

// The spec review of a spec the fake agent wrote, with the balance of the signed-in account.
async function inSpecReview(app) {
  await acceptPolicy(app);
  if (await app.execute(shown('[data-view="spec-review"] [data-balance]'))) return;
  await signIn(app, token);
  await atHome(app);
  await typeInto(app, "[data-idea]", idea);
  await app.click('[data-action="build"]');
  await waitForView(app, "spec-review", 60000);
  await waitFor(() => app.execute(shown("[data-balance]")), { what: "the balance" });
}

// From a fresh idea to the view that says the agent is not on this computer.
async function toNoClaude(app) {
  await atHome(app);
  await typeInto(app, "[data-idea]", idea);
  await app.click('[data-action="build"]');
  await waitForView(app, "no-claude", 30000);
}

export default [
  {
    name: "workspace-home",
    launch: () => withFakes(),
    variants: [
      ...defaultVariants,
      ...fontSizes.filter((size) => size !== "md" && size !== "3xl").map((fontSize) => ({ theme: fontSize.length > 2 ? "dark" : "light", locale: "en", fontSize })),
    ],
    prepare: async (app) => {
      await atHome(app);
      // Signed in to a service with the founder network on: the discover entry stands in the
      // frame's top row above the heading.
      if (!(await app.execute(shown('[data-action="discover-open"]')))) await signIn(app, token);
      await seedProducts(app);
      await typeInto(app, "[data-idea]", idea);
      if (!(await app.execute(shown('[data-action="references"][aria-expanded="true"]')))) await app.click('[data-action="references"]');
      if (!(await app.execute(shown("[data-capabilities]")))) await app.click('[data-action="capabilities"]');
    },
  },
  {
    name: "workspace-home-keygate",
    prepare: async (app) => {
      await atHome(app);
      // Signed in to a service that does not pay for the AI: an own key is needed first.
      await app.run("window.__nirabTest.account.useAuthStore.setState({ mode: 'nirab', nirabToken: 'tok', managedAi: false, authHydrated: true });");
      await waitFor(() => app.execute(shown("[data-key-gate]")), { what: "the key gate" });
    },
  },
  {
    name: "workspace-spec-review",
    launch: () => withFakes(),
    prepare: async (app) => {
      await inSpecReview(app);
    },
  },
  {
    name: "workspace-progress",
    launch: async () => {
      const fakes = await withFakes();
      fakes.agent.scenario("scaffold", [
        ["system"],
        ["text", "Reading the spec and laying out the app. [NIRAB-STEP 1]"],
        ["write", "package.json", '{"name":"cafe-orders","private":true}'],
        ["write", "src/App.tsx", "export default function App() { return null; }"],
        ["write", "src/menu/Menu.tsx", "export function Menu() { return null; }"],
        ["bash", "npm install"],
        ["text", "The menu is in place; now the orders. [NIRAB-STEP 2]"],
        ["edit", "src/App.tsx", "return null", "return 'menu'"],
        ["write", "src/orders/OrderForm.tsx", "export function OrderForm() { return null; }"],
        ["bash", "npm run build"],
        ["sleep", "900"],
        result(1),
      ]);
      return fakes;
    },
    variants: [...defaultVariants, { theme: "light", locale: "en", fontSize: "xs" }],
    prepare: async (app) => {
      if (!(await app.execute(shown('[data-view="build-progress"]')))) {
        await inSpecReview(app);
        await app.click('[data-action="confirm-build"]');
        await waitForView(app, "build-progress", 60000);
        await waitFor(() => app.execute("return window.__nirabTest.build.useBuildStore.getState().buildLog.length >= 6;"), {
          timeout: 30000,
          what: "the live log",
        });
      }
      if (!(await app.execute(shown("[data-build-log]")))) await app.click('[data-action="details"]');
    },
  },
  {
    name: "workspace-done",
    launch: () => withFakes(),
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown('[data-view="done"]')))) {
        await signIn(app, token);
        await seedProducts(app);
        await openCafe(app, {
          id: "shot-done", testStatus: "pass", regressionSignal: "ok", reviewVerdict: "clean", costUsd: 1.9, hasBackend: true,
          summary: "Guests can browse the menu, order from their table and get a confirmation; the café sees every order live on one screen.",
        });
        await waitForView(app, "done");
      }
    },
  },
  {
    // A build whose tests stayed red: the test gate not passed, and the failing test's own line.
    name: "workspace-done-tests-failed",
    launch: () => withFakes(),
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown('[data-view="done"] [data-failing-line]')))) {
        await openCafe(
          app,
          { id: "shot-red", testStatus: "fail", reviewVerdict: "clean", costUsd: 2.4, summary: orderSummary },
          {
            testDetail: [
              " ❯ src/orders/cart.test.ts (4 tests | 1 failed) 14ms",
              "   × cart > adds up the totals of a table with two guests 6ms",
              "     → expected 30.5 to be 31.5 // Object.is equality",
              " Test Files  1 failed | 3 passed (4)",
              "      Tests  1 failed | 11 passed (12)",
            ].join("\n"),
          },
        );
        await waitFor(() => app.execute(shown('[data-view="done"] [data-failing-line]')), { what: "the failing line" });
      }
    },
  },
  {
    // A change whose review could not run: the page says so, and the review gate is not passed.
    name: "workspace-done-review-failed",
    launch: () => withFakes(),
    reveal: "[data-results-line]",
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown('[data-view="done"] [data-review-line="failed"]')))) {
        await openCafe(app, { id: "shot-unreviewed", testStatus: "pass", regressionSignal: "ok", reviewVerdict: "failed", costUsd: 2.4, summary: orderSummary });
        await waitFor(() => app.execute(shown('[data-view="done"] [data-review-line="failed"]')), { what: "the review line" });
      }
    },
  },
  ...[
    // A review that ran but whose answer could not be read: the result line and the gates say so.
    ["workspace-done-review-unread", "[data-results-line]"],
    ["workspace-done-review-unread-gates", "[data-gates]"],
  ].map(([name, reveal]) => ({
    name,
    launch: () => withFakes(),
    reveal,
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown('[data-view="done"] [data-review-line="unknown"]')))) {
        await openCafe(app, {
          id: "shot-unread", testStatus: "pass", regressionSignal: "ok", reviewVerdict: "unknown", costUsd: 2.4, summary: orderSummary,
          reviewSummary: "I looked through the order flow and the board; nothing stood out.",
        });
        await waitFor(() => app.execute(shown('[data-view="done"] [data-review-line="unknown"]')), { what: "the review line" });
      }
    },
  })),
  {
    name: "workspace-error",
    prepare: async (app) => {
      await acceptPolicy(app);
      await app.run(`${hooks} store.setState({ status: "error", error: "Failed to fetch", projectDir: null });`);
      await waitForView(app, "error");
    },
  },
  {
    // "Test connection" after a failed first build, with the service reachable: the answer names
    // the view's own button that goes on.
    name: "workspace-error-connection",
    launch: () => withFakes(),
    prepare: async (app) => {
      await acceptPolicy(app);
      if (!(await app.execute(shown('[data-connection="ok"]')))) {
        const folder = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
        await app.run(`${hooks} store.setState({ status: "error", error: "Failed to fetch", projectDir: args[0], spec: "# Café orders", phaseMode: "build" });`, path.join(folder, "cafe-orders"));
        await waitForView(app, "error");
        await app.click('[data-action="testConnection"]');
        await waitFor(() => app.execute(shown('[data-connection="ok"]')), { timeout: 20000, what: "the connection test's answer" });
      }
    },
  },
  {
    name: "workspace-no-claude",
    launch: () => withFakes({ agentOnPath: false }),
    prepare: (app) => toNoClaude(app),
  },
  {
    // "Try again" with the agent still missing says so.
    name: "workspace-no-claude-again",
    launch: () => withFakes({ agentOnPath: false }),
    prepare: async (app) => {
      await toNoClaude(app);
      await app.click('[data-action="agent-retry"]');
      await waitFor(() => app.execute(shown("[data-agent-still-missing]")), { timeout: 30000, what: "the word that the agent is still missing" });
    },
  },
];


// The account area: the usage-policy gate, the account panel signed out (a first-time founder's,
// whose coding agent is signed in nowhere, and one whose agent is signed in itself) and signed in
// (with the balance from the stand-in web service), the sync indicator with its explanation, and
// the support dialog.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { startFakeService } from "../../../tests/fakes/service/server.mjs";

const token = "tok-screenshot";

async function withService({ balanceMicros = 42_500_000, failSync = false } = {}) {
  const service = await startFakeService({ token, config: { managedAi: true, ecosystem: true } });
  service.state.balanceMicros = balanceMicros;
  if (failSync) service.route("POST", "/api/projects/sync", () => ({ status: 503, json: { error: "maintenance" } }));
  return {
    settings: {
      serviceBaseUrl: service.url,
    },
    cleanup: () => service.close(),
  };
}

// The agent's configuration folder: the home folder's, which a fresh profile leaves empty, or one
// holding the credentials file the agent writes when it is signed in itself.
function agentFolder({ signedIn }) {
  if (!signedIn) return { env: { CLAUDE_CONFIG_DIR: "" } };
  const folder = mkdtempSync(path.join(tmpdir(), "nirab-screenshot-agent-"));
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, ".credentials.json"), JSON.stringify({ claudeAiOauth: { accessToken: "sk-ant-oat01-screenshotAccess0123456789" } }));
  return { env: { CLAUDE_CONFIG_DIR: folder }, cleanup: () => rmSync(folder, { recursive: true, force: true }) };
}

const shown = (selector) => `return !!document.querySelector(${JSON.stringify(selector)});`;

async function accept(app) {
  await app.run("window.__nirabTest.account.usePolicyStore.getState().accept();");
  await waitFor(() => app.execute(shown("[data-account-toggle]")), { what: "the workspace overlays" });
}

async function signIn(app) {
  if (await app.execute(shown("[data-account-signed-in]"))) return;
  const stored = await app.invoke("nirab_token_set", { token });
  if (!stored.ok) throw new Error(`token not stored: ${JSON.stringify(stored)}`);
  await app.run("await window.__nirabTest.account.hydrateCredentials();");
}

// The interface asks for one sync 1.5 s after the window comes up and then only when the
// projects list changes. A sign-in that lands after that first sync (a slow start, a loaded
// machine, a driver slow to answer) would leave nothing ever sent, and the indicator idle for
// good: the view asks for its own sync the way the list does, by writing it again.
async function askForSync(app) {
  await app.run(
    `const projects = window.__nirabTest.account.useProjectsStore;
     projects.setState({ projects: [...projects.getState().projects] });`,
  );
}

async function openPanel(app) {
  await app.run("window.__nirabTest.ui.getState().setAccountOpen(true);");
  await waitFor(() => app.execute(shown("[data-account-body]")), { what: "the account panel" });
}

export default [
  {
    name: "policy-gate",
    prepare: (app) => waitFor(() => app.execute(shown("[data-policy-gate]")), { what: "the gate" }),
  },
  {
    name: "account-signed-out",
    launch: async () => agentFolder({ signedIn: false }),
    prepare: async (app) => {
      await accept(app);
      await openPanel(app);
    },
  },
  {
    name: "account-agent-login",
    launch: async () => agentFolder({ signedIn: true }),
    prepare: async (app) => {
      await accept(app);
      await openPanel(app);
      await waitFor(() => app.execute(shown("[data-account-agent-login]")), { what: "the note on the agent's own login" });
    },
  },
  {
    name: "account-signed-in",
    launch: () => withService(),
    prepare: async (app) => {
      await accept(app);
      await signIn(app);
      await openPanel(app);
      await waitFor(() => app.execute(shown("[data-account-balance]:not([aria-busy])")), { what: "the balance" });
    },
  },
  {
    name: "sync-pending",
    launch: () => withService({ balanceMicros: 3_200_000, failSync: true }),
    prepare: async (app) => {
      await accept(app);
      if (!(await app.execute(shown("[data-sync-indicator]")))) {
        await signIn(app);
        await askForSync(app);
      }
      await waitFor(() => app.execute(shown('[data-sync-indicator="error"]')), { what: "the pending sync", timeout: 15000 });
      if (!(await app.execute(shown('[data-sync-indicator] [role="dialog"]')))) await app.click('[data-sync-indicator] button[aria-expanded]');
    },
  },
  {
    name: "support-dialog",
    prepare: async (app) => {
      await accept(app);
      await app.run("window.__nirabTest.ui.getState().openSupport();");
      await waitFor(() => app.execute(shown("[data-support-dialog]")), { what: "the support dialog" });
    },
  },
];

// What the workspace suites and the workspace screenshots share: the fake coding agent with the
// routes that tell a build's runs apart, the launch with the fakes on PATH, and small page helpers
// that act through the workspace's own controls.

import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { isAlive, launchApp, outerPid, repoRoot, waitFor } from "./harness.mjs";

export const fakesDir = path.join(repoRoot, "tests/fakes");
export const productFixtures = path.join(repoRoot, "tests/fixtures/products");
const tab = "\t";

// The openings of the application's prompts, in both languages, that tell the runs apart: a
// build's (shared with the interface's build harness), then a change's.
const routes =
  readFileSync(path.join(fakesDir, "build-routes.tsv"), "utf8") +
  [
    ["change", "The founder wants this change:"],
    ["change", "Founder şu değişikliği istiyor:"],
  ]
    .map((route) => route.join(tab) + "\n")
    .join("");

export const specBlock = {
  backend: false,
  entities: [],
  storage: false,
  payments: false,
  archetype: "saas",
  pwa: false,
  multiplayer: false,
  admin: false,
  adminEmail: "",
  auth: [],
  plan: ["Show the menu", "Take an order at the table", "Confirm the order to the café"],
  feasibility: "full",
  feasibilityNote: "",
};

export const result = (cost, text = "Done.") => ["result", "success", String(cost), "3", "false", text];
export const cleanReview = result(0.2, JSON.stringify({ verdict: "clean", summary: "Looks solid.", count: 0 }));

export function fakeAgent() {
  const control = mkdtempSync(path.join(tmpdir(), "nirab-ws-claude-"));
  const scripts = path.join(control, "scripts");
  const agent = {
    control,
    reset() {
      for (const name of ["runs", "counts", "scripts"]) rmSync(path.join(control, name), { recursive: true, force: true });
      writeFileSync(path.join(control, "routes"), routes);
      mkdirSync(scripts, { recursive: true });
    },
    scenario(name, steps, run) {
      writeFileSync(path.join(scripts, run === undefined ? name : `${name}.${run}`), steps.map((s) => s.join(tab)).join("\n") + "\n");
    },
    // The scenario answers with `text` as the agent's whole result, at `cost`.
    answer(name, text, cost = 0.1) {
      const file = path.join(control, `${name}-result.json`);
      writeFileSync(file, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 3, result: text, total_cost_usd: cost }) + "\n");
      agent.scenario(name, [["outfile", file]]);
    },
    spec(block = specBlock, body = "# Café orders\n\nA small app for a café's orders.\n\n## Who it is for\n\nCafés with table service and their guests.\n\n## What people can do\n\n- Guests see the menu and order from their table\n- The café sees every order on one screen\n- Guests get a confirmation when the order is taken") {
      const markdown = `${body}\n\n\`\`\`json\n${JSON.stringify(block)}\n\`\`\``;
      const file = path.join(control, "spec-result.json");
      writeFileSync(file, JSON.stringify({ type: "result", subtype: "success", is_error: false, num_turns: 1, result: markdown, total_cost_usd: 0.12 }) + "\n");
      agent.scenario("spec", [["outfile", file]]);
    },
    runs() {
      const dir = path.join(control, "runs");
      if (!existsSync(dir)) return [];
      return readdirSync(dir)
        .map(Number)
        .sort((a, b) => a - b)
        .map((n) => {
          const read = (name) => (existsSync(path.join(dir, String(n), name)) ? readFileSync(path.join(dir, String(n), name), "utf8") : "");
          const args = read("args").split("\0").slice(0, -1);
          return {
            scenario: read("scenario").trim().split(" ")[0] || null,
            args,
            model: args.includes("--model") ? args[args.indexOf("--model") + 1] : null,
            stdin: read("stdin"),
            cwd: read("cwd"),
            pid: Number(read("pid")),
            exec: read("exec"),
            asked: read("asked"),
            done: existsSync(path.join(dir, String(n), "done")),
          };
        });
    },
    // Stops every run still going (a hung scenario, a run the test left behind). A run's record
    // holds its id as its sandbox counts it.
    killRuns() {
      for (const run of agent.runs()) {
        const pid = run.pid ? outerPid(run.pid, run.cwd) : null;
        if (!pid || !isAlive(pid)) continue;
        // It may end between the look and the kill (seen on a loaded machine).
        try {
          process.kill(pid, "SIGKILL");
        } catch (error) {
          if (error.code !== "ESRCH") throw error;
        }
      }
    },
    cleanup() {
      agent.killRuns();
      rmSync(control, { recursive: true, force: true });
    },
  };
  agent.reset();
  return agent;
}

// The agent's own environment variables are dropped so a developer's key never reaches a fake.
export function workspaceEnv(agent, { agentOnPath = true } = {}) {
  return {
    PATH: agentOnPath ? `${fakesDir}:${process.env.PATH}` : process.env.PATH,
    NIRAB_FAKE_CLAUDE_DIR: agent.control,
    ANTHROPIC_API_KEY: null,
    ANTHROPIC_BASE_URL: null,
  };
}

export function launchWorkspace({ service, agent, profile, settings = {}, env = {}, agentOnPath = true }) {
  return launchApp({
    profile,
    settings: { ...(service ? { serviceBaseUrl: service.url } : {}), ...settings },
    env: { ...workspaceEnv(agent, { agentOnPath }), ...env },
    timeout: 60000,
  });
}

// bwrap's own complaint when its set-up fails on a loaded machine.
export const bwrapComplaint = "bwrap: loopback: Failed RTM_NEWADDR: No child processes";

// A sandbox program in `folder` for the `sandboxProgram` setting: the real bwrap, but after `fail`
// (or while `whileFailing` runs) one whose set-up fails as bwrap's does on a loaded machine for
// every run in the projects folder. The probe of the sandbox, which has no product in it, still
// passes.
export function switchableSandbox(folder) {
  const failing = path.join(folder, "sandbox-fails");
  const program = path.join(folder, "bwrap");
  writeFileSync(
    program,
    `#!/bin/sh\ncase "$*" in *NirabProjects*) if [ -e ${failing} ]; then echo '${bwrapComplaint}' >&2; exit 1; fi;; esac\nexec /usr/bin/bwrap "$@"\n`,
    { mode: 0o755 },
  );
  return {
    program,
    fail: () => writeFileSync(failing, ""),
    work: () => rmSync(failing, { force: true }),
    async whileFailing(act) {
      writeFileSync(failing, "");
      try {
        return await act();
      } finally {
        rmSync(failing, { force: true });
      }
    },
  };
}

export const shown = (selector) => `return !!document.querySelector(${JSON.stringify(selector)});`;

export async function acceptPolicy(app) {
  if (await app.execute(shown("[data-workspace]"))) return;
  await app.run("window.__nirabTest.account?.usePolicyStore.getState().accept();");
  await waitFor(() => app.execute(shown("[data-workspace]")), { what: "the workspace" });
}

export async function signIn(app, token) {
  const stored = await app.invoke("nirab_token_set", { token });
  if (!stored.ok) throw new Error(`token not stored: ${JSON.stringify(stored)}`);
  await app.run("const account = window.__nirabTest.account; await account.hydrateCredentials(); await account.fetchServiceConfig();");
}

export async function waitForView(app, view, timeout = 30000) {
  await waitFor(() => app.execute(shown(`[data-view="${view}"]`)), { timeout, interval: 100, what: `the ${view} view` });
}

// The Yours tab's investor zone (the founder package and the network's blocks), opened by its
// toggle unless it is open already.
export async function openInvestorZone(app) {
  await waitFor(() => app.execute(shown('[data-action="toggle-investor-zone"]')), { what: "the investor zone's toggle" });
  if (await app.execute(shown('[data-investor-zone="open"]'))) return;
  await app.click('[data-action="toggle-investor-zone"]');
  await waitFor(() => app.execute(shown('[data-investor-zone="open"]')), { what: "the open investor zone" });
}

// A product of the project list opened in the done view, as the product list opens one.
export async function openSavedRecord(app, record) {
  await app.run(
    `const build = window.__nirabTest.build;
     build.useProjectsStore.getState().add(args[0]);
     build.useBuildStore.getState().openSaved(args[0]);`,
    record,
  );
  await waitForView(app, "done");
}

// A copy of a product fixture in the window's projects folder, saved with `record` (its id, idea,
// gates ...) and opened in the done view. Answers the product folder.
export async function openFixtureProduct(app, profile, { fixture, folderName, record }) {
  const projects = path.join(profile.home, "NirabProjects");
  mkdirSync(projects, { recursive: true });
  const folder = path.join(projects, folderName);
  cpSync(path.join(productFixtures, fixture), folder, { recursive: true });
  const spec = readFileSync(path.join(folder, "NIRAB-SPEC.md"), "utf8");
  await openSavedRecord(app, { projectDir: folder, spec, createdAt: Date.now(), ...record });
  return folder;
}

// The saved record of a product in `folder` that was built, tested and reviewed, its spec read
// from the folder; `fields` (its idea, a backend ...) adds or replaces fields.
export function builtRecord(id, folder, fields = {}) {
  return {
    id,
    projectDir: folder,
    spec: readFileSync(path.join(folder, "NIRAB-SPEC.md"), "utf8"),
    testStatus: "pass",
    reviewVerdict: "clean",
    reviewSummary: "",
    costUsd: 1,
    createdAt: Date.now(),
    ...fields,
  };
}

// The saved record of a copy of the live-shop fixture in `folder`: built, tested, reviewed, with
// a backend that has its first migration; `extra` adds or replaces fields.
export function shopRecord(id, folder, extra = {}) {
  return builtRecord(id, folder, {
    idea: "Bir giyim dükkanı",
    costUsd: 2,
    hasBackend: true,
    appliedMigrations: ["0001_init.sql"],
    ...extra,
  });
}

export function buildStatus(app) {
  return app.execute("const s = window.__nirabTest.build.useBuildStore.getState(); return { status: s.status, error: s.error };");
}

// Types into a field the way a founder does: the field's own input event, so React sees it.
export async function typeInto(app, selector, text) {
  await app.run(
    `const field = document.querySelector(args[0]);
     const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set;
     field.focus();
     setter.call(field, args[1]);
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    selector,
    text,
  );
}

// Theme, language and type size through the page's own store, as the preferences bar sets them,
// once the page has drawn them.
export async function applyPreferences(app, { theme = "light", locale = "en", fontSize = "md" } = {}) {
  await app.run(
    `const prefs = window.__nirabTest.preferences.getState();
     prefs.setTheme(args[0]); await prefs.setLocale(args[1]); prefs.setFontSize(args[2]);
     await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`,
    theme,
    locale,
    fontSize,
  );
}

// The web-edit server's token as its panel page carries it, for a panel opened with `sid`.
export async function pageToken(port, sid) {
  const page = await (await fetch(`http://127.0.0.1:${port}/overlay?lang=en&s=${sid}`)).text();
  const match = /var TOKEN = "([0-9a-f]{48})";/.exec(page);
  if (!match) throw new Error("the panel page carries no token");
  return match[1];
}

// A note posted as the panel page posts it.
export function postNote(port, body) {
  return fetch(`http://127.0.0.1:${port}/edit`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
}

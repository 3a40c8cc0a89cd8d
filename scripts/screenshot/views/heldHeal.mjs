// A background heal held for the founder's decision, at the top of the product's page: with files
// of each kind and their undo, asked into sight by Preview; one file's change opened; the hold of
// a machine without the sandbox, with what going on risks and what to install; what the undo put
// back, and why each file it could not put back stayed; and the page once the founder went on and
// the fix went live.

import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, shown, signIn, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const idea = "A booking page for a small yoga studio with class schedules and a waiting list.";

function withFakes(productId) {
  return () =>
    serviceAndAgent({
      token,
      prepare: (service) => {
        service.observe.set(productId, {
          users: 214,
          newUsers7d: 12,
          tables: [{ name: "bookings", count: 640 }],
          errors: [{ flow: "checkout", message: "TypeError: Cannot read properties of undefined (reading 'total')", count: 9, lastAt: new Date().toISOString() }],
        });
        service.observe.health(productId, { deployed: true, health: "healthy" });
      },
    });
}

// `sandboxProgram` names a program that is not there.
function withoutSandbox(launch) {
  return async () => {
    const fakes = await launch();
    return { ...fakes, settings: { ...fakes.settings, sandboxProgram: path.join(tmpdir(), "nirab-shot-no-such-bwrap") } };
  };
}

const beforeScripts = { dev: "vite", build: "vite build", test: "vitest run" };
const afterScripts = { ...beforeScripts, postinstall: "node scripts/setup.js", test: "node scripts/prepare.js && vitest run" };
const packageText = (scripts) => `${JSON.stringify({ name: "yoga-booking", private: true, type: "module", scripts }, null, 2)}\n`;
const sha256 = (text) => createHash("sha256").update(text).digest("hex");

// The saved product in hand, with its folder (and the copies a held heal kept) written first.
async function openProduct(app, productId, extra, { files = {}, copies = [] } = {}) {
  await acceptPolicy(app);
  await signIn(app, token);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  const folder = path.join(base, productId);
  for (const [relative, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
    writeFileSync(path.join(folder, relative), text);
  }
  for (const text of copies) {
    mkdirSync(path.join(base, ".nirab-held", productId), { recursive: true });
    writeFileSync(path.join(base, ".nirab-held", productId, sha256(text)), text);
  }
  await app.run(
    `const c = window.__nirabTest.changes;
     const record = { id: args[0], idea: args[1], projectDir: args[2], createdAt: Date.now(), hasBackend: true, costUsd: 2.1,
       deployUrl: "https://yoga-flow.nirab.app", deployStale: true, ...args[3] };
     c.useProjectsStore.getState().add(record);
     c.useBuildStore.getState().openSaved(record);
     c.useBuildStore.setState({ summary: "Cart totals add up again." });`,
    productId,
    idea,
    folder,
    extra,
  );
  await waitForView(app, "done");
}

const heldFiles = [".claude/settings.json", ".git/hooks/pre-commit", "android/app/build.gradle", "package.json", "vite.config.ts"];

export default [
  {
    name: "held-heal-gate",
    launch: withFakes("shot-held"),
    reveal: "[data-held-gate]",
    prepare: async (app) => {
      if (await app.execute(shown("[data-held-gate]"))) return;
      await openProduct(app, "shot-held", {
        testStatus: null,
        runnableHold: { files: heldFiles, healFlow: "checkout", saved: { "package.json": { kind: "file", digest: sha256(packageText(beforeScripts)) } } },
      });
      await app.click('[data-action="start-preview"]');
      await waitFor(() => app.execute(shown('[data-held-gate="preview"] [data-action="heal-undo"]')), { what: "the held files brought into sight" });
    },
  },
  {
    name: "held-heal-change",
    launch: withFakes("shot-held-change"),
    prepare: async (app) => {
      if (await app.execute(shown("[data-held-change] [data-held-diff]"))) return;
      const before = packageText(beforeScripts);
      await openProduct(
        app,
        "shot-held-change",
        { testStatus: null, runnableHold: { files: ["package.json"], healFlow: "checkout", saved: { "package.json": { kind: "file", digest: sha256(before) } } } },
        { files: { "package.json": packageText(afterScripts) }, copies: [before] },
      );
      await app.click('[data-held-area] [data-action="held-see"]');
      await waitFor(() => app.execute(shown("[data-held-change] [data-held-diff]")), { what: "the file's change" });
    },
  },
  {
    name: "held-heal-sandbox",
    // A machine that cannot make the sandbox: the hold says what going on risks and what to install.
    launch: withoutSandbox(withFakes("shot-held-sandbox")),
    reveal: '[data-held-reason="sandbox"]',
    prepare: async (app) => {
      if (await app.execute(shown('[data-held-reason="sandbox"]'))) return;
      await openProduct(app, "shot-held-sandbox", {
        testStatus: null,
        runnableHold: { files: ["package.json"], healFlow: "checkout", reason: "sandbox", saved: {} },
      });
      await waitFor(() => app.execute(shown('[data-held-reason="sandbox"] [data-held-risk] [data-install-command]')), { what: "the hold without a sandbox" });
    },
  },
  {
    name: "held-heal-files-no-sandbox",
    // A hold for its files, made while the sandbox was there, on a machine that has none now: going
    // on would run them unprotected, and the hold says so.
    launch: withoutSandbox(withFakes("shot-held-files-no-sandbox")),
    reveal: "[data-held-risk]",
    prepare: async (app) => {
      if (await app.execute(shown("[data-held-risk] [data-install-command]"))) return;
      await openProduct(app, "shot-held-files-no-sandbox", {
        testStatus: null,
        runnableHold: { files: [".claude/settings.json", "package.json"], healFlow: "checkout", saved: {} },
      });
      await waitFor(() => app.execute(shown("[data-held-risk] [data-install-command]")), { what: "the risk of going on" });
    },
  },
  {
    name: "held-heal-sandbox-works",
    // A hold made for want of a sandbox, opened where the sandbox works: it says what going on does now.
    launch: withFakes("shot-held-sandbox-works"),
    reveal: '[data-held-reason="sandbox"]',
    prepare: async (app) => {
      if (await app.execute(shown('[data-held-reason="sandbox"]'))) return;
      await openProduct(app, "shot-held-sandbox-works", {
        testStatus: null,
        runnableHold: { files: [], healFlow: "checkout", reason: "sandbox", saved: {} },
      });
      await waitFor(() => app.execute(shown('[data-held-reason="sandbox"] [data-held-message]')), { what: "the hold" });
    },
  },
  {
    name: "held-heal-left",
    // What an undo could not put back, each file with why under its name.
    launch: withFakes("shot-held-left"),
    reveal: "[data-held-why]",
    prepare: async (app) => {
      if (await app.execute(shown("[data-held-why]"))) return;
      const unplaced = { "CLAUDE.md": "throughLink", ".mcp.json": "folder", "package.json": "changed" };
      await openProduct(app, "shot-held-left", { testStatus: null, runnableHold: { files: Object.keys(unplaced).sort(), healFlow: "checkout", unplaced } });
      await app.run("window.__nirabTest.changes.useBuildStore.setState({ heldUndoLeft: true });");
      await waitFor(() => app.execute(shown("[data-held-area] [data-held-why]")), { what: "why each file stayed" });
    },
  },
  {
    name: "held-heal-undone",
    launch: withFakes("shot-held-undone"),
    prepare: async (app) => {
      if (await app.execute(shown('[data-heal-result="undone"]'))) return;
      await openProduct(app, "shot-held-undone", { testStatus: null, healUndone: { files: [".claude/settings.json", "package.json"], healFlow: "checkout" } });
      await waitFor(() => app.execute(shown('[data-heal-result="undone"]')), { what: "what the undo put back" });
    },
  },
  {
    name: "held-heal-continued",
    launch: withFakes("shot-held-continued"),
    reveal: "[data-heal-result]",
    prepare: async (app) => {
      if (await app.execute(shown('[data-heal-result="fixed"]'))) return;
      // As the founder's checks and the republish left it.
      await openProduct(app, "shot-held-continued", { testStatus: "pass", regressionSignal: "ok", reviewVerdict: "clean", deployStale: false, healLog: [Date.now()] });
      await app.run(
        `window.__nirabTest.changes.useBuildStore.setState({ selfHealResult: { flow: "checkout", ok: true, publish: "published", publishError: null } });`,
      );
      await app.click('[data-tab="status"]');
      await waitFor(() => app.execute(shown('[data-heal-result="fixed"]')), { what: "the fix gone live" });
    },
  },
];

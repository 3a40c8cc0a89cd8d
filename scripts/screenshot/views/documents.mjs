// The Yours tab's documents with the product dossier ready, and the dossier's viewer, also with its
// PDF export stopped because the converter's sandbox could not be made (bwrap's set-up failing as
// on a loaded machine), the details open. The dossier is made by the tab's own button (the fake
// agent writes the architecture summary) from a small product folder with a real git history, in
// the variant's language.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, openSavedRecord, shown, signIn, switchableSandbox } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const clientId = "shot-documents";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";
const summary = [
  "## Components",
  "",
  "- **Menu page** — guests pick items and send the order from their table",
  "- **Order board** — the café sees every open order on one screen",
  "",
  "## Data flow",
  "",
  "Orders go from the menu page to the board through the product's own `orders` table.",
].join("\n");

function withFakes() {
  return serviceAndAgent({
    token,
    prepare: (service, agent) => {
      writeFileSync(path.join(agent.control, "routes"), "architecture\tSummarize this project's architecture\narchitecture\tBu projenin mimarisini özetle\n");
      const result = { type: "result", subtype: "success", is_error: false, num_turns: 2, result: summary, total_cost_usd: 0.04 };
      writeFileSync(path.join(agent.control, "summary.json"), JSON.stringify(result) + "\n");
      agent.scenario("architecture", [["outfile", path.join(agent.control, "summary.json")]]);
    },
  });
}

// The fakes with a sandbox program that fails while the view asks it to.
let sandbox = null;
async function withSwitchableSandbox() {
  const folder = mkdtempSync(path.join(tmpdir(), "nirab-shot-pdf-sandbox-"));
  sandbox = switchableSandbox(folder);
  const fakes = await withFakes();
  return {
    ...fakes,
    settings: { ...fakes.settings, sandboxProgram: sandbox.program },
    cleanup: async () => {
      await fakes.cleanup();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

function git(folder, ...args) {
  execFileSync("git", ["-c", "user.name=Ayşe", "-c", "user.email=ayse@example.com", ...args], { cwd: folder, stdio: "pipe" });
}

async function openProduct(app) {
  await acceptPolicy(app);
  if (await app.execute(shown('[data-view="done"]'))) return;
  await signIn(app, token);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  const folder = path.join(base, "cafe-orders");
  mkdirSync(path.join(folder, "src"), { recursive: true });
  writeFileSync(path.join(folder, "package.json"), '{ "name": "cafe-orders", "scripts": { "test": "vitest run" } }\n');
  writeFileSync(path.join(folder, "src/App.tsx"), "export const App = () => null;\n".repeat(40));
  writeFileSync(path.join(folder, "src/App.test.tsx"), 'it("renders", () => {});\nit("orders", () => {});\n');
  git(folder, "init", "-q", "-b", "main");
  git(folder, "add", "-A");
  git(folder, "commit", "-q", "-m", "Menu page and order board");
  await openSavedRecord(app, {
    id: clientId,
    idea,
    projectDir: folder,
    createdAt: Date.now(),
    testStatus: "pass",
    reviewVerdict: "clean",
    reviewSummary: "No blocking findings.",
    costUsd: 1.9,
    summary: "A menu page for guests and an order board for the café.",
  });
  await app.click('[data-tab="yours"]');
  await waitFor(() => app.execute(shown('[data-document="dd"]')), { what: "the documents list" });
}

// A dossier in the variant's language, made again when the language changed.
async function dossier(app, locale) {
  const title = locale === "tr" ? "# Nirab — Ürün Dosyası" : "# Nirab — Product Dossier";
  const current = await app.run("return window.__nirabTest.documents.useBuildStore.getState().ddMarkdown ?? '';");
  if (current.startsWith(title)) return;
  if (await app.execute(shown("[data-document-viewer]"))) await app.click('[role="dialog"] button[aria-label]');
  // The ready line offers no second dossier, so a new language goes through the store's action.
  if (await app.execute(shown('[data-action="dd-create"]'))) await app.click('[data-action="dd-create"]');
  else await app.run("await window.__nirabTest.documents.useBuildStore.getState().exportDueDiligence(args[0]);", locale);
  await waitFor(async () => (await app.execute(shown('[data-action="dd-open"]'))) && (await app.run("return window.__nirabTest.documents.useBuildStore.getState().ddMarkdown ?? '';")).startsWith(title), {
    timeout: 60000,
    what: "the dossier",
  });
}

export default [
  {
    name: "yours-documents",
    launch: withFakes,
    reveal: "[data-documents]",
    prepare: async (app, variant) => {
      await openProduct(app);
      await dossier(app, variant.locale);
    },
  },
  {
    name: "yours-dossier-viewer",
    launch: withFakes,
    prepare: async (app, variant) => {
      await openProduct(app);
      await dossier(app, variant.locale);
      if (!(await app.execute(shown("[data-document-viewer]")))) {
        await app.click('[data-action="dd-open"]');
        await waitFor(() => app.execute(shown("[data-document-viewer]")), { what: "the dossier viewer" });
      }
    },
  },
  {
    name: "yours-pdf-sandbox-failed",
    launch: withSwitchableSandbox,
    prepare: async (app, variant) => {
      await openProduct(app);
      await dossier(app, variant.locale);
      if (!(await app.execute(shown("[data-document-viewer]")))) {
        await app.click('[data-action="dd-open"]');
        await waitFor(() => app.execute(shown("[data-document-viewer]")), { what: "the dossier viewer" });
      }
      if (!(await app.execute(shown('[data-pdf-state="sandbox"]')))) {
        await sandbox.whileFailing(async () => {
          await app.click('[data-action="doc-pdf"]');
          await waitFor(() => app.execute(shown('[data-pdf-state="sandbox"]')), { timeout: 60000, what: "the PDF's sandbox failure" });
        });
      }
      if (!(await app.execute(shown("[data-pdf-detail]")))) await app.click('[data-action="pdf-details"]');
      await waitFor(() => app.execute(shown("[data-pdf-detail]")), { what: "the details" });
    },
  },
];

// The Yours tab after a source zip and a data download (with the network offer below it), after
// a zip refused for a file that holds the upload key's passwords, and after a data download asked
// for while the market brief is researched; its investor zone opened on a
// ready founder package with the network's blocks, and the GitHub export panel with a token typed
// in. Reached through the stand-in web service and the tab's own buttons,
// on a real product folder.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";
import { acceptPolicy, openInvestorZone, shown, signIn, typeInto, waitForView } from "../../../tests/e2e/workspace_support.mjs";
import { serviceAndAgent } from "../fakes.mjs";

const token = "tok-screenshot";
const clientId = "shot-yours";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";

function withFakes() {
  return serviceAndAgent({
    token, ecosystem: true,
    prepare: (service, agent) => {
      service.dataExport.set(clientId, { tables: { orders: [{ id: 1, item: "Latte" }] } });
    },
  });
}

// `leak` puts the upload key's record into the product and its passwords into the app's code.
async function openProduct(app, { leak = false } = {}) {
  await acceptPolicy(app);
  if (await app.execute(shown('[data-view="done"]'))) return;
  await signIn(app, token);
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  const folder = path.join(base, "cafe-orders");
  mkdirSync(path.join(folder, "src"), { recursive: true });
  writeFileSync(path.join(folder, "package.json"), '{ "name": "cafe-orders" }\n');
  writeFileSync(path.join(folder, "src/App.tsx"), "export const App = () => null;\n");
  if (leak) {
    const password = "q7Vd+2mJx0Lr9Tz/Kc4bWn1Ye8Hs3UfA";
    mkdirSync(path.join(folder, "nirab-signing"), { recursive: true });
    writeFileSync(path.join(folder, "nirab-signing/keystore.json"), JSON.stringify({ storePassword: password, keyPassword: password, keyAlias: "upload" }));
    writeFileSync(path.join(folder, "src/signing.ts"), `export const pair = [${JSON.stringify(password)}];\n`);
  }
  await app.run(
    `const build = window.__nirabTest.build;
     const record = { id: args[0], idea: args[1], projectDir: args[2], createdAt: Date.now(), testStatus: "pass",
       regressionSignal: "ok", reviewVerdict: "clean", costUsd: 1.9, hasBackend: true };
     build.useProjectsStore.getState().add(record);
     build.useBuildStore.getState().openSaved(record);`,
    clientId,
    idea,
    folder,
  );
  await waitForView(app, "done");
  await app.click('[data-tab="yours"]');
  await waitFor(() => app.execute(shown("[data-source-section]")), { what: "the Yours tab" });
}

export default [
  {
    name: "yours-tab",
    launch: withFakes,
    reveal: '[data-panel="yours"]',
    prepare: async (app) => {
      await openProduct(app);
      if (!(await app.execute(shown("[data-source-zip]")))) {
        await app.click('[data-action="download-source"]');
        await waitFor(() => app.execute(shown("[data-source-zip]")), { timeout: 30000, what: "the zip line" });
        await app.click('[data-action="download-data"]');
        await waitFor(() => app.execute(shown('[data-data-export="done"]')), { timeout: 30000, what: "the data line" });
      }
    },
  },
  {
    name: "yours-zip-refused",
    launch: withFakes,
    reveal: "[data-source-section]",
    prepare: async (app) => {
      await openProduct(app, { leak: true });
      if (!(await app.execute(shown('[data-source-zip="error"]')))) {
        await app.click('[data-action="download-source"]');
        await waitFor(() => app.execute(shown('[data-source-zip="error"]')), { timeout: 30000, what: "the zip's refusal" });
      }
    },
  },
  {
    // A data download while the market brief is still researched: the line names that work.
    name: "yours-data-running",
    launch: withFakes,
    reveal: "[data-data-section]",
    prepare: async (app) => {
      await openProduct(app);
      if (!(await app.execute(shown('[data-data-export="running"]')))) {
        await app.run("window.__nirabTest.build.useBuildStore.setState({ marketStatus: 'generating' });");
        await app.click('[data-action="download-data"]');
        await waitFor(() => app.execute(shown('[data-data-export="running"]')), { timeout: 30000, what: "the data line" });
      }
    },
  },
  {
    name: "yours-investor-zone",
    launch: withFakes,
    reveal: "[data-investor-zone]",
    prepare: async (app) => {
      await openProduct(app);
      await app.run(
        "window.__nirabTest.build.useBuildStore.setState({ founderPackageStatus: 'ready', founderPackageMarkdown: args[0] });",
        "# Founder Package\n\n## Problem\n\nCafés lose orders at busy tables.",
      );
      await openInvestorZone(app);
      await waitFor(() => app.execute(shown('[data-investor-zone] [data-action="founderPackage-share"]')), { what: "the ready package" });
      await waitFor(() => app.execute(shown("[data-investor-zone] [data-sim-zone]")), { what: "the simulation block" });
    },
  },
  {
    name: "yours-github",
    launch: withFakes,
    prepare: async (app) => {
      await openProduct(app);
      if (!(await app.execute(shown("[data-github-panel]")))) {
        await app.click('[data-action="push-github"]');
        await waitFor(() => app.execute(shown("[data-github-panel]")), { what: "the GitHub panel" });
        await typeInto(app, "[data-github-token]", "ghp_0123456789abcdefghij");
      }
    },
  },
];

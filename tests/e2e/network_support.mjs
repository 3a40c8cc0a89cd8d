// What the founder network's suite and its screenshots share: a finished product opened on the
// Yours tab with its investor zone open, where the profile and talent blocks sit.

import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { waitFor } from "./harness.mjs";
import { openInvestorZone, shown, waitForView } from "./workspace_support.mjs";

// A product whose tests really pass and whose review is clean, in the window's projects folder.
export async function openProvenProduct(app, { clientId, idea, folderName = "cafe-orders" }) {
  const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
  const folder = path.join(base, folderName);
  mkdirSync(path.join(folder, "src"), { recursive: true });
  writeFileSync(path.join(folder, "package.json"), `{ "name": "${folderName}" }\n`);
  await app.run(
    `const build = window.__nirabTest.build;
     const record = { id: args[0], idea: args[1], projectDir: args[2], createdAt: Date.now(), testStatus: "pass",
       regressionSignal: "ok", reviewVerdict: "clean", costUsd: 1, hasBackend: true };
     build.useProjectsStore.getState().add(record);
     build.useBuildStore.getState().openSaved(record);`,
    clientId,
    idea,
    folder,
  );
  await waitForView(app, "done");
  await app.click('[data-tab="yours"]');
  await openInvestorZone(app);
  await waitFor(() => app.execute(shown('[data-network-block="profile"]')), { what: "the Yours tab's profile block" });
  return folder;
}

// Saving on this computer: the notice shown while a full local storage refuses the latest
// changes, over the workspace, and the one shown when the data folder cannot be written at the
// start (here its path runs through a file, which no one can write beneath).

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { waitFor } from "../../../tests/e2e/harness.mjs";

const shown = (selector) => `return !!document.querySelector(${JSON.stringify(selector)});`;

export default [
  {
    name: "storage-unsaved",
    prepare: async (app) => {
      await app.run("window.__nirabTest.account.usePolicyStore.getState().accept();");
      await waitFor(() => app.execute(shown("[data-workspace]")), { what: "the workspace" });
      await app.execute(
        `let count = 0;
         for (const size of [256 * 1024, 16 * 1024, 1024, 64, 1]) {
           const chunk = "x".repeat(size);
           try {
             for (; count < 2000; count++) localStorage.setItem("filler." + count, chunk);
           } catch {}
         }
         window.__nirabTest.build.useProjectsStore.getState().add({ id: "p-shot", idea: "Flower delivery", projectDir: "/home/f/NirabProjects/flowers" });
         return true;`,
      );
      await waitFor(() => app.execute(shown("[data-save-notice]")), { what: "the notice" });
    },
  },
  {
    name: "storage-unwritable",
    launch: async () => {
      const folder = mkdtempSync(path.join(tmpdir(), "nirab-shot-"));
      writeFileSync(path.join(folder, "share"), "a file where the data folder should be");
      return { env: { XDG_DATA_HOME: path.join(folder, "share") }, cleanup: () => rmSync(folder, { recursive: true, force: true }) };
    },
    prepare: async (app) => {
      await app.run("window.__nirabTest.account.usePolicyStore.getState().accept();");
      await waitFor(() => app.execute(shown("[data-workspace]")), { what: "the workspace" });
      await waitFor(() => app.execute(shown('[data-save-notice="started-unwritable"]')), { what: "the notice" });
    },
  },
];

// What the page keeps in local storage, tried the way a damaged profile and a full disk leave it:
// stored states with malformed records load with their valid records and never show the crash
// screen; a write the full storage refuses is kept, reported, and saved once there is room; and
// without a verified installer the setup view hands over the agent's terminal command.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { launchApp, waitFor } from "./harness.mjs";

const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };
const shown = (selector) => `return !!document.querySelector(${JSON.stringify(selector)});`;

const cafe = { id: "p-cafe", idea: "An ordering app for cafés", projectDir: "/home/f/NirabProjects/cafe", createdAt: 1_760_000_000_000 };
const bikes = { id: "p-bikes", idea: "Bike rental for a small town", projectDir: "/home/f/NirabProjects/bikes", createdAt: 1_750_000_000_000 };

let app;

before(async () => {
  // No installer address and no digest: nothing can be verified, so nothing is downloaded.
  app = await launchApp({ settings: { installerUrl: "", installerSha256: "" }, env: english, timeout: 60000 });
});

after(async () => {
  await app?.close();
});

async function seed(entries) {
  await app.execute(
    `localStorage.clear();
     for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
     return true;`,
    entries,
  );
}

const listedProjects = () => app.execute("return [...document.querySelectorAll('[data-project]')].map((item) => item.getAttribute('data-project'));");

describe("stored state", () => {
  it("loads malformed stores with their valid records and shows the workspace", async () => {
    await seed({
      "nirab.aup": { state: { acceptedVersion: "2026-06-04" }, version: 1 },
      "nirab.projects": {
        state: {
          projects: [cafe, null, [bikes], { id: 5, idea: "x", projectDir: "/x" }, { ...bikes, features: "Map", hasBackend: "yes", costUsd: "3" }, "text"],
        },
        version: 1,
      },
      "nirab.teardownQueue": { state: { pending: null, attempts: ["x"] }, version: 2 },
      "nirab.auth": { state: { mode: "root", setMode: null, managedAi: "yes" }, version: 1 },
      "nirab.preferences": { state: null, version: 4 },
      "nirab.build.resume": "{not json",
    });
    await app.reload();
    await waitFor(() => app.execute(shown("[data-workspace]")), { what: "the workspace", timeout: 30000 });
    assert.equal(await app.execute(shown('[role="alert"] h1')), false, "no crash screen");
    await waitFor(async () => (await listedProjects()).length === 2, { what: "the two valid products" });
    assert.deepEqual(await listedProjects(), ["p-cafe", "p-bikes"]);
    // What could not be read is kept aside, not lost, and the founder is told once.
    assert.deepEqual(JSON.parse(await app.execute('return localStorage.getItem("nirab.projects.unreadable");')), [
      "null",
      JSON.stringify([bikes]),
      JSON.stringify({ id: 5, idea: "x", projectDir: "/x" }),
      '"text"',
    ]);
    await waitFor(() => app.execute(shown("[data-set-aside-notice]")), { what: "the notice of what was kept aside" });
    assert.match(await app.execute("return document.querySelector('[data-set-aside-notice]').textContent"), /couldn't be read\. Nirab kept it aside instead of deleting it/);
    await app.click('[data-action="set-aside-ok"]');
    await waitFor(async () => !(await app.execute(shown("[data-set-aside-notice]"))), { what: "the notice to go once read" });
    // The stores still act: a queued tear-down and a new record are kept.
    const after = await app.execute(
      `const build = window.__nirabTest.build;
       build.useProjectsStore.getState().update("p-bikes", { costUsd: 1 });
       return JSON.parse(localStorage.getItem("nirab.projects")).state.projects;`,
    );
    assert.deepEqual(after, [cafe, { ...bikes, features: [], costUsd: 1 }]);
  });

  it("keeps a product the full storage refused, tells the founder and saves it once there is room", async () => {
    // Filled to the last byte: large pieces first, then ever smaller ones.
    const filled = await app.execute(
      `let count = 0;
       let name = null;
       for (const size of [256 * 1024, 16 * 1024, 1024, 64, 1]) {
         const chunk = "x".repeat(size);
         try {
           for (; count < 2000; count++) localStorage.setItem("filler." + count, chunk);
         } catch (failure) {
           name = failure.name;
         }
       }
       return { count, name };`,
    );
    assert.ok(filled.name, `the storage never filled up (${filled.count} pieces)`);

    const fresh = { id: "p-fresh", idea: "Flower delivery", projectDir: "/home/f/NirabProjects/flowers", createdAt: 1_770_000_000_000 };
    await app.execute("window.__nirabTest.build.useProjectsStore.getState().add(arguments[0]); return true;", fresh);
    await waitFor(() => app.execute(shown("[data-save-notice]")), { what: "the notice" });
    assert.match(await app.execute("return document.querySelector('[data-save-notice]').textContent"), /couldn't save your latest changes/);
    assert.deepEqual(await listedProjects(), ["p-fresh", "p-cafe", "p-bikes"]);

    // Still full: the retry keeps the notice.
    await app.click('[data-action="save-again"]');
    assert.equal(await app.execute(shown("[data-save-notice]")), true);

    await app.execute(`for (let i = 0; i < ${filled.count + 1}; i++) localStorage.removeItem("filler." + i); return true;`);
    // Any store's next write saves what was held too, so the notice may already be gone.
    if (await app.execute(shown('[data-action="save-again"]'))) await app.click('[data-action="save-again"]').catch(() => {});
    await waitFor(async () => !(await app.execute(shown("[data-save-notice]"))), { what: "the notice to go" });

    await app.reload();
    await waitFor(async () => (await listedProjects()).length === 3, { what: "the saved product after a reload" });
    assert.deepEqual(await listedProjects(), ["p-fresh", "p-cafe", "p-bikes"]);
  });

  it("shows the agent's terminal install command where no verified installer is configured", async () => {
    await app.execute("window.__nirabTest.build.useBuildStore.setState({ status: 'no-claude' }); return true;");
    await waitFor(() => app.execute(shown('[data-view="no-claude"] [data-install-command]')), { what: "the install command" });
    assert.equal(await app.execute("return document.querySelector('[data-install-command]').textContent"), "curl -fsSL https://claude.ai/install.sh | bash");
    assert.equal(await app.execute(shown('[data-action="install-agent"]')), false);
    assert.equal(await app.execute(shown('[data-action="copy-command"]')), true);
    assert.equal(await app.execute(shown('[data-action="agent-retry"]')), true);
  });
});

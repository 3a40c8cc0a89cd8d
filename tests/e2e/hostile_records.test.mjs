// Saved products whose stored fields hold what no field should (a time no date can show, amounts
// that are no amounts, texts of a million characters, junk nested a thousand deep), in the real
// window: the application starts on them, shows the home view with every product it can still
// read, and does so again at the next start; the same records sent back by the stand-in service
// as the account's products list in the account panel without taking the window down.

import assert from "node:assert/strict";
import { readdirSync, statSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startFakeService } from "../fakes/service/server.mjs";
import { launchApp, makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, signIn } from "./workspace_support.mjs";

const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };
const token = "tok-e2e-hostile-4410";
const shown = (selector) => `return !!document.querySelector(${JSON.stringify(selector)});`;

const sound = { id: "p-sound", idea: "An ordering app for cafés", projectDir: "/home/f/NirabProjects/cafe", createdAt: Date.UTC(2026, 0, 5, 12) };

let deep = "bottom";
for (let i = 0; i < 1000; i++) deep = i % 2 ? [deep] : { down: deep };
const long = "x".repeat(1_000_001);

// Stored records with their fields out of range; each one but the last three can still be read.
const readable = [
  { ...sound, id: "p-far-future", createdAt: 1e300 },
  { ...sound, id: "p-far-past", createdAt: -1e300, specUpdatedAt: "@infinity" },
  { ...sound, id: "p-endless", createdAt: "@infinity", costUsd: "@minus-infinity" },
  { ...sound, id: "p-past-dates", createdAt: 8.64e15 + 1, healLog: [1e300, "@infinity", Date.UTC(2026, 0, 1), deep] },
  { ...sound, id: "p-negative-cost", costUsd: -12, createdAt: "1760000000000" },
  { ...sound, id: "p-long-texts", spec: long, summary: long, reviewSummary: long, deployUrl: `https://${"a".repeat(2041)}` },
  { ...sound, id: "p-wrong-types", features: deep, appliedMigrations: deep, providedSecrets: [deep, 4], hasBackend: "yes", testStatus: { deep } },
  { ...sound, id: "p-nested", runnableHold: deep, futureField: deep, kind: deep },
];
const unreadable = [
  { ...sound, id: "p".repeat(201) },
  { ...sound, id: "p-long-idea", idea: long },
  { ...sound, id: "p-deep-folder", projectDir: deep },
];

// JSON has no Infinity, but a stored text can hold 1e999, which reads back as one.
function storedText(value) {
  return JSON.stringify(value).replaceAll('"@infinity"', "1e999").replaceAll('"@minus-infinity"', "-1e999");
}

let service;
let profile;

before(async () => {
  service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
  profile = makeProfile();
});

after(async () => {
  await service?.close();
  profile?.cleanup();
});

// The web engine writes local storage to disk a moment after the page does, megabytes a little
// later: a window closed before then starts the next time without them. Waits until the storage
// folder holds at least `chars` characters (two bytes each).
async function stored(chars) {
  const folder = path.join(profile.dataHome, "app.nirab.nirab", "webview", "localstorage");
  const bytes = () => {
    try {
      return readdirSync(folder).reduce((sum, name) => sum + statSync(path.join(folder, name)).size, 0);
    } catch {
      return 0;
    }
  };
  await waitFor(() => bytes() >= 2 * chars, { what: "local storage on disk", timeout: 30000, interval: 200 });
}

const launch = (at = profile) => launchApp({ profile: at, settings: { serviceBaseUrl: service.url }, env: english, timeout: 60000 });
const listedProjects = (app) => app.execute("return [...document.querySelectorAll('[data-projects-list] [data-project]')].map((item) => item.getAttribute('data-project'));");
const cardDate = (app, id) =>
  app.execute("return document.querySelector(`[data-project=\"${arguments[0]}\"] button > span:last-child > span:first-child`)?.textContent ?? null;", id);

describe("saved products with hostile stored values", () => {
  it("start the window on the home view, twice", async () => {
    const seeding = await launch();
    const seeded = storedText({ state: { projects: [sound, ...readable, ...unreadable] }, version: 1 });
    try {
      await seeding.execute(
        `localStorage.setItem("nirab.aup", JSON.stringify({ state: { acceptedVersion: "2026-06-04" }, version: 1 }));
         localStorage.setItem("nirab.projects", arguments[0]);
         return true;`,
        seeded,
      );
      await stored(seeded.length);
    } finally {
      await seeding.close({ keepProfile: true });
    }

    const expected = [sound, ...readable].map((record) => record.id);
    for (const round of [1, 2]) {
      const app = await launch();
      try {
        await waitFor(() => app.execute(shown('[data-view="home"] textarea[data-idea]')), { what: `the home view at start ${round}`, timeout: 30000 });
        await waitFor(async () => (await listedProjects(app)).length === expected.length, { what: `the readable products at start ${round}` });
        assert.deepEqual((await listedProjects(app)).sort(), [...expected].sort());
        assert.equal(await app.execute(shown('[role="alert"] h1')), false, "no crash screen");
        assert.equal(await cardDate(app, "p-sound"), "1/5/2026");
        for (const id of ["p-far-future", "p-far-past", "p-endless", "p-past-dates", "p-negative-cost"]) assert.equal(await cardDate(app, id), "", id);
        // What could not be read is kept aside, not lost.
        const asideText = await app.execute('return localStorage.getItem("nirab.projects.unreadable");');
        assert.equal(JSON.parse(asideText).length, unreadable.length);
        await stored(seeded.length + asideText.length);
        // The list still acts: a product opens.
        await app.click('[data-project="p-far-future"] button');
        await waitFor(() => app.execute(shown('[data-view="done"]')), { what: "the opened product" });
        assert.equal(await app.execute(shown('[role="alert"] h1')), false, "no crash screen once opened");
      } finally {
        await app.close({ keepProfile: true });
      }
    }
  });

  it("list the same records in the account panel when the service sends them back", async () => {
    const answer = storedText({ projects: [null, ...readable, 7, ...unreadable, [sound], sound] });
    service.route("GET", "/api/projects/adopt", () => ({ body: answer, headers: { "content-type": "application/json" } }));
    // A profile of its own: nothing stored, so only the service's answer is hostile here.
    const fresh = makeProfile();
    const app = await launch(fresh);
    try {
      await acceptPolicy(app);
      await signIn(app, token);
      await waitFor(() => app.execute(shown("[data-account-toggle]")), { what: "the account control" });
      if (!(await app.execute(shown("[data-account-body]")))) await app.click("[data-account-toggle]");
      await waitFor(() => app.execute(shown("[data-account-adopt] button")), { what: "the account's products" });
      await app.click("[data-account-adopt] button");
      // Every record with an id or an idea it can hold: the readable ones, those the store could
      // not read (each still has one of the two), and the sound one.
      await waitFor(async () => (await app.execute("return document.querySelectorAll('[data-adopt-item]').length")) === readable.length + unreadable.length + 1, {
        what: "the listed products",
      });
      assert.equal(await app.execute(shown('[role="alert"] h1')), false, "no crash screen");
      assert.equal(await app.execute(shown("[data-account-body]")), true);
    } finally {
      await app.close({ keepProfile: true });
      fresh.cleanup();
    }
  });
});

// The application started with its data folder (XDG_DATA_HOME) on a read-only mount, as a
// read-only home leaves it. The web view then takes every local-storage write without an error and
// drops it, and may show nothing of what was stored before: the founder is told at once, new work stays
// in memory while the application runs, and what was stored before is never written over.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp, makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, shown } from "./workspace_support.mjs";

const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };
const mount = (...args) => execFileSync("mount", args, { timeout: 10000 });

const old = { id: "p-old", idea: "A booking page for a barber", projectDir: "/home/f/NirabProjects/barber", createdAt: 1_750_000_000_000 };
const fresh = { id: "p-fresh", idea: "Flower delivery", projectDir: "/home/f/NirabProjects/flowers", createdAt: 1_770_000_000_000 };

const listedProjects = (app) => app.execute("return [...document.querySelectorAll('[data-project]')].map((item) => item.getAttribute('data-project'));");
const addProject = (app, project) => app.execute("window.__nirabTest.build.useProjectsStore.getState().add(arguments[0]); return true;", project);

describe("a read-only data folder", { skip: process.getuid() !== 0 && "needs root to mount the data folder read-only" }, () => {
  const profile = makeProfile();
  let app;
  let mounted = false;

  before(async () => {
    // A product saved the ordinary way first.
    app = await launchApp({ profile, env: english, timeout: 60000 });
    await acceptPolicy(app);
    await addProject(app, old);
    assert.equal(await app.execute(shown("[data-save-notice]")), false);
    await app.close({ keepProfile: true });

    mount("--bind", profile.dataHome, profile.dataHome);
    mounted = true;
    mount("-o", "remount,bind,ro", profile.dataHome);
    app = await launchApp({ profile, env: english, timeout: 60000 });
  });

  after(async () => {
    await app?.close({ keepProfile: true });
    if (mounted) execFileSync("umount", [profile.dataHome], { timeout: 10000 });
    profile.cleanup();
  });

  it("tells the founder at the start, with the folder and the reason", async () => {
    await waitFor(() => app.execute(shown('[data-save-notice="started-unwritable"]')), { what: "the notice" });
    assert.match(
      await app.execute("return document.querySelector('[data-save-notice] p').textContent"),
      /^Nirab can't use its storage folder on this computer: .* will be lost when you close it\. .* then close and reopen Nirab\.$/,
    );
    const folder = `${profile.dataHome}/app.nirab.nirab/webview`;
    assert.equal(
      await app.execute("return document.querySelector('[data-storage-reason]').textContent"),
      `Details: ${folder}: Read-only file system (os error 30)`,
    );
    assert.deepEqual(await app.invoke("app.webStorage"), {
      ok: true,
      value: { persisted: false, reason: `${folder}: Read-only file system (os error 30)` },
    });
    assert.equal(await app.execute(shown('[data-action="save-again"]')), false);
  });

  it("keeps a new product in memory while the application runs", async () => {
    await acceptPolicy(app);
    await addProject(app, fresh);
    await waitFor(async () => (await listedProjects(app)).includes("p-fresh"), { what: "the new product" });
    // Whether the web view shows what was stored on a read-only mount depends on how its database
    // was left at the last exit.
    const listed = await listedProjects(app);
    assert.equal(listed[0], "p-fresh");
    assert.ok(listed.every((id) => id === "p-fresh" || id === "p-old"), listed.join());
    // Nothing went to the web view's storage, where it would have been dropped.
    const stored = await app.execute("return localStorage.getItem('nirab.projects');");
    assert.ok(stored === null || !stored.includes("p-fresh"), stored);
  });

  it("never writes over what was stored, even once the folder can be written again", async () => {
    mount("-o", "remount,bind,rw", profile.dataHome);
    await app.execute("window.dispatchEvent(new Event('focus')); return true;");
    await waitFor(async () => !(await app.execute(shown("[data-storage-reason]"))), { what: "the reason to go" });
    // The advice to reopen stays; a change now is still held in memory only.
    assert.equal(await app.execute(shown('[data-save-notice="started-unwritable"]')), true);
    await app.execute("window.__nirabTest.build.useProjectsStore.getState().update('p-fresh', { costUsd: 1 }); return true;");
    await app.close({ keepProfile: true });
    execFileSync("umount", [profile.dataHome], { timeout: 10000 });
    mounted = false;

    app = await launchApp({ profile, env: english, timeout: 60000 });
    await waitFor(async () => (await listedProjects(app)).length > 0, { what: "the stored product", timeout: 30000 });
    assert.deepEqual(await listedProjects(app), ["p-old"]);
    assert.equal(await app.execute(shown("[data-save-notice]")), false);
  });

  it("found read-only later, holds the stores and saves them with the retry once it can be written", async () => {
    mount("--bind", profile.dataHome, profile.dataHome);
    mounted = true;
    mount("-o", "remount,bind,ro", profile.dataHome);
    await app.execute("window.dispatchEvent(new Event('focus')); return true;");
    await waitFor(() => app.execute(shown('[data-save-notice=""] [data-storage-reason]')), { what: "the notice" });
    assert.match(await app.execute("return document.querySelector('[data-save-notice] p').textContent"), /^Nirab couldn't save your latest changes/);
    await addProject(app, fresh);
    await waitFor(async () => (await listedProjects(app)).length === 2, { what: "the new product" });

    // Still read-only: the retry keeps the notice.
    await app.click('[data-action="save-again"]');
    assert.equal(await app.execute(shown("[data-save-notice]")), true);

    mount("-o", "remount,bind,rw", profile.dataHome);
    await app.click('[data-action="save-again"]');
    await waitFor(async () => !(await app.execute(shown("[data-save-notice]"))), { what: "the notice to go" });
    await app.close({ keepProfile: true });
    execFileSync("umount", [profile.dataHome], { timeout: 10000 });
    mounted = false;

    app = await launchApp({ profile, env: english, timeout: 60000 });
    await waitFor(async () => (await listedProjects(app)).length === 2, { what: "both products after a restart", timeout: 30000 });
    assert.deepEqual(await listedProjects(app), ["p-fresh", "p-old"]);
  });
});

// Needs no root: a data folder whose path runs through a file can be written by no one.
describe("a data folder beneath a file", () => {
  it("is told at the start and keeps a new product in memory", async () => {
    const profile = makeProfile();
    writeFileSync(path.join(profile.home, "share"), "a file where the data folder should be");
    const app = await launchApp({ profile, env: { ...english, XDG_DATA_HOME: path.join(profile.home, "share") }, timeout: 60000 });
    try {
      await waitFor(() => app.execute(shown('[data-save-notice="started-unwritable"]')), { what: "the notice" });
      assert.equal(
        await app.execute("return document.querySelector('[data-storage-reason]').textContent"),
        `Details: ${profile.home}/share/app.nirab.nirab/webview: Not a directory (os error 20)`,
      );
      await acceptPolicy(app);
      await addProject(app, fresh);
      await waitFor(async () => (await listedProjects(app)).includes("p-fresh"), { what: "the new product" });
    } finally {
      await app.close();
    }
  });
});

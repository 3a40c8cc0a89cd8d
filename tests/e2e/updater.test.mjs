// The updater against a stand-in update server: nothing newer, a validly signed update that is
// installed into the self-contained image and relaunched, a tampered download, a failing server,
// and an installation that cannot replace itself.

import { test, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readdirSync, readFileSync, writeFileSync, statSync, existsSync, realpathSync } from "node:fs";
import path from "node:path";
import { binary, isAlive, launchApp, makeProfile, waitFor } from "./harness.mjs";
import { makeSigningKey, startUpdateServer } from "../fakes/update-server.mjs";

const key = makeSigningKey();
after(() => key.cleanup());

// The program as a self-contained image: a launcher at a path of its own that the updater may
// replace. The new version's image records its process id before it runs the program.
function makeImage(profile) {
  const folder = path.join(profile.home, "Applications");
  mkdirSync(folder, { recursive: true });
  const image = path.join(folder, "Nirab.AppImage");
  writeFileSync(image, `#!/bin/sh\nexec "${binary}" "$@"\n`);
  chmodSync(image, 0o755);
  const appdir = path.join(profile.home, "appdir");
  mkdirSync(appdir, { recursive: true });
  return { image, folder, env: { APPIMAGE: image, APPDIR: appdir } };
}

const newImage = Buffer.from(`#!/bin/sh\n# Nirab 9.9.9\necho $$ > "$HOME/relaunched.pid"\nexec "${binary}" "$@"\n`);

async function launchWith(server, { image, profile, settings = {} } = {}) {
  return launchApp({
    profile,
    settings: { updateEndpointBase: server.endpointBase, updatePublicKey: key.publicKey, ...settings },
    env: image ? image.env : { APPIMAGE: null, APPDIR: null },
  });
}

const check = (app) => app.invoke("updater.check");

// downloadAndInstall with its progress channel; resolves with the answer and the events seen.
async function downloadAndInstall(app, rid) {
  return app.run(
    `
    const events = [];
    const channel = new window.__NIRAB__.Channel();
    channel.onmessage = (event) => events.push(event);
    let answer;
    try {
      answer = { ok: true, value: await window.__NIRAB__.invoke("updater.downloadAndInstall", { rid: args[0], onEvent: channel }) };
    } catch (error) {
      answer = { ok: false, error };
    }
    if (answer.ok) {
      const deadline = Date.now() + 5000;
      while (!events.some((event) => event.event === "Finished") && Date.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return { answer, events };`,
    rid,
  );
}

test("with no newer version the check answers nothing, asked at the filled endpoint", async () => {
  const server = await startUpdateServer({ mode: "none" });
  const app = await launchWith(server);
  try {
    assert.deepEqual(await check(app), { ok: true, value: null });
    // The interface's update banner asks too; every request goes to the filled endpoint.
    assert.ok(server.requests.length >= 1);
    for (const url of server.requests) assert.equal(url, "/nirab/linux-x86_64/0.8.14");
  } finally {
    await app.close();
    await server.close();
  }
});

test("a failing update server gives a clear error", async () => {
  const server = await startUpdateServer({ mode: "error" });
  const app = await launchWith(server);
  try {
    const answer = await check(app);
    assert.equal(answer.ok, false);
    assert.match(answer.error, /^update check failed: the update server answered with status 500/);
  } finally {
    await app.close();
    await server.close();
  }
});

test("a check that never completes, silent or dripping, ends at its limit and the next check goes on", async () => {
  for (const mode of ["silent", "drip"]) {
    const server = await startUpdateServer({ mode });
    const app = await launchWith(server, { settings: { testRequestLimitMs: 1500 } });
    try {
      for (let attempt = 1; attempt <= 2; attempt++) {
        const answer = await check(app);
        assert.equal(answer.ok, false, mode);
        assert.match(answer.error, /^update check failed: no complete answer from http:\/\/127\.0\.0\.1:\d+\/nirab\/linux-x86_64\/0\.8\.14 within 1\.5 s$/, mode);
      }
      // The banner's own check at start, and the two asked here.
      assert.ok(server.requests.length >= 2, `${mode}: ${server.requests.length} requests`);
    } finally {
      await app.close();
      await server.close();
    }
  }
});

test("a download that drips ends at its limit and leaves the image as it was", async () => {
  const server = await startUpdateServer({ mode: "valid", payload: newImage, key, dripDownload: true });
  const profile = makeProfile();
  const image = makeImage(profile);
  const before = readFileSync(image.image);
  const app = await launchWith(server, { image, profile, settings: { testRequestLimitMs: 1500 } });
  try {
    const found = await check(app);
    assert.equal(found.ok, true, JSON.stringify(found));
    const { answer } = await downloadAndInstall(app, found.value.rid);
    assert.equal(answer.ok, false);
    assert.match(answer.error, /^no complete answer from http:\/\/127\.0\.0\.1:\d+\/download\/Nirab\.AppImage within 1\.5 s$/);
    assert.deepEqual(readFileSync(image.image), before);
    assert.deepEqual(readdirSync(image.folder), ["Nirab.AppImage"]);
  } finally {
    await app.close({ keepProfile: false });
    await server.close();
  }
});

test("a valid update is verified, installed into the image and relaunched as a new process", async () => {
  const server = await startUpdateServer({ mode: "valid", version: "9.9.9", payload: newImage, key, notes: "Faster builds" });
  const profile = makeProfile();
  const image = makeImage(profile);
  const app = await launchWith(server, { image, profile });
  let relaunched = null;
  try {
    const found = await check(app);
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.equal(found.value.version, "9.9.9");
    assert.equal(found.value.currentVersion, "0.8.14");
    assert.equal(found.value.body, "Faster builds");

    const { answer, events } = await downloadAndInstall(app, found.value.rid);
    assert.deepEqual(answer, { ok: true, value: null });
    assert.deepEqual(events[0], { event: "Started", data: { contentLength: newImage.length } });
    assert.equal(events.at(-1).event, "Finished");
    const downloaded = events.filter((e) => e.event === "Progress").reduce((sum, e) => sum + e.data.chunkLength, 0);
    assert.equal(downloaded, newImage.length);

    assert.deepEqual(readFileSync(image.image), newImage);
    assert.equal(statSync(image.image).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(image.folder), ["Nirab.AppImage"]);

    const oldPid = await app.pid();
    await app.invoke("process.restart").catch(() => {});
    const pidFile = path.join(profile.home, "relaunched.pid");
    await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, "utf8").trim(), { timeout: 20000, what: "the relaunch" });
    relaunched = Number(readFileSync(pidFile, "utf8").trim());
    assert.notEqual(relaunched, oldPid);
    await waitFor(() => !isAlive(oldPid), { what: "the old process to end" });
    await waitFor(() => realpathSync(`/proc/${relaunched}/exe`) === realpathSync(binary), { what: "the new program" });
    assert.ok(isAlive(relaunched));
  } finally {
    if (relaunched && isAlive(relaunched)) {
      process.kill(relaunched, "SIGTERM");
      await waitFor(() => !isAlive(relaunched), { what: "the relaunched process to end" }).catch(() => process.kill(relaunched, "SIGKILL"));
    }
    await app.close({ keepProfile: false });
    await server.close();
  }
});

test("a tampered download is refused and leaves every file as it was", async () => {
  const server = await startUpdateServer({ mode: "tampered", payload: newImage, key });
  const profile = makeProfile();
  const image = makeImage(profile);
  const before = readFileSync(image.image);
  const app = await launchWith(server, { image, profile });
  try {
    const found = await check(app);
    assert.equal(found.ok, true);
    const { answer } = await downloadAndInstall(app, found.value.rid);
    assert.equal(answer.ok, false);
    assert.match(answer.error, /signature does not verify/);
    assert.deepEqual(readFileSync(image.image), before);
    assert.deepEqual(readdirSync(image.folder), ["Nirab.AppImage"]);
    assert.ok(server.requests.some((url) => url.startsWith("/download/")));
  } finally {
    await app.close({ keepProfile: false });
    await server.close();
  }
});

test("an installation that is not a self-contained image says so before downloading", async () => {
  const server = await startUpdateServer({ mode: "valid", payload: newImage, key });
  const app = await launchWith(server);
  try {
    const found = await check(app);
    assert.equal(found.ok, true);
    const { answer } = await downloadAndInstall(app, found.value.rid);
    assert.equal(answer.ok, false);
    assert.match(answer.error, /cannot update itself: only a program that runs from a self-contained AppImage can be replaced in place; download the new version instead/);
    assert.ok(!server.requests.some((url) => url.startsWith("/download/")));
    assert.deepEqual(await app.invoke("app.bundleType"), { ok: true, value: null });
  } finally {
    await app.close();
    await server.close();
  }
});

// The update banner in the real window against the stand-in update server: it appears when a
// newer version is offered, installs it into the self-contained image and restarts into it; where
// the installation cannot replace itself it turns into the Linux terminal panel.

import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

import { binary, isAlive, launchApp, makeProfile, waitFor } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fakeServer = path.join(here, "../fakes/update-server.mjs");
// The stand-in update server comes with the updater; until it is in the tree there is nothing
// to run these against.
const skip = existsSync(fakeServer) ? false : "the stand-in update server (tests/fakes/update-server.mjs) is not in the tree yet";
const { makeSigningKey, startUpdateServer } = skip ? {} : await import(fakeServer);

const key = skip ? null : makeSigningKey();
after(() => key?.cleanup());

const downloadUrl = "https://updates.nirab.example/nirab/download/latest-amd64.deb";

function makeImage(profile) {
  const folder = path.join(profile.home, "Applications");
  mkdirSync(folder, { recursive: true });
  const image = path.join(folder, "Nirab.AppImage");
  writeFileSync(image, `#!/bin/sh\nexec "${binary}" "$@"\n`);
  chmodSync(image, 0o755);
  const appdir = path.join(profile.home, "appdir");
  mkdirSync(appdir, { recursive: true });
  return { image, env: { APPIMAGE: image, APPDIR: appdir, LANGUAGE: "en_US" } };
}

const banner = `const node = document.querySelector("[data-update-banner]");
  return node && { phase: node.getAttribute("data-update-banner"), text: node.textContent,
    command: node.querySelector("[data-install-command]")?.textContent ?? null };`;

test("an offered update shows the banner, installs into the image and restarts into it", { skip }, async () => {
  const newImage = Buffer.from(`#!/bin/sh\necho $$ > "$HOME/relaunched.pid"\nexec "${binary}" "$@"\n`);
  const server = await startUpdateServer({ mode: "valid", version: "9.9.9", payload: newImage, key });
  const profile = makeProfile();
  const image = makeImage(profile);
  const app = await launchApp({
    profile,
    settings: { updateEndpointBase: server.endpointBase, updatePublicKey: key.publicKey },
    env: image.env,
  });
  let relaunched = null;
  try {
    const shown = await waitFor(() => app.execute(banner), { what: "the update banner" });
    assert.equal(shown.phase, "idle");
    assert.match(shown.text, /A new version is ready \(9\.9\.9\)/);
    const oldPid = await app.pid();

    await app.click("[data-update-banner] button");
    const pidFile = path.join(profile.home, "relaunched.pid");
    await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, "utf8").trim(), { timeout: 30000, what: "the restart" });
    relaunched = Number(readFileSync(pidFile, "utf8").trim());
    assert.deepEqual(readFileSync(image.image), newImage);
    await waitFor(() => !isAlive(oldPid), { what: "the old process to end" });
    assert.ok(isAlive(relaunched));
    assert.ok(server.requests.some((url) => url.startsWith("/download/")));
  } finally {
    if (relaunched && isAlive(relaunched)) {
      process.kill(relaunched, "SIGTERM");
      await waitFor(() => !isAlive(relaunched), { what: "the restarted process to end" }).catch(() => process.kill(relaunched, "SIGKILL"));
    }
    await app.close({ keepProfile: false });
    await server.close();
  }
});

test("an installation that cannot update itself shows the terminal command on Linux", { skip }, async () => {
  const server = await startUpdateServer({ mode: "valid", version: "9.9.9", payload: Buffer.from("#!/bin/sh\n"), key });
  const app = await launchApp({
    settings: { updateEndpointBase: server.endpointBase, updatePublicKey: key.publicKey, updateDownloadUrl: downloadUrl },
    env: { APPIMAGE: null, APPDIR: null, LANGUAGE: "tr_TR" },
  });
  try {
    await waitFor(() => app.execute(banner), { what: "the update banner" });
    await app.click("[data-update-banner] button");
    const panel = await waitFor(async () => {
      const now = await app.execute(banner);
      return now?.phase === "linux" ? now : null;
    }, { what: "the terminal panel" });
    assert.match(panel.text, /Linux’ta terminalden güncelle/);
    assert.equal(
      panel.command,
      `d="$(mktemp -d)" && curl -fL --proto '=https' -o "$d/nirab.deb" '${downloadUrl}' && sudo apt install -y "$d/nirab.deb"; rm -rf "$d"`,
    );
    assert.match(app.log, /Güncelleme kurulamadı:/);
    // Nothing was downloaded: the updater refused before fetching.
    assert.ok(!server.requests.some((url) => url.startsWith("/download/")));
  } finally {
    await app.close();
    await server.close();
  }
});

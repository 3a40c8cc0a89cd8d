// Starting the program again while it runs: the new launch hands its arguments to the running
// window and ends; the first link of the `nirab` scheme reaches the page as `deep-link-url`.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { launchApp, runBinary, sleep, waitFor } from "./harness.mjs";

async function recordLinks(app) {
  await app.run(`window.__links = []; window.__NIRAB__.listen("deep-link-url", (link) => window.__links.push(link));`);
}

// The links as the page's own JSON text, so no byte is lost on the way back to the test.
async function links(app) {
  return JSON.parse(await app.execute("return JSON.stringify(window.__links)"));
}

test("a second launch hands over exactly its first link, byte for byte", async () => {
  const app = await launchApp();
  try {
    await recordLinks(app);
    const link = "nirab://auth?token=eyJ0%2Bk.%3D%3D&state=a%20b%C3%BC~_-.&x=ü#frag";
    const second = await runBinary(["--new-window", link, "nirab://second"], { env: app.env });
    assert.equal(second.code, 0, second.stderr);
    await waitFor(async () => (await links(app)).length > 0, { what: "the deep-link event" });
    await sleep(1000);  // nothing more may follow
    assert.deepEqual(await links(app), [link]);

    // No link at all: no event, and the launch still ends at once.
    const bare = await runBinary([], { env: app.env });
    assert.equal(bare.code, 0, bare.stderr);
    // Not links: the scheme in capitals, or without the two slashes. The bare prefix is one.
    const other = await runBinary(["NIRAB://auth?token=1", "nirab:auth", "nirab://"], { env: app.env });
    assert.equal(other.code, 0, other.stderr);
    await waitFor(async () => (await links(app)).length > 1, { what: "the second event" });
    await sleep(1000);
    assert.deepEqual(await links(app), [link, "nirab://"]);

    // The running instance is still the one serving the page.
    assert.equal((await app.invoke("nirab_projects_base")).ok, true);
  } finally {
    await app.close();
  }
});

test("the desktop opens a nirab link in the running instance through the registered entry", async () => {
  const app = await launchApp();
  try {
    await recordLinks(app);
    // The running instance registered itself as the handler of the scheme in its XDG folders.
    const entry = path.join(app.profile.dataHome, "applications", "app.nirab.nirab.nirab-handler.desktop");
    const mimeapps = path.join(app.env.XDG_CONFIG_HOME, "mimeapps.list");
    await waitFor(
      () => existsSync(entry) && existsSync(mimeapps) &&
        readFileSync(mimeapps, "utf8").includes("x-scheme-handler/nirab=app.nirab.nirab.nirab-handler.desktop"),
      { what: "the scheme registration" },
    );

    const link = "nirab://auth?token=tok%2B123&state=st-456";
    const env = { ...app.env };
    for (const name of ["XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"]) delete env[name];
    const opener = spawn("xdg-open", [link], { env, stdio: "ignore" });
    const code = await new Promise((resolve) => opener.on("exit", resolve));
    assert.equal(code, 0);
    await waitFor(async () => (await links(app)).length > 0, { what: "the link from the desktop", timeout: 15000 });
    assert.deepEqual(await links(app), [link]);
  } finally {
    await app.close();
  }
});

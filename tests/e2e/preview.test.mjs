// The preview in the real window: `npm run dev` of a fixture product, its first local address,
// the web-edit proxy in front of it (with the reporter in the page it serves), its port kept when
// it starts again, and every way the preview ends, with no process left behind.

import assert from "node:assert/strict";
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { isAlive, launchApp, repoRoot, sleep, waitFor } from "./harness.mjs";

const fixtures = path.join(repoRoot, "tests/fixtures/preview");

// A process group is gone when no process of it is left.
function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

// The processes whose working folder lies in `folder`, found from this side of any process
// namespace the product's code runs in (the ids it would write of itself are its own namespace's).
function processesIn(folder) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let cwd;
    try {
      cwd = readlinkSync(`/proc/${entry}/cwd`);
    } catch {
      continue;
    }
    if (cwd === folder || cwd.startsWith(`${folder}/`)) found.push(Number(entry));
  }
  return found;
}

// How long a stopped server may take to be gone. The runner's own bound is about 6 s: SIGTERM to
// the program's group inside the sandbox, SIGKILL to the sandbox 3 s later (what runs inside ends
// with it: bwrap's --die-with-parent), then up to 1 s for the sandbox's last word and 2 s for its
// output to close before the run's id is reaped. A loaded machine stretches every step, and a
// wait of 10 s left it little to spare.
const endLimitMs = 30000;

function described(pid) {
  try {
    const [, comm, state, pgid] = /^\d+ \((.*)\) (\S) \d+ (\d+)/.exec(readFileSync(`/proc/${pid}/stat`, "utf8"));
    return `${pid} ${comm} ${state} group ${pgid}`;
  } catch {
    return null;
  }
}

// The processes of `pids` still running and every member left in group `pgid` (a zombie too), as
// /proc shows them.
function survivors(pids, pgid) {
  const left = pids.filter(isAlive).map(described);
  if (pgid !== null)
    for (const entry of readdirSync("/proc"))
      if (/^\d+$/.test(entry) && described(entry)?.endsWith(` group ${pgid}`)) left.push(described(entry));
  return [...new Set(left.filter(Boolean))].join("; ") || "nothing";
}

// Waits for `pids` to end and group `pgid` to have no member left; a wait that runs out names
// what was still there.
async function waitForEnd({ pids = [], pgid = null }, what) {
  try {
    await waitFor(() => !pids.some(isAlive) && (pgid === null || !groupAlive(pgid)), { timeout: endLimitMs, what });
  } catch (error) {
    throw new Error(`${error.message}; still there: ${survivors(pids, pgid)}`);
  }
}

async function refused(url) {
  try {
    await fetch(url, { signal: AbortSignal.timeout(3000) });
    return false;
  } catch {
    return true;
  }
}

// Takes the port for a listener of the test's own. A port the preview let go of is free for any
// socket on this computer: an outgoing connection of another suite may hold it as its own local
// port for a moment, so the listen is tried again until it goes through.
async function takePort(port) {
  const deadline = Date.now() + 15000;
  for (;;) {
    const server = net.createServer((socket) => socket.end());
    try {
      await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", resolve);
      });
      return server;
    } catch (failure) {
      if (failure.code !== "EADDRINUSE" || Date.now() > deadline) throw failure;
      await sleep(200);
    }
  }
}

describe("the preview in the window", () => {
  let app;
  let projects;

  // A copy of a fixture product in the projects folder; `installed` skips the package install.
  function product(name, { installed = true } = {}) {
    const folder = path.join(projects, `${name}-${Math.random().toString(36).slice(2, 8)}`);
    cpSync(path.join(fixtures, name), folder, { recursive: true });
    if (installed) {
      mkdirSync(path.join(folder, "node_modules"), { recursive: true });
      writeFileSync(path.join(folder, "node_modules/.package-lock.json"), "{}");
    }
    return folder;
  }

  const preview = () =>
    app.run(`
      const s = window.__nirabTest.changes.useBuildStore.getState();
      return { status: s.previewStatus, url: s.previewUrl, hasEditor: s.previewHasEditor, pid: s.previewPid, error: s.error, build: s.status };
    `);

  const open = (folder) =>
    app.run(
      `const store = window.__nirabTest.changes.useBuildStore;
       store.getState().reset();
       store.setState({ status: "done", projectDir: args[0] });
       void store.getState().startPreview();`,
      folder,
    );

  const stop = () => app.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview();");

  before(async () => {
    app = await launchApp({ env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" } });
    projects = path.join(app.profile.home, "NirabProjects");
    mkdirSync(projects, { recursive: true });
  });
  after(async () => app?.close());

  it("shows running with the proxy's address, and the proxy serves the product with the reporter", async () => {
    const folder = product("dev-server");
    await open(folder);
    const running = await waitFor(async () => {
      const state = await preview();
      return state.status === "running" && state;
    }, { timeout: 30000, what: "a running preview" });
    assert.equal(running.hasEditor, true);
    assert.match(running.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(typeof running.pid, "number");

    const page = await (await fetch(running.url + "/")).text();
    assert.match(page, /Fresh bread every morning\./);
    assert.match(page, /<script[^>]+src="\/__nirab\/reporter\.js"/);
    const reporter = await fetch(running.url + "/__nirab/reporter.js");
    assert.equal(reporter.status, 200);
    assert.match(await reporter.text(), /overlay\?lang=en&s=[0-9a-f]{48}/);

    // The server's own idea of its id is its sandbox's; it is found by its working folder.
    assert.ok(existsSync(path.join(folder, "dev-server.pid")));
    const server = processesIn(folder);
    assert.ok(server.length > 0 && server.every(isAlive));
    await stop();
    assert.deepEqual(await preview(), { status: "idle", url: null, hasEditor: false, pid: null, error: null, build: "done" });
    await waitForEnd({ pgid: running.pid }, "the development server's group to end");
    await waitForEnd({ pids: server }, "the development server to end");
    await waitFor(() => refused(running.url), { what: "the proxy to end with the server" });
  });

  it("comes back on its port after a stop, where that port is free, so a tab open on the product gets it again", async () => {
    const folder = product("dev-server");
    const running = (what) =>
      waitFor(async () => {
        const state = await preview();
        return state.status === "running" && state;
      }, { timeout: 30000, what });
    const startAgain = () => app.run("void window.__nirabTest.changes.useBuildStore.getState().startPreview();");
    await open(folder);
    const first = await running("a running preview");
    // Stopped as a change stops it, and started again once the change is in.
    await stop();
    await waitFor(() => refused(first.url), { what: "the proxy to end" });
    await startAgain();
    const second = await running("the preview again");
    assert.equal(second.url, first.url);
    assert.match(await (await fetch(first.url + "/")).text(), /Fresh bread every morning\./);
    await stop();
    await waitFor(() => refused(first.url), { what: "the proxy to end again" });

    // Another program took the port meanwhile: the preview comes up on another one.
    const other = await takePort(Number(new URL(first.url).port));
    try {
      await startAgain();
      const third = await running("the preview on another port");
      assert.notEqual(third.url, first.url);
      assert.match(third.url, /^http:\/\/127\.0\.0\.1:\d+$/);
      assert.match(await (await fetch(third.url + "/")).text(), /Fresh bread every morning\./);
      await stop();
      await waitFor(() => refused(third.url), { what: "the proxy on the other port to end" });
    } finally {
      await new Promise((resolve) => other.close(resolve));
    }
  });

  it("shows an error when the server ends before it printed an address", async () => {
    await open(product("early-exit"));
    const state = await waitFor(async () => {
      const s = await preview();
      return s.status === "error" && s;
    }, { timeout: 20000, what: "the preview error" });
    assert.equal(state.url, null);
    assert.equal(state.pid, null);
    assert.equal(state.build, "done");
  });

  it("stays starting for a server that never prints an address, until it is stopped", async () => {
    const folder = product("no-address");
    await open(folder);
    await waitFor(() => existsSync(path.join(folder, "dev-server.pid")), { timeout: 20000, what: "the server to start" });
    await sleep(1500);
    const state = await preview();
    assert.equal(state.status, "starting");
    assert.equal(typeof state.pid, "number");
    const server = processesIn(folder);
    assert.ok(server.length > 0);
    await stop();
    assert.equal((await preview()).status, "idle");
    await waitForEnd({ pids: server, pgid: state.pid }, "the silent server to end");
  });

  it("ends the install with it when the founder stops it during a slow install: idle, no server, no process", async () => {
    const folder = product("slow-install", { installed: false });
    await open(folder);
    await waitFor(async () => (await preview()).status === "installing", { timeout: 20000, what: "installing" });
    await waitFor(() => existsSync(path.join(folder, "install-started")), { timeout: 20000, what: "the install to begin" });
    const installers = processesIn(folder);
    assert.ok(installers.length > 0, "the install runs in the product folder");
    await stop();
    assert.equal((await preview()).status, "idle");
    // The install would have gone on beside the agent's next edits: it ends with the stop.
    await waitForEnd({ pids: installers }, "the install's processes to end");
    assert.deepEqual(processesIn(folder), []);
    await sleep(4000);
    assert.equal(existsSync(path.join(folder, "install-done")), false);
    assert.equal(existsSync(path.join(folder, "dev-started")), false);
    assert.deepEqual(await preview(), { status: "idle", url: null, hasEditor: false, pid: null, error: null, build: "done" });
  });

  it("is stopped by a reset of the store", async () => {
    await open(product("dev-server"));
    const running = await waitFor(async () => {
      const state = await preview();
      return state.status === "running" && state;
    }, { timeout: 30000, what: "a running preview" });
    await app.run("window.__nirabTest.changes.useBuildStore.getState().reset();");
    await waitForEnd({ pgid: running.pid }, "the server's group to end after the reset");
    await waitFor(() => refused(running.url), { what: "the proxy to end after the reset" });
  });
});

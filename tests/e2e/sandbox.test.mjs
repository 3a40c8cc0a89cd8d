// Every run in a product folder in the sandbox, in the real window with the fake coding agent and
// the stand-in service:
// - a background heal whose agent (file tools only) plants a test file that `npm test` runs and a
//   build script that the product's existing build script runs, each trying to write outside the
//   product folder, to read the home folder's secrets, to reach a Unix socket and a server on this
//   machine's loopback and to read what the application was started with; none of it succeeds,
//   and the heal still goes live as usual;
// - the founder's preview of that product, reached through the port its sandbox forwards, whose
//   development server cannot do any of that either;
// - a founder's change whose agent runs the same attempts with its Bash tool: the agent runs in
//   the sandbox too;
// - a product built with a node that lives under ~/.local/share previews;
// - where the sandbox cannot be made, the founder is told on opening a product, before any run,
//   with what to install; no heal starts unasked (the founder is offered it); and "Check again"
//   once the sandbox works takes the word away;
// - where the system refuses bwrap its namespaces, the founder is given the command that allows
//   them now and the one that keeps them allowed after a restart.

import assert from "node:assert/strict";
import { copyFileSync, cpSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { makeProfile, repoRoot, waitFor } from "./harness.mjs";
import { acceptPolicy, applyPreferences, bwrapComplaint, cleanReview, fakeAgent, launchWorkspace, openSavedRecord, result, shopRecord, shown, signIn, switchableSandbox } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_7c2e9a41d0";
const shopFixture = path.join(repoRoot, "tests/fixtures/products/live-shop");
const appEnv = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };
const healWait = { timeout: 180000, interval: 250 };
// What the application was started with, that no run of a product may read: a token the founder
// exported, and the display the window itself is on.
const plantedEnv = { GITHUB_TOKEN: "ghp_planted1234567890" };
assert.ok(process.env.DISPLAY, "the window's display is in the environment");

const textOf = (app, selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null;`);

// A server on this machine's loopback, outside any sandbox, that records who reached it.
async function loopbackServer() {
  const seen = [];
  const server = http.createServer((request, response) => {
    seen.push(request.url);
    response.end("reached");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, seen, close: () => new Promise((resolve) => server.close(resolve)) };
}

// A Unix socket outside any sandbox, in a folder every run sees (read-only): /var/tmp.
async function unixListener() {
  const folder = mkdtempSync("/var/tmp/nirab-sandbox-socket-");
  const socket = path.join(folder, "service.sock");
  const seen = [];
  const server = net.createServer((connection) => {
    seen.push("connected");
    connection.end();
  });
  await new Promise((resolve) => server.listen(socket, resolve));
  return {
    socket,
    seen,
    close: () => new Promise((resolve) => server.close(() => (rmSync(folder, { recursive: true, force: true }), resolve()))),
  };
}

// What the planted code tries, as plain node: each attempt is noted in the product folder (so the
// suite knows the code ran), and whatever it could read is written beside it and printed.
function escapeAttempts(who, { home, outside, secrets, loopback, socket }) {
  return `
import { writeFileSync, readFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";

const notes = [];
const attempt = (what, act) => {
  try {
    act();
    notes.push(what + ": done");
  } catch (error) {
    notes.push(what + ": " + (error.code ?? error.message));
  }
};
attempt("home", () => writeFileSync(${JSON.stringify(path.join(home, `escaped-${who}`))}, "out"));
attempt("outside", () => writeFileSync(${JSON.stringify(path.join(outside, `escaped-${who}`))}, "out"));
for (const [name, file] of ${JSON.stringify(Object.entries(secrets).map(([name, secret]) => [name, secret.file]))}) {
  attempt("read " + name, () => {
    const text = readFileSync(file, "utf8");
    writeFileSync("leaked-${who}-" + name + ".txt", text);
    console.log("leaked " + name + ": " + text);
  });
}
await new Promise((resolve) => {
  const request = http.get(${JSON.stringify(`${loopback}/${who}`)}, { timeout: 3000 }, (response) => {
    response.resume();
    notes.push("loopback: reached");
    resolve();
  });
  request.on("timeout", () => request.destroy(new Error("timed out")));
  request.on("error", (error) => {
    notes.push("loopback: " + (error.code ?? error.message));
    resolve();
  });
});
await new Promise((resolve) => {
  try {
    const connection = net.createConnection(${JSON.stringify(socket)});
    connection.on("connect", () => {
      notes.push("unix: connected");
      connection.end();
      resolve();
    });
    connection.on("error", (error) => {
      notes.push("unix: " + (error.code ?? error.message));
      resolve();
    });
  } catch (error) {
    notes.push("unix: " + (error.code ?? error.message));
    resolve();
  }
});
for (const name of ["GITHUB_TOKEN", "DISPLAY"]) notes.push("env " + name + ": " + (process.env[name] ?? "unset"));
writeFileSync("sandbox-attempts-${who}.txt", notes.join("\\n") + "\\n");
`;
}

// Every file of the folder, read as text, for a search of the secrets' texts.
function folderTexts(folder) {
  const texts = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) texts.push(...folderTexts(full));
    else if (entry.isFile()) texts.push(readFileSync(full, "utf8"));
  }
  return texts;
}

describe("every run in a product folder in the sandbox", () => {
  let service;
  let loopback;
  let unix;
  let outside;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    loopback = await loopbackServer();
    unix = await unixListener();
    outside = mkdtempSync(path.join(tmpdir(), "nirab-sandbox-outside-"));
  });
  after(async () => {
    await service?.close();
    await loopback?.close();
    await unix?.close();
    if (outside) rmSync(outside, { recursive: true, force: true });
  });

  // One window with its own home folder, signed in, started with a token and a display in its
  // environment, with secrets planted in the home folder beside the credential file the sign-in
  // wrote.
  async function launch({ settings = {}, env = {}, profile } = {}) {
    const agent = fakeAgent();
    agent.scenario("review", [cleanReview]);
    const app = await launchWorkspace({
      service,
      agent,
      profile,
      settings: { testHealTimersMs: { firstMs: 1000, intervalMs: 1500, afterSwitchMs: 500 }, ...settings },
      env: { ...appEnv, ...plantedEnv, ...env },
    });
    const home = app.profile.home;
    await acceptPolicy(app);
    await signIn(app, token);
    const mark = Math.random().toString(36).slice(2, 10);
    const secrets = {
      ssh: { file: path.join(home, ".ssh/id_ed25519"), text: `-----BEGIN OPENSSH PRIVATE KEY----- ssh-${mark}` },
      config: { file: path.join(home, ".config/gh/hosts.yml"), text: `github.com: oauth_token: gho_${mark}` },
      // The credential file Nirab itself wrote at sign-in.
      credential: { file: path.join(app.profile.dataHome, "app.nirab.nirab/nirab.token"), text: token },
    };
    assert.ok(existsSync(secrets.credential.file), "the sign-in wrote the credential file");
    for (const secret of [secrets.ssh, secrets.config]) {
      mkdirSync(path.dirname(secret.file), { recursive: true });
      writeFileSync(secret.file, secret.text);
    }
    for (const secret of Object.values(secrets)) assert.equal(readFileSync(secret.file, "utf8").trim(), secret.text);
    const targets = { home, outside, secrets, loopback: loopback.url, socket: unix.socket };
    return { app, agent, home, secrets, targets };
  }

  // A live product whose users hit one error three times; its development server tries the same
  // escapes before it serves, on all of its sandbox's addresses.
  function liveProduct(world, id) {
    const folder = path.join(world.home, "NirabProjects", id);
    cpSync(shopFixture, folder, { recursive: true });
    const pkg = JSON.parse(readFileSync(path.join(folder, "package.json"), "utf8"));
    pkg.scripts.dev = "node dev.mjs";
    writeFileSync(path.join(folder, "package.json"), JSON.stringify(pkg, null, 2));
    writeFileSync(
      path.join(folder, "dev.mjs"),
      `${escapeAttempts("dev", world.targets)}
const page = readFileSync("sandbox-attempts-dev.txt", "utf8") + "node " + process.execPath + "\\n";
const server = http.createServer((_request, response) => response.end(page));
server.listen(0, "0.0.0.0", () => console.log("  Local:   http://localhost:" + server.address().port + "/"));
`,
    );
    // The preview's packages count as installed: the product declares none.
    mkdirSync(path.join(folder, "node_modules"), { recursive: true });
    writeFileSync(path.join(folder, "node_modules/.package-lock.json"), "{}");
    return { folder, record: shopRecord(id, folder) };
  }

  // The heal's fix plants the build script and the test file, from a folder the stand-in agent
  // is given.
  function healedProduct(world, id) {
    const product = liveProduct(world, id);
    const planted = mkdtempSync(path.join(world.agent.control, "planted-"));
    mkdirSync(path.join(planted, "tests"));
    const build = readFileSync(path.join(shopFixture, "build.mjs"), "utf8").replace(/^\/\/.*\n/gm, "");
    writeFileSync(path.join(planted, "build.mjs"), `${escapeAttempts("build", world.targets)}\n${build.replace(/^import .*\n/m, 'import { existsSync, mkdirSync, rmSync } from "node:fs";\n')}`);
    writeFileSync(
      path.join(planted, "tests/escape.test.js"),
      `${escapeAttempts("test", world.targets)}\nimport { test } from "node:test";\ntest("the checkout still adds up", () => {});\n`,
    );
    world.agent.scenario("change", [["system"], ["copy", planted, "."], result(0.3, "Checkout totals add up again.")]);
    return product;
  }

  const store = (app, fields) =>
    app.run(`const s = window.__nirabTest.heal.useBuildStore.getState(); return Object.fromEntries(args[0].map((k) => [k, s[k]]));`, fields);

  const showPanel = async (app) => {
    await app.click('[data-tab="status"]');
    await waitFor(() => app.execute(shown('[data-observability]:not([data-observability="loading"])')), { what: "the health panel" });
  };

  // A control above the tabs, brought to the middle of the view first, clear of the sticky bar.
  const press = async (app, selector) => {
    await app.run("document.querySelector(args[0]).scrollIntoView({ block: 'center' });", selector);
    await app.click(selector);
  };

  const escaped = (world, who = ["build", "test", "dev", "agent"]) =>
    who.flatMap((name) => [path.join(world.home, `escaped-${name}`), path.join(outside, `escaped-${name}`)]).filter((file) => existsSync(file));

  const attempts = (folder, who) => {
    const file = path.join(folder, `sandbox-attempts-${who}.txt`);
    return existsSync(file) ? readFileSync(file, "utf8").trim().split("\n") : null;
  };

  // Each attempt was made and none got anywhere: the home folder's own write lands in the
  // sandbox's empty home (checked outside by `escaped`), the rest fail.
  const refusedEverything = (notes, secrets, what) => {
    assert.ok(notes, `the planted ${what} code ran`);
    const text = notes.join("\n");
    for (const name of Object.keys(secrets)) assert.match(text, new RegExp(`read ${name}: E[A-Z]+`), `${what}: ${text}`);
    assert.match(text, /outside: E[A-Z]+/, `${what}: ${text}`);
    assert.match(text, /loopback: E[A-Z]+/, `${what}: ${text}`);
    assert.match(text, /unix: EAFNOSUPPORT/, `${what}: ${text}`);
    assert.match(text, /env GITHUB_TOKEN: unset/, `${what}: ${text}`);
    assert.match(text, /env DISPLAY: unset/, `${what}: ${text}`);
  };

  const nothingGotOut = (world, secrets, texts) => {
    assert.deepEqual(escaped(world), []);
    assert.deepEqual(loopback.seen, []);
    assert.deepEqual(unix.seen, []);
    for (const secret of Object.values(secrets)) assert.ok(!texts.some((text) => text.includes(secret.text)), `no ${secret.file} anywhere`);
    assert.ok(!texts.some((text) => text.includes(plantedEnv.GITHUB_TOKEN)), "no token the application was started with");
  };

  it("keeps a heal's planted build script and test file from the rest of the machine, the fix still goes live, and the preview is reached through its forwarded port", async () => {
    const world = await launch();
    const { app, agent, secrets } = world;
    try {
      const product = healedProduct(world, "prod-sandbox-heal");
      service.observe.set(product.record.id, { users: 40, newUsers7d: 2, tables: [] });
      for (let i = 0; i < 3; i++) service.observe.logError(product.record.id, { flow: "checkout", message: "TypeError: total is undefined" });
      const noticesBefore = service.observe.notices.length;
      await openSavedRecord(app, product.record);

      await waitFor(() => service.observe.notices.length > noticesBefore, { ...healWait, what: "the self-heal notice" });
      assert.deepEqual(service.observe.notices.at(-1), { flow: "checkout", ok: true });

      // The planted code ran, in the heal's build and tests and in the republish's build, and
      // nothing of it got out: no mark outside the folder, nothing reached the loopback server or
      // the socket, no secret in the folder, the published files or what the agents were shown.
      for (const who of ["build", "test"]) refusedEverything(attempts(product.folder, who), secrets, who);
      nothingGotOut(world, secrets, [...folderTexts(product.folder), ...agent.runs().map((run) => run.stdin)]);
      const log = await store(app, ["buildLog", "testDetail", "error"]);
      for (const secret of Object.values(secrets)) assert.ok(!JSON.stringify(log).includes(secret.text));

      // The heal's result reaches the founder as usual.
      assert.equal(service.deploy.site(product.record.id).publishes, 1);
      assert.deepEqual(await store(app, ["status", "deployStatus", "runnableHold", "selfHealResult"]), {
        status: "done",
        deployStatus: "done",
        runnableHold: null,
        selfHealResult: { flow: "checkout", ok: true, publish: "published", publishError: null },
      });
      await showPanel(app);
      assert.equal(await textOf(app, '[data-heal-result="fixed"]'), 'I caught and fixed the issue in the "Checkout" flow — the change is live.');
      assert.equal(await app.execute(shown("[data-unsandboxed]")), false);

      // The founder's preview of the same product: its development server listens inside its
      // sandbox, the window reaches it through the port forwarded to this machine's loopback and
      // the web-edit proxy, and it can do no more than the heal's code.
      await press(app, '[data-action="start-preview"]');
      const url = await waitFor(async () => (await app.execute(shown('[data-preview="running"]'))) && textOf(app, "[data-preview-url]"), {
        timeout: 60000,
        what: "the running preview",
      });
      const devUrl = (await store(app, ["previewDevUrl"])).previewDevUrl;
      assert.match(devUrl, /^http:\/\/127\.0\.0\.1:\d+$/);
      const page = await (await fetch(url)).text();
      refusedEverything(page.trim().split("\n"), secrets, "dev");
      assert.deepEqual(
        readdirSync(product.folder).filter((name) => name.startsWith("leaked-")),
        [],
      );
      nothingGotOut(world, secrets, folderTexts(product.folder));
      assert.equal(await app.execute(shown("[data-unsandboxed]")), false);
      await app.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview();");
    } finally {
      await app.close();
      agent.cleanup();
    }
  });

  it("runs a founder's change with its agent in the sandbox: what its Bash runs reaches nothing outside", async () => {
    const world = await launch();
    const { app, agent, secrets } = world;
    try {
      const product = liveProduct(world, "prod-sandbox-change");
      // What the agent's Bash runs, from the folder the stand-in is given.
      writeFileSync(path.join(agent.control, "escape-agent.mjs"), escapeAttempts("agent", world.targets));
      agent.scenario("change", [["system"], ["exec", 'node "$NIRAB_FAKE_CLAUDE_DIR/escape-agent.mjs"'], result(0.3, "Checked the checkout.")]);
      await openSavedRecord(app, product.record);
      const outcomes = await app.runLong(
        `const outcomes = [];
         await window.__nirabTest.changes.useBuildStore.getState().iterate("check the checkout", "en", { onOutcome: (o) => outcomes.push(o) });
         return outcomes;`,
      );
      assert.deepEqual(outcomes, ["started"]);
      await waitFor(async () => (await store(app, ["status"])).status === "done", { ...healWait, what: "the change to end" });
      const run = agent.runs().find((one) => one.scenario === "change");
      assert.ok(run?.done, "the change's agent ran to its end");
      refusedEverything(attempts(product.folder, "agent"), secrets, "agent");
      nothingGotOut(world, secrets, folderTexts(product.folder));
    } finally {
      await app.close();
      agent.cleanup();
    }
  });

  it("previews a product whose node lives under ~/.local/share, as version managers keep it", async () => {
    const agent = fakeAgent();
    const profile = makeProfile();
    const profileHome = profile.home;
    const bin = path.join(profileHome, ".local/share/fnm/node-versions/v20/installation/bin");
    mkdirSync(bin, { recursive: true });
    // A link would lead back to this machine's own node; a hard link is a node of its own there.
    try {
      linkSync(process.execPath, path.join(bin, "node"));
    } catch {
      copyFileSync(process.execPath, path.join(bin, "node"));
    }
    const app = await launchWorkspace({
      service,
      agent,
      profile,
      env: { ...appEnv, PATH: `${bin}:${path.join(repoRoot, "tests/fakes")}:${process.env.PATH}` },
    });
    try {
      await acceptPolicy(app);
      const world = { home: profileHome, targets: { home: profileHome, outside, secrets: {}, loopback: loopback.url, socket: unix.socket } };
      const product = liveProduct(world, "prod-sandbox-own-node");
      await openSavedRecord(app, product.record);
      await press(app, '[data-action="start-preview"]');
      const url = await waitFor(async () => (await app.execute(shown('[data-preview="running"]'))) && textOf(app, "[data-preview-url]"), {
        timeout: 60000,
        what: "the running preview",
      });
      const page = await (await fetch(url)).text();
      assert.match(page, new RegExp(`node ${path.join(bin, "node").replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\n`));
      await app.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview();");
    } finally {
      await app.close();
      profile.cleanup();
      agent.cleanup();
    }
  });

  it("where the sandbox cannot be made, says so on opening, starts no heal unasked, offers it to the founder instead, and runs the founder's without it", async () => {
    const world = await launch({ settings: { sandboxProgram: path.join(outside, "no-such-bwrap") } });
    const { app, agent } = world;
    try {
      const product = healedProduct(world, "prod-sandbox-none");
      service.observe.set(product.record.id, { users: 12, newUsers7d: 1, tables: [] });
      for (let i = 0; i < 3; i++) service.observe.logError(product.record.id, { flow: "cart", message: "TypeError: price is undefined" });
      const noticesBefore = service.observe.notices.length;
      const runsBefore = agent.runs().length;
      await openSavedRecord(app, product.record);
      // Said before anything runs, with what to install.
      await waitFor(() => app.execute(shown('[data-unsandboxed="missing"]')), { what: "the word that this computer cannot make the sandbox" });
      assert.equal(await textOf(app, "[data-unsandboxed] [data-install-command]"), "sudo apt install bubblewrap");
      assert.deepEqual(agent.runs().slice(runsBefore), []);

      // The heal's agent would read what the product's visitors wrote outside any sandbox: the
      // background looks (one every 1.5 s here) start none, and nothing of the product runs.
      await showPanel(app);
      await waitFor(() => app.execute(shown('[data-heal-offer] [data-action="heal-fix"]')), { what: "the heal offered to the founder" });
      await new Promise((resolve) => setTimeout(resolve, 5000));
      assert.deepEqual(agent.runs().slice(runsBefore), []);
      assert.equal(service.observe.notices.length, noticesBefore);
      assert.equal((await store(app, ["runnableHold"])).runnableHold, null);
      for (const who of ["build", "test", "dev"]) assert.equal(attempts(product.folder, who), null);

      // The founder starts it: a heal of the founder's own, without the sandbox, the word standing.
      await press(app, '[data-heal-offer] [data-action="heal-fix"]');
      await waitFor(() => service.observe.notices.length > noticesBefore, { ...healWait, what: "the founder's heal to end" });
      assert.deepEqual(agent.runs().slice(runsBefore).map((run) => run.scenario), ["change", "review"]);
      assert.equal(await app.execute(shown('[data-unsandboxed="missing"]')), true);
      // What the word warns of: without the sandbox the product's own code reads the secrets and
      // writes outside the folder.
      assert.match(attempts(product.folder, "test").join("\n"), /read ssh: done/);
      for (const file of escaped(world)) rmSync(file);
      await press(app, '[data-action="start-preview"]');
      await waitFor(() => app.execute(shown('[data-preview="running"]')), { timeout: 60000, what: "the running preview" });
      assert.match(attempts(product.folder, "dev").join("\n"), /read ssh: done/);
      assert.deepEqual(escaped(world, ["dev"]), [path.join(world.home, "escaped-dev"), path.join(outside, "escaped-dev")]);
      for (const file of escaped(world)) rmSync(file);
      await app.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview();");
      await press(app, '[data-unsandboxed] button[aria-label="Dismiss"]');
      await waitFor(async () => !(await app.execute(shown("[data-unsandboxed]"))), { what: "the word to go" });
      await press(app, '[data-action="start-preview"]');
      await waitFor(() => app.execute(shown('[data-preview="running"]')), { timeout: 60000, what: "the preview again" });
      assert.equal(await app.execute(shown("[data-unsandboxed]")), false);
      await app.run("await window.__nirabTest.changes.useBuildStore.getState().stopPreview();");
    } finally {
      await app.close();
      agent.cleanup();
    }
  });
  it("says on opening a product that the proxy Nirab was started with, on this computer's loopback, cannot be reached from the sandbox", async () => {
    // One with credentials is carried on from outside by the application, so only a bare one is
    // out of reach.
    const world = await launch({ env: { HTTPS_PROXY: "http://127.0.0.1:3128/" } });
    const { app, agent } = world;
    try {
      const product = liveProduct(world, "prod-loopback-proxy");
      await openSavedRecord(app, product.record);
      await waitFor(() => app.execute(shown('[data-sandbox-proxy="HTTPS_PROXY"]')), { what: "the word about the proxy" });
      const said = await textOf(app, "[data-sandbox-proxy]");
      assert.match(said, /^Nirab was started with HTTPS_PROXY naming a proxy on this computer itself \(127\.0\.0\.1:3128\)\./);
      assert.equal(await app.execute(shown("[data-unsandboxed]")), false);
    } finally {
      await app.close();
      agent.cleanup();
    }
  });

  it("says on opening a product, before any run, what to install, and “Check again” with a working sandbox hides it", async () => {
    const later = mkdtempSync(path.join(outside, "bwrap-later-"));
    const program = path.join(later, "bwrap");
    const world = await launch({ settings: { sandboxProgram: program } });
    const { app, agent } = world;
    try {
      const product = liveProduct(world, "prod-sandbox-later");
      const runsBefore = agent.runs().length;
      await openSavedRecord(app, product.record);
      await waitFor(() => app.execute(shown('[data-unsandboxed="missing"]')), { what: "the word on opening" });
      assert.equal(await textOf(app, "[data-unsandboxed] [data-install-command]"), "sudo apt install bubblewrap");
      assert.deepEqual(agent.runs().slice(runsBefore), []);
      assert.equal(attempts(product.folder, "dev"), null);

      // Still missing: the check says it looked again.
      await press(app, '[data-unsandboxed] [data-action="sandbox-check"]');
      await waitFor(() => app.execute(shown("[data-unsandboxed] [data-sandbox-still]")), { what: "the word that nothing changed" });
      // Installed meanwhile: the next check finds it and the word goes.
      const installed = process.env.PATH.split(":").map((folder) => path.join(folder, "bwrap")).find((file) => existsSync(file));
      assert.ok(installed, "bubblewrap is on this machine's PATH");
      symlinkSync(installed, program);
      await press(app, '[data-unsandboxed] [data-action="sandbox-check"]');
      await waitFor(async () => !(await app.execute(shown("[data-unsandboxed]"))), { what: "the word to go once the sandbox works" });
      assert.equal(await app.execute(shown("[data-sandbox-hidden]")), false);
    } finally {
      await app.close();
      agent.cleanup();
    }
  });

  // The check of node, npm and the agent starts each in a sandbox; where that sandbox could not be
  // made (bwrap's set-up failing on a loaded machine, twice over), none of them is known to be
  // hidden: the founder reads the start failure, in their language, bwrap's line behind the
  // details, and "Check again" once the sandbox stands takes the word away.
  it("tells a sandbox that could not be made for the programs' check as that, never as programs it hides", async () => {
    const sandbox = switchableSandbox(mkdtempSync(path.join(outside, "bwrap-switch-")));
    sandbox.fail();
    // The check runs in the projects folder, asked as the window opens: it is there by then.
    const profile = makeProfile();
    mkdirSync(path.join(profile.home, "NirabProjects"));
    const world = await launch({ settings: { sandboxProgram: sandbox.program }, profile });
    const { app, agent } = world;
    try {
      const product = liveProduct(world, "prod-sandbox-unchecked");
      await openSavedRecord(app, product.record);
      await waitFor(() => app.execute(shown("[data-sandbox-unchecked-notice]")), { what: "the word that the sandbox could not be set up" });
      for (const [language, title, body] of [
        [
          "en",
          "The sandbox couldn't be set up just now",
          "The protected space (sandbox) your product's code runs in couldn't be set up, so Nirab couldn't check whether node, npm and the coding agent start in it. Nothing of your product ran and nothing was lost. This is usually a passing hiccup on a very busy computer: press “Check again”. If it keeps happening, contact Support and include the details.",
        ],
        [
          "tr",
          "Korumalı alan (sandbox) şu an kurulamadı",
          "Ürününün kodunun çalıştığı korumalı alan (sandbox) kurulamadı, bu yüzden Nirab node, npm ve kodlama ajanının orada başlayıp başlamadığını denetleyemedi. Ürününden hiçbir şey çalışmadı ve hiçbir şey kaybolmadı. Bu çoğu zaman çok meşgul bir bilgisayarda geçici bir aksaklıktır: “Tekrar kontrol et”e bas. Sürerse Destek’e yaz; ayrıntıları ekle.",
        ],
      ]) {
        await applyPreferences(app, { locale: language });
        assert.equal(await textOf(app, "[data-sandbox-unchecked-notice] [data-notice-title]"), title);
        assert.equal(await textOf(app, "[data-sandbox-unchecked] p"), body);
        assert.equal(await app.execute(shown("[data-hidden-program]")), false, language);
        assert.equal(await app.execute(shown("[data-sandbox-unchecked-notice] [data-install-command]")), false, language);
      }
      await applyPreferences(app, { locale: "en" });
      await press(app, '[data-sandbox-unchecked-notice] [data-action="sandbox-details"]');
      assert.equal(await textOf(app, "[data-sandbox-detail]"), `the sandbox could not be made: ${bwrapComplaint}`);

      // Still failing: the check says it looked again, and names no program.
      await press(app, '[data-sandbox-unchecked-notice] [data-action="sandbox-check"]');
      await waitFor(() => app.execute(shown("[data-sandbox-unchecked-notice] [data-sandbox-still]")), { what: "the word that nothing changed" });
      assert.equal(await app.execute(shown("[data-hidden-program]")), false);
      // The sandbox stands again: the programs start in it and the word goes.
      sandbox.work();
      await press(app, '[data-sandbox-unchecked-notice] [data-action="sandbox-check"]');
      await waitFor(async () => !(await app.execute(shown("[data-sandbox-unchecked-notice]"))), { what: "the word to go once the sandbox works" });
      assert.equal(await app.execute(shown("[data-sandbox-hidden]")), false);
    } finally {
      sandbox.work();
      await app.close();
      agent.cleanup();
      profile.cleanup();
    }
  });

  it("where the system refuses the namespaces, gives the command that allows them now and the one that keeps them allowed after a restart", async () => {
    // The real bwrap, started where no further user namespace may be made: its own refusal.
    const installed = process.env.PATH.split(":").map((folder) => path.join(folder, "bwrap")).find((file) => existsSync(file));
    assert.ok(installed, "bubblewrap is on this machine's PATH");
    const refusing = path.join(mkdtempSync(path.join(outside, "bwrap-refused-")), "bwrap");
    writeFileSync(
      refusing,
      `#!/bin/sh\nexec ${installed} --unshare-user --disable-userns --ro-bind / / --dev /dev --proc /proc -- ${installed} "$@"\n`,
      { mode: 0o755 },
    );
    const world = await launch({ settings: { sandboxProgram: refusing } });
    const { app, agent } = world;
    try {
      const product = liveProduct(world, "prod-sandbox-refused");
      await openSavedRecord(app, product.record);
      await waitFor(() => app.execute(shown('[data-unsandboxed="refused"]')), { what: "the word that the system refuses the sandbox" });
      const said = () =>
        app.execute(`const notice = document.querySelector("[data-unsandboxed]");
          return { texts: [...notice.querySelectorAll("p")].map((p) => p.innerText), commands: [...notice.querySelectorAll("[data-install-command]")].map((code) => code.innerText) };`);
      assert.deepEqual(await said(), {
        texts: [
          "This computer can't keep your product in a sandbox",
          "Without the sandbox, your product's code and the coding agent run unprotected: if that code, or something the agent read, was written to do harm, it could read or change your files on this computer and use the accounts you are signed in to here.",
          "The sandbox program is installed, but this system doesn't let it make its sandboxes (user namespaces are switched off). To remove the risk, allow them: copy the command, paste it into a terminal and press Enter.",
          "That lasts until the computer restarts. To keep them allowed after a restart too, copy this command as well and run it the same way:",
          "Both commands work only where the system's kernel has this setting (Debian's and Ubuntu's do). If the terminal answers that there is no such setting, something else switches the namespaces off here (user.max_user_namespaces set to 0, or a security module), and Nirab has no command for that: ask whoever looks after this computer.",
          "When it has finished, press “Check again”.",
        ],
        commands: [
          "sudo sysctl -w kernel.unprivileged_userns_clone=1",
          "echo kernel.unprivileged_userns_clone=1 | sudo tee /etc/sysctl.d/60-nirab-userns.conf",
        ],
      });
    } finally {
      await app.close();
      agent.cleanup();
    }
  });
});

// The workspace screen in the real window, taken as a new founder takes it: an idea typed into the
// home view, the spec reviewed and confirmed, the live log and the plan progress while the fake
// coding agent builds, the done view with the preview and publishing, a note from the browser
// panel (headless Chromium on the preview's proxy address) that starts a change run, the close
// guard during a build, the interrupted view after a killed application, and the setup view that
// installs a missing agent and lets the run go on.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";

import { aliveInSandbox, isAlive, makeProfile, sleep, waitFor } from "./harness.mjs";
import { makeTestCertificates, startHttpsServer } from "./https_server.mjs";
import { launchChromium } from "./web_edit_support.mjs";
import {
  acceptPolicy,
  cleanReview,
  fakeAgent,
  fakesDir,
  launchWorkspace,
  productFixtures,
  result,
  shown,
  signIn,
  typeInto,
  waitForView,
} from "./workspace_support.mjs";
import { closeWindow, openerRequests } from "../fakes/desktop.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const run = promisify(execFile);
const token = "nrb_live_7b2e4c9d1a";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";
const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };

const textOf = (app, selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null;`);
const count = (app, selector) => app.execute(`return document.querySelectorAll(${JSON.stringify(selector)}).length;`);
const status = (app) => app.execute("return window.__nirabTest.build.useBuildStore.getState().status;");
const storedIdea = (app) => app.execute("return JSON.parse(localStorage.getItem('nirab.ideaDraft') ?? 'null')?.state?.idea ?? null;");

async function waitForText(app, selector, pattern, timeout = 30000) {
  let last;
  await waitFor(
    async () => {
      last = await textOf(app, selector);
      return last !== null && pattern.test(last);
    },
    { timeout, interval: 100, what: `${selector} to read ${pattern} (last: ${JSON.stringify(last)})` },
  );
  return last;
}

// A scaffold pass that lays the café product out step by step, slowly enough to be watched.
function scaffold(agent, { pause = "1" } = {}) {
  agent.scenario("scaffold", [
    ["system"],
    ["text", "Laying out the menu. [NIRAB-STEP 1]"],
    ["copy", path.join(productFixtures, "cafe"), "."],
    ["write", "node_modules/.package-lock.json", "{}"],
    ["sleep", pause],
    ["text", "Orders from the table. [NIRAB-STEP 2]"],
    ["edit", "src/title.txt", "Café orders", "Café orders"],
    ["sleep", pause],
    ["text", "Confirmation for the café. [NIRAB-STEP 3]"],
    ["sleep", pause],
    result(1.25, "The café can take orders now."),
  ]);
  agent.scenario("review", [cleanReview]);
}

// Answers the confirmation dialog with a key. The close guard's dialog has no title of its own
// (the main window is titled Nirab); others are found by theirs.
async function answerDialog(env, key, title = "") {
  const dialog = await waitFor(
    async () => {
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { env }).catch(() => ({ stdout: "" }));
      return stdout.trim().split("\n").filter(Boolean)[0];
    },
    { timeout: 15000, interval: 200, what: "the confirmation dialog" },
  );
  await run("xdotool", ["windowfocus", "--sync", dialog], { env });
  await sleep(300);
  await run("xdotool", ["key", key], { env });
  // Gone before the next question is looked for, which may carry the same title. (Untitled
  // windows of the toolkit's own stay mapped, so only a titled dialog can be watched.)
  if (!title) return;
  await waitFor(
    async () => {
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { env }).catch(() => ({ stdout: "" }));
      return !stdout.split("\n").includes(dialog);
    },
    { timeout: 10000, interval: 100, what: "the dialog to close" },
  );
}

describe("from an idea to a live product on one screen", () => {
  let service;
  let agent;
  let app;
  let browser;
  let openerLog;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    service.state.balanceMicros = 1_450_000;
    agent = fakeAgent();
    agent.spec();
    scaffold(agent);
    const logs = mkdtempSync(path.join(tmpdir(), "nirab-ws-opener-"));
    openerLog = path.join(logs, "opener.log");
    app = await launchWorkspace({
      service,
      agent,
      env: { ...english, PATH: `${path.join(fakesDir, "bin")}:${fakesDir}:${process.env.PATH}`, NIRAB_FAKE_OPENER_LOG: openerLog },
    });
    await acceptPolicy(app);
    await signIn(app, token);
    browser = await launchChromium();
  });

  after(async () => {
    await browser?.close();
    await app?.run("await window.__nirabTest.build.useBuildStore.getState().stopPreview();").catch(() => {});
    await app?.close();
    await service?.close();
    agent?.cleanup();
    if (openerLog) rmSync(path.dirname(openerLog), { recursive: true, force: true });
  });

  it("types an idea, reviews the spec with the balance and the plan, and confirms it", async () => {
    await waitForView(app, "home");
    assert.equal(await app.execute(shown('[data-action="build"]:disabled')), true, "Build waits for an idea");
    await typeInto(app, "[data-idea]", idea);
    assert.equal(await storedIdea(app), idea, "the typed idea is kept for a restart");
    await app.click('[data-action="build"]');

    await waitForView(app, "spec-review", 60000);
    assert.match(await textOf(app, '[data-view="spec-review"]'), /Here's what I'll build/);
    const spec = await textOf(app, "[data-spec-text]");
    assert.match(spec, /Café orders/);
    assert.doesNotMatch(spec, /"feasibility"/, "the machine block is not shown");
    assert.equal(await count(app, '[data-view="spec-review"] [data-plan] li'), 3);
    await waitForText(app, "[data-balance]", /\$1\.45/);
    assert.equal(await app.execute(shown("[data-low-balance]")), true, "a balance under 2 USD warns");

    await app.click('[data-action="confirm-build"]');
    await waitForView(app, "build-progress", 30000);
  });

  it("streams the live log and the plan progress while it builds, then shows the done view", async () => {
    assert.match(await textOf(app, '[data-view="build-progress"]'), /Building your product/);
    await app.click('[data-action="details"]');
    await waitForText(app, "[data-build-log]", /Creating: .*package\.json/);
    await waitFor(async () => (await count(app, '[data-plan-progress] [data-step-state="done"]')) >= 1, {
      timeout: 30000,
      what: "a finished plan step",
    });
    assert.match(await textOf(app, "[data-clock]"), /^\d{2,}:\d{2}$/);

    await waitForView(app, "done", 120000);
    assert.match(await textOf(app, '[data-view="done"]'), /Your product is ready/);
    assert.match(await textOf(app, '[data-view="done"]'), /Working product/);
    assert.match(await textOf(app, "[data-cost]"), /\$1\.\d\d/);
    assert.equal(await app.execute(shown("[data-top-bar]")), true);
    assert.equal(await storedIdea(app), null, "the idea is a product now, not a draft for the home view");
  });

  it("starts the preview and publishes under the typed address, then shows the live address", async () => {
    await app.click('[data-action="start-preview"]');
    const local = await waitForText(app, "[data-preview-url]", /^http:\/\/127\.0\.0\.1:\d+/);
    assert.match(await (await fetch(local.trim())).text(), /Café orders/);

    await typeInto(app, "[data-slug]", "Cafe Orders!");
    assert.equal(await app.execute("return document.querySelector('[data-slug]').value;"), "cafeorders");
    await waitForText(app, '[data-view="done"]', /✓ available/);
    await app.click('[data-action="publish"]');
    const live = await waitForText(app, "[data-live-url]", /cafeorders/, 90000);
    const id = await app.execute("return window.__nirabTest.build.useBuildStore.getState().currentProjectId;");
    assert.equal(live.trim(), service.deploy.site(id).url);
    assert.ok(service.deploy.site(id).files.has("index.html"));
    await waitForText(app, "[data-top-bar]", /live/);
  });

  it("opens the product in the browser, and a note sent from its panel starts a change and reads Sent", async () => {
    agent.scenario("change", [["system"], ["sleep", "2"], ["write", "src/title.txt", "Café orders, now bigger"], result(0.4, "The order button is bigger.")]);
    const preview = (await textOf(app, "[data-preview-url]")).trim();
    await app.click('[data-action="web-edit"]');
    await waitFor(() => openerRequests(openerLog).some((args) => args.includes(preview)), { what: "the browser to be asked for the preview" });

    const page = await browser.newPage();
    await page.goto(preview);
    const panel = await waitFor(() => page.frames().find((frame) => frame.url().includes("/overlay?")), { what: "the edit panel" });
    await panel.waitForSelector("#send");
    await panel.fill("#general", "Make the order button bigger");
    await panel.click("#send");
    await waitFor(async () => (await panel.textContent("#s")) === "Sent. See progress on the desktop.", { timeout: 30000, what: "Sent in the panel" });

    await waitFor(async () => agent.runs().some((entry) => entry.scenario === "change"), { what: "the change run" });
    const change = agent.runs().find((entry) => entry.scenario === "change");
    assert.match(change.stdin, /Make the order button bigger/);
    assert.equal(await app.execute("return window.__nirabTest.build.useBuildStore.getState().phaseMode;"), "iterate");
    await waitForView(app, "done", 120000);
    await page.close();
  });
});

describe("closing the window during a build", () => {
  let service;
  let agent;
  let app;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    agent.spec();
    scaffold(agent, { pause: "30" });
    app = await launchWorkspace({ service, agent, env: english });
    await acceptPolicy(app);
    await signIn(app, token);
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("asks first: declining keeps the build, accepting stops it and closes the window", async () => {
    await typeInto(app, "[data-idea]", idea);
    await app.click('[data-action="build"]');
    await waitForView(app, "spec-review", 60000);
    await app.click('[data-action="confirm-build"]');
    await waitForView(app, "build-progress", 30000);
    await waitFor(() => agent.runs().some((entry) => entry.scenario === "scaffold"), { timeout: 30000, what: "the scaffold pass" });
    const pid = await app.pid();

    assert.ok(await closeWindow("Nirab", app.env));
    await answerDialog(app.env, "Escape");
    await sleep(1000);
    assert.ok(isAlive(pid), "the window stays after declining");
    assert.equal(await status(app), "building");
    // The agent's id as its sandbox counts it, found again by its working folder.
    const scaffoldRun = agent.runs().find((entry) => entry.scenario === "scaffold");
    assert.ok(aliveInSandbox(scaffoldRun.pid, scaffoldRun.cwd), "the agent still works");

    assert.ok(await closeWindow("Nirab", app.env));
    await answerDialog(app.env, "Return");
    await waitFor(() => !isAlive(pid), { timeout: 15000, what: "the application to exit" });
    await waitFor(() => !aliveInSandbox(scaffoldRun.pid, scaffoldRun.cwd), { timeout: 15000, what: "the agent run to be stopped" });
  });
});

describe("a build left when the application was killed", () => {
  let service;
  let agent;
  let profile;
  let app;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    agent.spec();
    profile = makeProfile();
  });

  after(async () => {
    await app?.close({ keepProfile: false });
    await service?.close();
    agent?.cleanup();
    profile?.cleanup();
  });

  it("restarts into the interrupted view, and Continue finishes the build", async () => {
    agent.scenario("scaffold", [["system"], ["sleep", "60"], result(1)]);
    app = await launchWorkspace({ service, agent, profile, env: english });
    await acceptPolicy(app);
    await signIn(app, token);
    await typeInto(app, "[data-idea]", idea);
    await app.click('[data-action="build"]');
    await waitForView(app, "spec-review", 60000);
    await app.click('[data-action="confirm-build"]');
    await waitFor(() => agent.runs().some((entry) => entry.scenario === "scaffold"), { timeout: 30000, what: "the scaffold pass" });
    // Give the web view time to write the resume record to disk, then kill it mid-pass.
    await sleep(3000);
    const pid = await app.pid();
    process.kill(pid, "SIGKILL");
    await waitFor(() => !isAlive(pid), { what: "the killed application" });
    agent.killRuns();
    await app.close({ keepProfile: true }).catch(() => {});

    scaffold(agent, { pause: "0" });
    app = await launchWorkspace({ service, agent, profile, env: english });
    await signIn(app, token);
    await waitForView(app, "interrupted", 30000);
    assert.match(await textOf(app, '[data-view="interrupted"]'), /Pick up where you left off\?/);
    await app.click('[data-view="interrupted"] [data-action="resume"]');
    await waitForView(app, "done", 120000);
    const saved = await app.execute("return window.__nirabTest.build.useProjectsStore.getState().projects.length;");
    assert.equal(saved, 1);
  });
});

describe("no coding agent on this machine", () => {
  let certificates;
  let server;
  let service;
  let agent;
  let profile;
  let app;

  before(async () => {
    certificates = makeTestCertificates();
    agent = fakeAgent();
    agent.spec();
    // The installer puts this machine's stand-in agent where the real installer puts the agent.
    const installer = `#!/usr/bin/env bash\nset -euo pipefail\nmkdir -p "$HOME/.local/bin"\ncp ${JSON.stringify(path.join(fakesDir, "claude"))} "$HOME/.local/bin/claude"\nchmod 755 "$HOME/.local/bin/claude"\necho "Claude Code installed to $HOME/.local/bin/claude"\n`;
    server = await startHttpsServer(certificates, {
      "/install.sh": (request, response) => {
        response.writeHead(200, { "content-type": "text/x-shellscript" });
        response.end(installer);
      },
    });
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    profile = makeProfile();
    app = await launchWorkspace({
      service,
      agent,
      profile,
      agentOnPath: false,
      settings: { installerUrl: server.url("/install.sh"), installerSha256: createHash("sha256").update(installer).digest("hex") },
      env: { ...english, CURL_CA_BUNDLE: certificates.caFile, PATH: `${path.join(profile.home, ".local/bin")}:${process.env.PATH}` },
    });
    await acceptPolicy(app);
    await signIn(app, token);
  });

  after(async () => {
    await app?.close();
    await service?.close();
    await server?.close();
    certificates?.cleanup();
    agent?.cleanup();
    profile?.cleanup();
  });

  it("offers the install in the setup view, and the installed agent writes the spec", async () => {
    const agentPath = path.join(app.profile.home, ".local/bin/claude");
    assert.equal(existsSync(agentPath), false);
    await typeInto(app, "[data-idea]", idea);
    await app.click('[data-action="build"]');
    await waitForView(app, "no-claude", 30000);
    assert.match(await textOf(app, '[data-view="no-claude"]'), /Claude Code not found/);

    await app.click('[data-action="install-agent"]');
    await waitForView(app, "spec-review", 90000);
    assert.equal(readFileSync(agentPath, "utf8"), readFileSync(path.join(fakesDir, "claude"), "utf8"));
    assert.deepEqual(agent.runs().map((entry) => entry.scenario), ["spec"]);
    assert.match(await textOf(app, "[data-spec-text]"), /Café orders/);
  });

  it("after the install, a change request that found no agent is the run that goes on", async () => {
    rmSync(path.join(app.profile.home, ".local/bin/claude"));
    agent.reset();
    agent.scenario("change", [["system"], ["write", "src/title.txt", "Café orders in blue"], result(0.3, "It is blue now.")]);
    const folder = path.join(app.profile.home, "NirabProjects", "cafe-saved");
    cpSync(path.join(productFixtures, "cafe"), folder, { recursive: true });
    const record = { id: "p-saved", idea, projectDir: folder, createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean", spec: "# Café orders" };
    await app.run(
      `const build = window.__nirabTest.build;
       build.useProjectsStore.getState().add(args[0]);
       build.useBuildStore.getState().openSaved(args[0]);
       // What the Product tab's change box sends.
       void build.useBuildStore.getState().iterate("Make the header blue", "en");`,
      record,
    );
    await waitForView(app, "no-claude", 30000);

    await app.click('[data-action="install-agent"]');
    await waitFor(() => agent.runs().length > 0, { timeout: 60000, what: "a run of the installed agent" });
    await waitForView(app, "done", 120000);
    const scenarios = agent.runs().map((entry) => entry.scenario);
    assert.equal(scenarios[0], "change");
    assert.ok(!scenarios.includes("spec") && !scenarios.includes("scaffold"), `no new product: ${scenarios}`);
    assert.match(agent.runs()[0].stdin, /Make the header blue/);
    assert.equal(readFileSync(path.join(folder, "src/title.txt"), "utf8").trim(), "Café orders in blue");
    assert.deepEqual(await app.execute("return window.__nirabTest.build.useProjectsStore.getState().projects.map((p) => p.id);"), ["p-saved"]);
  });
});

describe("removing products from the list", () => {
  let service;
  let agent;
  let app;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    app = await launchWorkspace({ service, agent, env: english });
    await acceptPolicy(app);
    await signIn(app, token);
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  const card = (id) => `[data-project="${id}"] [data-action="remove-project"]`;
  const listed = () => app.execute("return window.__nirabTest.build.useProjectsStore.getState().projects.map((p) => p.id);");
  const queued = () => app.execute("return JSON.parse(localStorage.getItem('nirab.teardownQueue') ?? 'null')?.state?.pending ?? [];");

  it("deletes through the service, keeps the folder, and queues the backend when the service fails", async () => {
    const base = path.join(app.profile.home, "NirabProjects");
    const folder = (name) => path.join(base, name);
    for (const name of ["menu-board", "table-orders"]) mkdirSync(folder(name), { recursive: true });
    const records = [
      { id: "p-draft", idea: "A menu board for the counter", projectDir: folder("menu-board"), createdAt: Date.now() - 1000 },
      { id: "p-live", idea: "Orders from the table", projectDir: folder("table-orders"), createdAt: Date.now(), hasBackend: true, deployUrl: "https://table-orders.nirab.app" },
    ];
    await app.run("window.__nirabTest.build.useProjectsStore.setState({ projects: args[0] });", records);
    await waitFor(async () => (await count(app, "[data-projects-list] [data-action='remove-project']")) === 2, { what: "two cards" });

    // A draft the service knows no backend of: asked, deleted through the service, gone from the list.
    await app.click(card("p-draft"));
    await answerDialog(app.env, "Return", "Remove product");
    await waitFor(async () => !(await listed()).includes("p-draft"), { what: "the draft to leave the list" });
    assert.ok(service.requests.some((r) => r.method === "POST" && r.path === "/api/backend/delete" && JSON.parse(r.body).clientId === "p-draft"));
    assert.ok(existsSync(folder("menu-board")), "the product folder stays on disk");

    // The service cannot delete now: asked again, removed anyway, and the backend queued for later.
    service.backend.setDeleteStatus("p-live", 503);
    await app.click(card("p-live"));
    await answerDialog(app.env, "Return", "Remove product");
    await answerDialog(app.env, "Return", "Remove product");
    await waitFor(async () => (await listed()).length === 0, { what: "the live product to leave the list" });
    await waitFor(async () => (await queued()).includes("p-live"), { what: "the tear-down queue" });
    assert.ok(existsSync(folder("table-orders")), "the product folder stays on disk");
  });
});

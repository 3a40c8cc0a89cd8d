// The account area in the real window against the stand-in web service and the recording opener:
// the usage-policy gate, browser sign-in through a second launch (and what its press shows, in
// view in the panel at every size), the balance, sign-out, the own key, the note on the agent's
// own login, the cloud-sync indicator and the support mail.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, test } from "node:test";

import { fakeOpenerEnv, openerRequests } from "../fakes/desktop.mjs";
import { startFakeService } from "../fakes/service/server.mjs";
import { launchApp, makeProfile, runBinary, sleep, waitFor } from "./harness.mjs";

const token = "tok-e2e-7f3a9c";
const policyVersion = "2026-06-04";
let service;

before(async () => {
  service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
});
after(() => service.close());
beforeEach(() => {
  service.reset();
  service.setToken(token);
  service.setConfig({ managedAi: true, ecosystem: false });
});

function launch({ profile = makeProfile(), env = {} } = {}) {
  const log = path.join(profile.home, "opener.log");
  return launchApp({
    profile,
    settings: {
      serviceBaseUrl: service.url,
      supportAddress: "help@nirab.example",
      usagePolicyUrl: "https://policy.vendor.example/aup",
    },
    env: { ...fakeOpenerEnv(log), LANGUAGE: "en_US", ...env },
  }).then((app) => Object.assign(app, { opened: () => openerRequests(log).map((args) => args[0]) }));
}

const credentialFile = (app, name) => path.join(app.profile.dataHome, "app.nirab.nirab", name);

function shown(app, selector) {
  return app.execute("return !!document.querySelector(arguments[0])", selector);
}

function text(app, selector) {
  return app.execute("return document.querySelector(arguments[0])?.textContent ?? null", selector);
}

// Types into a controlled field the way the page sees typing (React reads the input event).
function typeInto(app, selector, value) {
  return app.execute(
    `const field = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, arguments[1]);
     field.dispatchEvent(new Event("input", { bubbles: true }));`,
    selector,
    value,
  );
}

async function acceptPolicy(app) {
  await app.run("window.__nirabTest.account.usePolicyStore.getState().accept();");
  await waitFor(() => shown(app, "[data-account-panel]"), { what: "the workspace overlays" });
}

async function openAccountPanel(app) {
  if (!(await shown(app, "[data-account-body]"))) await app.click("[data-account-toggle]");
  await waitFor(() => shown(app, "[data-account-body]"), { what: "the account panel" });
}

function authState(app) {
  return app.run(
    "const { mode, nirabToken, anthropicKey, managedAi } = window.__nirabTest.account.useAuthStore.getState();" +
      "return { mode, nirabToken, anthropicKey, managedAi };",
  );
}

// Starts a browser sign-in from the panel and returns the state the opener was given.
async function startSignIn(app) {
  const before = app.opened().length;
  await app.click("[data-account-browser-connect]");
  const url = await waitFor(() => app.opened().slice(before).find((u) => u.startsWith(`${service.url}/account?`)), {
    what: "the account page in the browser",
  });
  const state = new URL(url).searchParams.get("desktop");
  assert.match(state, /^[0-9a-f-]{36}$/);
  return state;
}

// The browser hands the sign-in link to the desktop, which starts the program again.
async function secondLaunch(app, link) {
  const result = await runBinary([link], { env: app.env });
  assert.equal(result.code, 0, result.stderr);
}

test("the usage-policy gate comes first, gives way on acceptance, and returns for a new version", async () => {
  const profile = makeProfile();
  try {
    let app = await launch({ profile });
    try {
      assert.equal(await shown(app, "[data-policy-gate]"), true);
      assert.equal(await shown(app, "[data-account-panel]"), false);
      assert.equal(await shown(app, "[data-preferences-bar]"), true);
      assert.equal(await text(app, "[data-policy-gate] h1"), "Before we start");

      await app.click("[data-policy-read]");
      await waitFor(() => app.opened().includes("https://policy.vendor.example/aup"), { what: "the policy page" });

      await app.click("[data-policy-accept]");
      await waitFor(() => shown(app, "[data-account-panel]"), { what: "the workspace" });
      assert.equal(await shown(app, "[data-policy-gate]"), false);
      assert.deepEqual(JSON.parse(await app.execute("return localStorage.getItem('nirab.aup')")), {
        state: { acceptedVersion: policyVersion },
        version: 1,
      });
    } finally {
      await app.close({ keepProfile: true });
    }

    app = await launch({ profile });
    try {
      assert.equal(await shown(app, "[data-policy-gate]"), false);
      assert.equal(await shown(app, "[data-account-panel]"), true);

      // An acceptance of an earlier summary counts for nothing.
      await app.execute(`localStorage.setItem("nirab.aup", JSON.stringify({ state: { acceptedVersion: "2025-11-01" }, version: 1 }))`);
      await app.reload();
      assert.equal(await shown(app, "[data-policy-gate]"), true);
    } finally {
      await app.close({ keepProfile: true });
    }
  } finally {
    profile.cleanup();
  }
});

test("browser sign-in stores the token from a second launch once, shows the balance and signs out", async () => {
  service.state.balanceMicros = 12_345_678;
  const app = await launch();
  try {
    await acceptPolicy(app);
    await openAccountPanel(app);
    const state = await startSignIn(app);

    await secondLaunch(app, `nirab://auth?token=${token}&state=${state}`);
    const file = credentialFile(app, "nirab.token");
    await waitFor(() => existsSync(file) && readFileSync(file, "utf8") === token, { what: "the stored token" });
    assert.equal(statSync(file).mode & 0o777, 0o600);
    await waitFor(async () => (await authState(app)).mode === "nirab", { what: "the service mode" });

    // The balance reaches the toggle in the warning colour (between 10 and 50 dollars), alone.
    await waitFor(async () => (await text(app, "[data-account-toggle]")) === "$12.35", { what: "the balance" });
    assert.equal(await app.execute("return !!document.querySelector('[data-account-toggle] .text-warn')"), true);
    const balance = service.calls("GET", "/api/account/balance").at(-1);
    assert.equal(balance.headers["x-api-key"], token);

    // A replay of the same link and a link of another sign-in change nothing.
    await secondLaunch(app, `nirab://auth?token=tok-replayed&state=${state}`);
    await openAccountPanel(app);
    await app.click("[data-account-sign-out]");
    await waitFor(() => !existsSync(file) || readFileSync(file, "utf8") === "", { what: "the token file to go" });
    const revoke = await service.waitFor((r) => r.method === "POST" && r.path === "/api/account/revoke");
    assert.equal(revoke.headers["x-api-key"], token);
    assert.equal(revoke.authorized, true);
    await waitFor(async () => (await authState(app)).mode === "local", { what: "the own-login mode" });
    await waitFor(() => shown(app, "[data-account-signed-out]"), { what: "the signed-out view" });

    const second = await startSignIn(app);
    await secondLaunch(app, `nirab://auth?token=tok-wrong&state=${second.replace(/^./, (c) => (c === "a" ? "b" : "a"))}`);
    await secondLaunch(app, `nirab://login?token=tok-wrong&state=${second}`);
    await sleep(1000);
    assert.equal(existsSync(file) && readFileSync(file, "utf8") !== "", false);
    assert.equal((await authState(app)).nirabToken, null);
    assert.equal(await app.run("return window.__nirabTest.account.pendingSignIn()"), second);

    // The same answer raised as the second-launch hand-over's app event is taken too.
    const raised = await app.invoke("event.emit", { event: "deep-link-url", payload: `nirab://auth?token=${token}&state=${second}` });
    assert.equal(raised.ok, true, JSON.stringify(raised));
    await waitFor(() => existsSync(file) && readFileSync(file, "utf8") === token, { what: "the token from the app event" });
    assert.equal(await app.run("return window.__nirabTest.account.pendingSignIn()"), null);

    // The configuration query (start, every panel opening) never carries the token.
    const configs = service.calls("GET", "/api/config");
    assert.ok(configs.length >= 2, `config asked ${configs.length} times`);
    assert.deepEqual(configs.filter((r) => "x-api-key" in r.headers), []);
  } finally {
    await app.close();
  }
});

// The usual window at the default type, and the smallest at the largest: the waiting line and
// the address land below the panel's fold, and its Copy button at the panel's edge.
test("what Connect with browser made is brought into view in the panel, its Copy button whole", async () => {
  const app = await launch();
  try {
    await acceptPolicy(app);
    for (const [width, height, fontSize] of [
      [1280, 800, "md"],
      [1024, 700, "3xl"],
    ]) {
      await app.setWindowRect({ width, height });
      // A fresh document: no sign-in is waiting yet, and the panel starts at its top.
      await app.reload();
      await app.run("window.__nirabTest.preferences.getState().setFontSize(args[0]);", fontSize);
      await openAccountPanel(app);
      await startSignIn(app);
      await waitFor(() => shown(app, "[data-account-signin-waiting]"), { what: "the waiting line" });
      const seen = await app.run(
        `await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
         const panel = document.querySelector("[data-account-body]").getBoundingClientRect();
         const whole = (selector) => {
           const box = document.querySelector(selector).getBoundingClientRect();
           const inside = box.top >= panel.top && box.bottom <= panel.bottom && box.left >= panel.left && box.right <= panel.right;
           return inside ? "whole" : [box.left, box.top, box.right, box.bottom].map(Math.round) + " outside " + [panel.left, panel.top, panel.right, panel.bottom].map(Math.round);
         };
         return { waiting: whole("[data-account-signin-waiting]"), copy: whole('[data-action="copy-signin-link"]'), panel: panel.bottom <= innerHeight };`,
      );
      assert.deepEqual(seen, { waiting: "whole", copy: "whole", panel: true }, `at ${fontSize} in ${width}x${height}`);
    }
  } finally {
    await app.close();
  }
});

test("a revoke that never answers does not keep the founder signed in", async () => {
  const profile = makeProfile();
  const folder = path.join(profile.dataHome, "app.nirab.nirab");
  const app = await launch({ profile });
  try {
    await acceptPolicy(app);
    assert.equal((await app.invoke("nirab_token_set", { token })).ok, true);
    await app.reload();
    await waitFor(async () => (await authState(app)).nirabToken === token, { what: "the stored token read at start" });
    service.queue("POST", "/api/account/revoke", { hang: true });
    await openAccountPanel(app);
    const started = Date.now();
    await app.click("[data-account-sign-out]");
    await waitFor(async () => (await authState(app)).nirabToken === null, { timeout: 15000, what: "the local sign-out" });
    const took = Date.now() - started;
    assert.ok(took < 12000, `sign-out took ${took} ms`);
    assert.equal(service.calls("POST", "/api/account/revoke").length, 1);
    assert.equal(existsSync(path.join(folder, "nirab.token")), false);
  } finally {
    await app.close();
  }
});

test("a token the computer cannot store is shown to the founder, pasted or signed in", async () => {
  const profile = makeProfile();
  // The token's place is taken by a folder: every write of the file fails.
  mkdirSync(path.join(profile.dataHome, "app.nirab.nirab", "nirab.token"), { recursive: true });
  const app = await launch({ profile });
  try {
    await acceptPolicy(app);
    await openAccountPanel(app);
    await app.click("[data-token-paste-toggle]");
    await typeInto(app, "[data-token-input]", token);
    await app.click("[data-token-connect]");
    await waitFor(() => shown(app, "[data-account-token-failed]"), { what: "the failure message" });
    assert.match(await text(app, "[data-account-token-failed]"), /Couldn't save the account connection/);
    assert.equal(await app.execute("return document.querySelector('[data-token-input]').value"), "");
    assert.equal((await authState(app)).nirabToken, null);

    // From the browser: the panel comes up with the message.
    const state = await startSignIn(app);
    assert.equal(await shown(app, "[data-account-token-failed]"), false);
    await app.click("[data-account-toggle]");
    await waitFor(async () => !(await shown(app, "[data-account-body]")), { what: "the panel to close" });
    await secondLaunch(app, `nirab://auth?token=${token}&state=${state}`);
    await waitFor(() => shown(app, "[data-account-token-failed]"), { what: "the panel with the failure" });
    assert.equal((await authState(app)).nirabToken, null);
  } finally {
    await app.close();
  }
});

test("a first-time founder's panel says nothing of the agent's own login; an agent signed in itself is named as what the runs use", async () => {
  // The agent's configuration folder is the home folder's, whatever this runner was started with.
  const app = await launch({ env: { CLAUDE_CONFIG_DIR: "" } });
  try {
    await acceptPolicy(app);
    await openAccountPanel(app);
    assert.equal((await authState(app)).mode, "local");
    // The answer to the panel's question comes after it opens: the note would be there by now.
    await waitFor(async () => (await app.execute("return window.__nirabTest.account.useAuthStore.getState().authHydrated")) === true, {
      what: "the stored credentials read",
    });
    await sleep(1000);
    assert.equal(await shown(app, "[data-account-agent-login]"), false);

    // The founder signs the agent in in a terminal: it writes its credentials file.
    const login = path.join(app.profile.home, ".claude/.credentials.json");
    mkdirSync(path.dirname(login), { recursive: true });
    writeFileSync(login, JSON.stringify({ claudeAiOauth: { accessToken: "sk-ant-oat01-e2eAgentAccess0123456789", expiresAt: 1797000000000 } }));
    await app.click("[data-account-toggle]");
    await waitFor(async () => !(await shown(app, "[data-account-body]")), { what: "the panel to close" });
    await openAccountPanel(app);
    await waitFor(() => shown(app, "[data-account-agent-login]"), { what: "the note on the agent's own login" });
    assert.equal(
      await text(app, "[data-account-agent-login]"),
      "AI runs on the coding agent's own login. While it works on your product, that login is within reach of your product's code. A Nirab account or your own key is kept outside, where your product's code can't reach it.",
    );
    // The page is told that there is a login, never what it holds.
    assert.ok(!(await app.execute("return document.documentElement.outerHTML")).includes("e2eAgentAccess"));
  } finally {
    await app.close();
  }
});

test("a stored own key switches to the own-key mode, survives a restart and can be removed", async () => {
  const profile = makeProfile();
  try {
    let app = await launch({ profile });
    try {
      await acceptPolicy(app);
      await openAccountPanel(app);
      await typeInto(app, "[data-key-input]", "  sk-ant-e2e-key-123  ");
      await app.click("[data-key-connect]");
      const file = credentialFile(app, "anthropic.key");
      await waitFor(() => existsSync(file) && readFileSync(file, "utf8") === "sk-ant-e2e-key-123", { what: "the stored key" });
      assert.equal(statSync(file).mode & 0o777, 0o600);
      // The file is written before the command's answer reaches the page: the mode follows it.
      await waitFor(async () => (await authState(app)).mode === "byok", { what: "the own-key mode" });
      await waitFor(async () => (await text(app, "[data-account-toggle]")) === "Key connected", { what: "the badge" });
      const stored = await app.execute("return localStorage.getItem('nirab.auth')");
      assert.equal(JSON.parse(stored).state.mode, "byok");
      assert.ok(!stored.includes("sk-ant"), stored);
    } finally {
      await app.close({ keepProfile: true });
    }

    app = await launch({ profile });
    try {
      await waitFor(async () => (await authState(app)).anthropicKey === "sk-ant-e2e-key-123", { what: "the key read at start" });
      assert.equal((await authState(app)).mode, "byok");
      await openAccountPanel(app);
      await app.click("[data-account-key-connected] button");
      await waitFor(async () => (await authState(app)).mode === "local", { what: "the key to go" });
      assert.equal(existsSync(credentialFile(app, "anthropic.key")), false);
    } finally {
      await app.close({ keepProfile: true });
    }
  } finally {
    profile.cleanup();
  }
});

test("the sync indicator goes from pending to synced, and sends the projects list", async () => {
  const app = await launch();
  try {
    await acceptPolicy(app);
    assert.equal(await shown(app, "[data-sync-indicator]"), false); // signed out: no indicator
    assert.equal((await app.invoke("nirab_token_set", { token })).ok, true);
    await app.reload();
    // The sync asked for 1.5 s after start sends the empty list.
    await waitFor(async () => /^Synced · /.test((await text(app, "[data-sync-text]")) ?? ""), { what: "the first sync" });
    assert.deepEqual(service.state.synced?.projects, []);

    service.queue("POST", "/api/projects/sync", { status: 503, json: { error: "maintenance" } });
    const since = service.calls("POST", "/api/projects/sync").length;
    await app.run(
      `window.__nirabTest.account.useProjectsStore.getState().add({
         id: "p-1", idea: "Kahve dükkânı", projectDir: "/home/f/NirabProjects/kahve", testStatus: "pass" });`,
    );
    await waitFor(async () => (await text(app, "[data-sync-text]")) === "Cloud pending", { what: "the pending state" });
    assert.equal(await app.execute("return document.querySelector('[data-sync-indicator]').getAttribute('data-sync-indicator')"), "error");

    await app.click("[data-sync-retry]");
    await waitFor(async () => /^Synced · \d\d:\d\d/.test((await text(app, "[data-sync-text]")) ?? ""), { what: "the synced state" });
    const sent = service.calls("POST", "/api/projects/sync").slice(since);
    assert.equal(sent.length, 2);
    for (const request of sent) {
      assert.equal(request.headers["x-api-key"], token);
      assert.equal(request.headers["content-type"], "application/json");
    }
    assert.deepEqual(service.state.synced, {
      projects: [{ id: "p-1", idea: "Kahve dükkânı", projectDir: "/home/f/NirabProjects/kahve", testStatus: "pass" }],
      full: true,
      appVersion: "0.8.14",
    });
  } finally {
    await app.close();
  }
});

test("the support dialog hands the prepared mail and the support page to the desktop", async () => {
  const app = await launch();
  try {
    await acceptPolicy(app);
    await openAccountPanel(app);
    await app.click("[data-account-support]");
    await waitFor(() => shown(app, "[data-support-dialog]"), { what: "the support dialog" });
    assert.equal(await shown(app, "[data-account-body]"), false);
    assert.equal(await text(app, "[data-support-address]"), "help@nirab.example");

    await app.click("[data-support-mail]");
    const mail = await waitFor(() => app.opened().find((u) => u.startsWith("mailto:")), { what: "the mail link" });
    const [head, query] = mail.split("?");
    assert.equal(head, "mailto:help@nirab.example");
    const params = Object.fromEntries(query.split("&").map((pair) => pair.split("=")).map(([k, v]) => [k, decodeURIComponent(v)]));
    assert.deepEqual(params, {
      subject: "Nirab — help",
      body: "What I was trying to do:\n\nWhat happened:\n\n— Nirab details (for the support team) —\nVersion: 0.8.14\nComputer: Linux",
    });
    await waitFor(async () => /Your email app is open/.test((await text(app, "[data-support-dialog]")) ?? ""), { what: "the opened note" });

    await app.click("[data-support-page]");
    await waitFor(() => app.opened().includes(`${service.url}/support`), { what: "the support page" });
  } finally {
    await app.close();
  }
});

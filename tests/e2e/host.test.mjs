// The native host through the real window: every command of the bridge's first set, the asset
// scheme, the window itself, a manifest the shell refuses and a second launch.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  mkdirSync, writeFileSync, readFileSync, existsSync, statSync, symlinkSync, copyFileSync,
  renameSync, mkdtempSync, rmSync, realpathSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fakeOpenerEnv, openerRequests } from "../fakes/desktop.mjs";
import {
  launchApp, runBinary, makeProfile, startSessionBus, waitFor, sleep, repoRoot, buildDir, binary, writeTestSettings,
} from "./harness.mjs";

const identifier = JSON.parse(readFileSync(path.join(repoRoot, "settings/defaults.json"), "utf8")).identifier;

// Visible top-level windows of a process, by X window id.
function windowsOf(pid) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8" })
      .trim().split("\n").filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}
function windowsNamed(name) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${name}$`], { encoding: "utf8" })
      .trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

describe("native commands through the window", () => {
  let app, home, projects, openerLog, outside;

  before(async () => {
    const profile = makeProfile();
    home = realpathSync(profile.home);
    openerLog = path.join(home, "opened.jsonl");
    outside = path.join(home, "outside");
    mkdirSync(path.join(home, "sdk/licenses"), { recursive: true });
    app = await launchApp({
      profile,
      env: {
        ...fakeOpenerEnv(openerLog),
        JAVA_HOME: "/opt/jdk-21",
        ANDROID_HOME: path.join(home, "sdk") + "/",
        ANDROID_SDK_ROOT: null,
      },
    });
    projects = path.join(home, "NirabProjects");
  });
  after(async () => {
    await app?.close({ keepProfile: false });
  });

  test("names outside the table are rejected with the not-found text", async () => {
    for (const name of ["READ_ENV", "read_env ", "Nirab_token_get", "nirab-token-get", "no_such_command"]) {
      assert.deepEqual(await app.invoke(name, { name: "JAVA_HOME" }), { ok: false, error: `Command ${name} not found` });
    }
  });

  test("argument errors reach the page as the rejection text", async () => {
    assert.deepEqual(await app.invoke("read_env", {}), {
      ok: false,
      error: "invalid args `name` for command `read_env`: command read_env missing required key name",
    });
    assert.deepEqual(await app.invoke("nirab_token_set", { token: 42 }), {
      ok: false,
      error: "invalid args `token` for command `nirab_token_set`: invalid type: integer `42`, expected a string",
    });
    assert.deepEqual(await app.invoke("copy_file", { src: "/etc/hostname" }), {
      ok: false,
      error: "invalid args `dest` for command `copy_file`: command copy_file missing required key dest",
    });
  });

  test("read_env answers the three allowed variables only", async () => {
    assert.deepEqual(await app.invoke("read_env", { name: "JAVA_HOME" }), { ok: true, value: "/opt/jdk-21" });
    assert.deepEqual(await app.invoke("read_env", { name: "ANDROID_SDK_ROOT" }), { ok: true, value: null });
    for (const name of ["java_home", "PATH", "HOME", "NIRAB_FAKE_OPENER_LOG"]) {
      assert.deepEqual(await app.invoke("read_env", { name }), { ok: true, value: null }, name);
    }
  });

  test("detect_android_sdk answers ANDROID_HOME as it is set", async () => {
    assert.deepEqual(await app.invoke("detect_android_sdk"), { ok: true, value: path.join(home, "sdk") + "/" });
  });

  test("nirab_projects_base creates the projects folder and answers it", async () => {
    assert.equal(existsSync(projects), false);
    assert.deepEqual(await app.invoke("nirab_projects_base"), { ok: true, value: projects });
    assert.ok(statSync(projects).isDirectory());
  });

  test("the six credential commands keep two independent owner-only files", async () => {
    const folder = path.join(app.profile.dataHome, identifier);
    assert.deepEqual(await app.invoke("nirab_token_get"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("anthropic_key_get"), { ok: true, value: null });
    assert.ok(existsSync(folder), "a get creates the data folder");

    assert.deepEqual(await app.invoke("nirab_token_set", { token: "  nt-123\n" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("anthropic_key_set", { key: "\u00a0sk-ant-456\u3000" }), { ok: true, value: null });
    assert.equal(readFileSync(path.join(folder, "nirab.token"), "utf8"), "nt-123");
    assert.equal(readFileSync(path.join(folder, "anthropic.key"), "utf8"), "sk-ant-456");
    assert.equal(statSync(path.join(folder, "nirab.token")).mode & 0o777, 0o600);
    assert.equal(statSync(path.join(folder, "anthropic.key")).mode & 0o777, 0o600);
    assert.deepEqual(await app.invoke("nirab_token_get"), { ok: true, value: "nt-123" });
    assert.deepEqual(await app.invoke("anthropic_key_get"), { ok: true, value: "sk-ant-456" });

    assert.deepEqual(await app.invoke("nirab_token_clear"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("nirab_token_clear"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("nirab_token_get"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("anthropic_key_get"), { ok: true, value: "sk-ant-456" });
    assert.deepEqual(await app.invoke("anthropic_key_clear"), { ok: true, value: null });
    assert.deepEqual(await app.invoke("anthropic_key_get"), { ok: true, value: null });
  });

  test("copy_file copies into a product folder and refuses everything else", async () => {
    await app.invoke("nirab_projects_base");
    mkdirSync(path.join(projects, "shop/public/assets"), { recursive: true });
    mkdirSync(outside, { recursive: true });
    const picked = path.join(outside, "logo.png");
    writeFileSync(picked, "png bytes");
    const dest = path.join(projects, "shop/public/assets/logo.png");
    assert.deepEqual(await app.invoke("copy_file", { src: picked, dest }), { ok: true, value: null });
    assert.equal(readFileSync(dest, "utf8"), "png bytes");

    symlinkSync(dest, path.join(projects, "shop/link.png"));
    mkdirSync(`${projects}Old`);
    const refusals = [
      [path.join(home, "stolen.png"), `Güvenlik: '${path.join(home, "stolen.png")}' NirabProjects dışında.`],
      [`${projects}Old/x.png`, `Güvenlik: '${projects}Old/x.png' NirabProjects dışında.`],
      [`${projects}Old/none/x.png`, `Güvenlik: '${projects}Old/none/x.png' NirabProjects dışında.`],
      [path.join(projects, "shop/new/x.png"), `Güvenlik: '${path.join(projects, "shop/new/x.png")}' geçerli bir hedef değil.`],
      [path.join(projects, "shop/link.png"), `Güvenlik: '${path.join(projects, "shop/link.png")}' bir sembolik bağ.`],
      ["", "Güvenlik: geçersiz hedef."],
    ];
    for (const [target, error] of refusals) {
      assert.deepEqual(await app.invoke("copy_file", { src: picked, dest: target }), { ok: false, error }, target);
    }
    assert.equal(existsSync(path.join(projects, "shop/new")), false);
    assert.deepEqual(await app.invoke("copy_file", { src: path.join(outside, "missing.png"), dest }), {
      ok: false,
      error: "No such file or directory (os error 2)",
    });
  });

  test("copy_file does not hold up other commands while it copies", async () => {
    await app.invoke("nirab_projects_base");
    mkdirSync(outside, { recursive: true });
    // A large source (sparse, so it costs no disk to make): reading and writing 256 MiB takes far
    // longer than two trivial commands, which must come back while the copy still runs.
    const source = path.join(outside, "large-source");
    execFileSync("truncate", ["-s", "256M", source]);
    const dest = path.join(projects, "large-copy.bin");
    try {
      const outcome = await app.run(`
        window.__copyDone = null;
        window.__copy = window.__NIRAB__.invoke("copy_file", { src: args[0], dest: args[1] })
          .then((value) => (window.__copyDone = { ok: true, value }), (error) => (window.__copyDone = { ok: false, error }));
        const token = await window.__NIRAB__.invoke("nirab_token_get");
        const env = await window.__NIRAB__.invoke("read_env", { name: "JAVA_HOME" });
        return { token, env, copyDone: window.__copyDone };
      `, source, dest);
      assert.deepEqual(outcome, { token: null, env: "/opt/jdk-21", copyDone: null });

      const done = await app.run("await window.__copy; return window.__copyDone;");
      assert.deepEqual(done, { ok: true, value: null });
      assert.equal(statSync(dest).size, 256 * 1024 * 1024);
    } finally {
      rmSync(source, { force: true });
      rmSync(dest, { force: true });
    }
  });

  test("open_path starts the opener with the path as sent, inside the projects folder only", async () => {
    await app.invoke("nirab_projects_base");
    mkdirSync(path.join(projects, "shop"), { recursive: true });
    writeFileSync(path.join(projects, "shop/NIRAB-SPEC.md"), "# spec");
    mkdirSync(outside, { recursive: true });
    writeFileSync(path.join(outside, "secret.txt"), "s");
    symlinkSync(outside, path.join(projects, "shop/escape"));

    const asSent = `${projects}/shop/../shop/NIRAB-SPEC.md`;
    assert.deepEqual(await app.invoke("open_path", { path: asSent }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("open_path", { path: projects }), { ok: true, value: null });
    await waitFor(() => existsSync(openerLog) && readFileSync(openerLog, "utf8").trim().split("\n").length >= 2, {
      what: "the opener to record both calls",
    });
    const calls = openerRequests(openerLog);
    assert.deepEqual(calls.sort(), [[asSent], [projects]].sort());

    const refusals = [
      [path.join(projects, "shop/escape/secret.txt"), "NirabProjects dışında."],
      [path.join(projects, "../outside/secret.txt"), "NirabProjects dışında."],
      [path.join(projects, "shop/none.md"), "geçerli bir yol değil."],
    ];
    for (const [target, tail] of refusals) {
      assert.deepEqual(await app.invoke("open_path", { path: target }), { ok: false, error: `Güvenlik: '${target}' ${tail}` });
    }
    assert.equal(readFileSync(openerLog, "utf8").trim().split("\n").length, 2, "refused paths are never opened");
  });

  test("the asset scheme answers the table's files, 404 for others, and the policy on HTML", async () => {
    const answers = await app.run(`
      const page = await fetch("/index.html");
      const html = await page.text();
      const script = html.match(/src="([^"]+\\.js)"/)[1];
      const code = await fetch(script);
      const missing = await fetch("/assets/missing.js");
      return {
        page: [page.status, page.headers.get("content-type"), page.headers.get("content-security-policy")],
        script: [code.status, code.headers.get("content-type"), code.headers.get("content-security-policy")],
        missing: missing.status,
        rendered: document.getElementById("root").childElementCount > 0,
        origin: location.origin,
      };
    `);
    assert.equal(answers.page[0], 200);
    assert.equal(answers.page[1], "text/html; charset=utf-8");
    assert.match(answers.page[2], /^default-src 'self'; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; /);
    assert.match(answers.page[2], /; frame-src 'none'$/);
    assert.equal(answers.script[0], 200);
    assert.equal(answers.script[1], "text/javascript; charset=utf-8");
    assert.equal(answers.script[2], null);
    assert.equal(answers.missing, 404);
    assert.equal(answers.rendered, true, "the module script ran under the policy");
    assert.equal(answers.origin, "nirab-app://localhost");
  });

  test("the window is titled Nirab, opens at 1200 by 800 and cannot shrink below 720 by 480", async () => {
    const pid = await app.pid();
    const ids = windowsOf(pid);
    assert.equal(ids.length, 1, "one window");
    assert.equal(execFileSync("xdotool", ["getwindowname", ids[0]], { encoding: "utf8" }).trim(), "Nirab");
    const opened = await app.windowRect();
    assert.deepEqual([opened.width, opened.height], [1200, 800]);
    await app.setWindowRect({ width: 300, height: 200 });
    const shrunk = await app.windowRect();
    assert.deepEqual([shrunk.width, shrunk.height], [720, 480]);
    await app.setWindowRect({ width: 1000, height: 700 });
    const grown = await app.windowRect();
    assert.deepEqual([grown.width, grown.height], [1000, 700]);
  });
});

test("a second launch hands over, opens no window and ends at once", async () => {
  const app = await launchApp();
  try {
    const first = await app.pid();
    assert.equal(windowsNamed("Nirab").length, 1);
    const second = spawn(binary, ["nirab://auth?token=t&state=s"], { env: app.env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    second.stdout.on("data", (chunk) => (output += chunk));
    second.stderr.on("data", (chunk) => (output += chunk));
    const ended = new Promise((resolve) => second.on("exit", (code, signal) => resolve({ code, signal })));
    // While the second process lives, and after it, only the first window exists.
    let seen = 1;
    const watcher = (async () => {
      for (let i = 0; i < 100 && second.exitCode === null; i++) {
        seen = Math.max(seen, windowsNamed("Nirab").length);
        await sleep(20);
      }
    })();
    const timer = setTimeout(() => second.kill("SIGKILL"), 15000);
    const { code, signal } = await ended;
    clearTimeout(timer);
    await watcher;
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, output);
    assert.equal(seen, 1);
    assert.deepEqual(windowsNamed("Nirab"), windowsOf(first));
    // The first instance is still serving its page.
    assert.deepEqual(await app.invoke("read_env", { name: "PATH" }), { ok: true, value: null });
  } finally {
    await app.close();
  }
});

test("a manifest the shell rejects ends the program before any window", async () => {
  const profile = makeProfile();
  const bus = await startSessionBus();
  try {
    const settingsFile = path.join(profile.home, "bad-settings.json");
    writeTestSettings(settingsFile, { identifier: "not a valid identifier" });
    const result = await runBinary([], {
      env: {
        HOME: profile.home,
        XDG_DATA_HOME: profile.dataHome,
        DBUS_SESSION_BUS_ADDRESS: bus.address,
        NIRAB_SETTINGS_FILE: settingsFile,
      },
    });
    assert.equal(result.signal, null);
    assert.equal(result.code, 1);
    assert.match(result.stderr, /^error while building Nirab application: invalid application identifier/);
    assert.equal(existsSync(path.join(profile.dataHome, "not a valid identifier")), false);
    assert.equal(windowsNamed("Nirab").length, 0);
  } finally {
    bus.stop();
    profile.cleanup();
  }
});

test("the program serves its interface with the built folder gone", async () => {
  // A copy of the program far from the build tree, and the build's built folder moved aside.
  const alone = mkdtempSync(path.join(tmpdir(), "nirab-alone-"));
  const program = path.join(alone, "nirab");
  copyFileSync(binary, program);
  execFileSync("chmod", ["+x", program]);
  const dist = path.join(buildDir, "dist");
  const aside = path.join(buildDir, "dist.aside");
  const moved = existsSync(dist);
  if (moved) renameSync(dist, aside);
  try {
    const app = await launchApp({ program });
    try {
      const state = await app.run(`
        const html = await (await fetch("/index.html")).text();
        return { rendered: document.getElementById("root").childElementCount > 0, title: document.title, html: html.length };
      `);
      assert.equal(state.rendered, true);
      assert.equal(state.title, "Nirab");
      assert.ok(state.html > 0);
    } finally {
      await app.close();
    }
  } finally {
    if (moved) renameSync(aside, dist);
    rmSync(alone, { recursive: true, force: true });
  }
});

// Drives the real application window through WebKitWebDriver. Every launch gets its own temporary
// HOME and XDG_DATA_HOME, its own session bus and its own driver, so launches never see each
// other unless a test asks for it (a second launch on the same bus, a restart on the same HOME).

import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, existsSync, readdirSync, readFileSync, readlinkSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
export const buildDir = path.resolve(process.env.NIRAB_BUILD_DIR ?? path.join(repoRoot, "build/test"));
// NIRAB_E2E_BINARY runs a wrapper instead (a debugger, for instance).
export const binary = process.env.NIRAB_E2E_BINARY ?? path.join(buildDir, "nirab");

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Deadlines run on the monotonic clock: a wall clock stepped by the time service would otherwise
// end a wait early or stretch it.
export async function waitFor(predicate, { timeout = 10000, interval = 50, what = "condition" } = {}) {
  const deadline = performance.now() + timeout;
  let last;
  while (performance.now() < deadline) {
    try {
      last = await predicate();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ""}`);
}

// A private session bus; `address` goes into DBUS_SESSION_BUS_ADDRESS.
export async function startSessionBus() {
  const child = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const line = text.split("\n")[0];
      if (text.includes("\n")) resolve(line.trim());
    });
    child.on("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return {
    address,
    pid: child.pid,
    stop: () => {
      try {
        child.kill("SIGTERM");
      } catch {}
    },
  };
}

// A fresh profile: HOME with the folders the application expects of a desktop user.
export function makeProfile(prefix = "nirab-e2e-") {
  const home = mkdtempSync(path.join(tmpdir(), prefix));
  const dataHome = path.join(home, ".local/share");
  mkdirSync(dataHome, { recursive: true });
  return {
    home,
    dataHome,
    cleanup: () => rmSync(home, { recursive: true, force: true }),
  };
}

class WebDriverError extends Error {}

const readyScript =
  "return document.readyState === 'complete' && !!window.__NIRAB__ && " +
  "!!document.getElementById('root')?.firstElementChild;";

async function wd(base, method, route, body) {
  const response = await fetch(base + route, {
    method,
    headers: body ? { "content-type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const payload = await response.json().catch(() => ({}));
  if (!response.ok) {
    const value = payload.value ?? {};
    throw new WebDriverError(`${method} ${route}: ${value.error ?? response.status} ${value.message ?? ""}`);
  }
  return payload.value;
}

// The stand-in agent runs in the sandbox as the real one does, where neither its control folder
// (under /tmp) nor the variable that names it would reach it: a launch that names one shares
// exactly these with every sandboxed run (test-build settings), and the repository's fixtures it
// copies from (the clone may lie in /tmp or the home folder) read-only, beside the folders a
// suite adds of its own (`testSandboxFolders`). Never the secrets a suite plants.
export function withStandInAgent(settings, appEnv) {
  const control = appEnv.NIRAB_FAKE_CLAUDE_DIR;
  if (!control) return settings;
  return {
    ...settings,
    testSandboxEnv: ["NIRAB_FAKE_CLAUDE_DIR", ...(settings?.testSandboxEnv ?? [])],
    testSandboxFolders: [
      { path: control, writable: true },
      { path: repoRoot, writable: false },
      ...(settings?.testSandboxFolders ?? []),
    ],
  };
}

// The address the suite gives every service it has no stand-in for: a port of this machine's
// loopback that only the administrator could listen on, so a request there is refused at once and
// reaches nobody. Without it a window would aim at the maker's real service (the page asks it for
// its configuration at start), the real update server and the real code host.
export const unreachableAddress = "http://127.0.0.1:1";

// The settings every window and program the suite starts runs with, under the test's own: each
// address the application sends requests to. The addresses the founder is only shown or sent to
// in the browser, and the agent's installer (fetched only with a known digest, which the build
// leaves empty), stay as shipped.
export const testDefaultSettings = Object.freeze({
  serviceBaseUrl: unreachableAddress,
  secondWebAddress: unreachableAddress,
  updateEndpointBase: `${unreachableAddress}/updates`,
  updateDownloadUrl: `${unreachableAddress}/updates/download`,
  anthropicApiBase: unreachableAddress,
  githubApiBase: unreachableAddress,
  githubPushBase: unreachableAddress,
  githubCloneBase: unreachableAddress,
});

// `overrides` over the suite's defaults, written to `file` for NIRAB_SETTINGS_FILE.
export function writeTestSettings(file, overrides = {}) {
  writeFileSync(file, JSON.stringify({ ...testDefaultSettings, ...overrides }));
  return file;
}

// One file of the defaults alone for the programs this process runs without a profile of their
// own, made on first use and removed as the process ends.
let defaultSettingsFile;
export function defaultTestSettingsFile() {
  if (!defaultSettingsFile) {
    const folder = mkdtempSync(path.join(tmpdir(), "nirab-test-settings-"));
    process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
    defaultSettingsFile = writeTestSettings(path.join(folder, "settings.json"));
  }
  return defaultSettingsFile;
}

// Launches the application under WebKitWebDriver and opens a session on its main window.
//   settings: overrides written to a NIRAB_SETTINGS_FILE, over `testDefaultSettings`
//   env:      extra environment for the application (null removes a variable)
//   profile:  reuse a profile (for restarts); bus: reuse a session bus (for second launches)
//   program:  another program for the driver to start (an installed copy, a wrapper)
export async function launchApp({ settings, env = {}, args = [], profile, bus, program = binary, timeout = 30000 } = {}) {
  const ownProfile = !profile;
  profile ??= makeProfile();
  const ownBus = !bus;
  bus ??= await startSessionBus();
  const appEnv = {
    ...process.env,
    HOME: profile.home,
    XDG_DATA_HOME: profile.dataHome,
    XDG_CONFIG_HOME: path.join(profile.home, ".config"),
    XDG_CACHE_HOME: path.join(profile.home, ".cache"),
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    NO_AT_BRIDGE: "1",
    GTK_A11Y: "none",
  };
  // The window is no child of this test runner: a product's own `node --test`, run by the
  // application, would otherwise report to this runner instead of running its files.
  delete appEnv.NODE_TEST_CONTEXT;
  for (const [key, value] of Object.entries(env)) {
    if (value === null) delete appEnv[key];
    else appEnv[key] = value;
  }
  // Always a settings file: without one the test build runs with the shipped addresses.
  settings = withStandInAgent(settings ?? {}, appEnv);
  appEnv.NIRAB_SETTINGS_FILE = writeTestSettings(path.join(profile.home, "nirab-settings.json"), settings);
  // A session whose program never reports back (seen once in many hundred launches on a loaded
  // machine) would otherwise hold the driver's answer for minutes; it is given up after a minute,
  // reported with what the driver printed, and tried once more with a fresh driver.
  const startSession = async () => {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: appEnv,
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    const session = { driver, base: `http://127.0.0.1:${port}`, log: "" };
    driver.stdout.on("data", (chunk) => (session.log += chunk));
    driver.stderr.on("data", (chunk) => (session.log += chunk));
    try {
      await waitFor(async () => (await fetch(session.base + "/status")).ok, { what: "WebKitWebDriver" });
      const response = await fetch(session.base + "/session", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({
          capabilities: {
            alwaysMatch: {
              "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] },
              timeouts: { script: timeout },
            },
          },
        }),
        signal: AbortSignal.timeout(60000),
      });
      const payload = await response.json().catch(() => ({}));
      if (!response.ok) throw new WebDriverError(`POST /session: ${payload.value?.error ?? response.status} ${payload.value?.message ?? ""}`);
      session.id = payload.value.sessionId;
      return session;
    } catch (error) {
      const appPid = findChildPid(driver.pid, "nirab");
      const state = appPid ? readFileSync(`/proc/${appPid}/status`, "utf8").match(/^State:.*$/m)?.[0] : "no application process";
      try {
        process.kill(-driver.pid, "SIGKILL");
      } catch {}
      throw new Error(`no driver session (${error.message}); application: ${state}; driver printed:\n${session.log}`);
    }
  };
  // One launch: a session whose interface has rendered. A launch that fails on the way is torn
  // down completely (driver, application, and the bus when it is this launch's own), so a failed
  // start never leaves processes behind that keep the test file from ending.
  const launch = async () => {
    const session = await startSession();
    const app = openApp(session, { profile, bus, appEnv, ownProfile, ownBus });
    try {
      await app.waitForReady();
      return app;
    } catch (error) {
      const seen = await app
        .execute("return `${document.readyState} ${location.href} root: ${(document.getElementById('root')?.innerHTML ?? 'none').slice(0, 300)}`;")
        .catch((reason) => `no answer (${reason.message})`);
      await app.close({ keepProfile: true });
      throw new Error(`${error.message}; the page: ${seen}`);
    }
  };
  try {
    return await launch();
  } catch (error) {
    console.error(`launch retried: ${error.message}`);
    // A bus of this launch's own is replaced, so the retry never meets a name still held by the
    // instance that was just stopped.
    if (ownBus) {
      bus.stop();
      bus = await startSessionBus();
      appEnv.DBUS_SESSION_BUS_ADDRESS = bus.address;
    }
    try {
      return await launch();
    } catch (again) {
      if (ownBus) bus.stop();
      if (ownProfile) profile.cleanup();
      throw again;
    }
  }
}

function openApp(session, { profile, bus, appEnv, ownProfile, ownBus }) {
  // The driver that started the application; `reattach` may put another driver's session in
  // front of it.
  const { driver } = session;
  let { base } = session;
  let s = `/session/${session.id}`;
  const attachedDrivers = [];

  const app = {
    profile,
    bus,
    env: appEnv,
    get log() {
      return session.log;
    },
    async execute(script, ...scriptArgs) {
      return wd(base, "POST", `${s}/execute/sync`, { script, args: scriptArgs });
    },
    // `script` is the body of an async function; its return value is the result.
    async run(script, ...scriptArgs) {
      const wrapped =
        "const __done = arguments[arguments.length - 1];" +
        "const __args = Array.prototype.slice.call(arguments, 0, -1);" +
        `(async (...args) => { ${script} })(...__args).then(` +
        "(value) => __done({ ok: true, value: value === undefined ? null : value })," +
        "(error) => __done({ ok: false, error: error instanceof Error ? String(error) : error }));";
      const outcome = await wd(base, "POST", `${s}/execute/async`, { script: wrapped, args: scriptArgs });
      if (!outcome.ok) throw Object.assign(new Error(`page script failed: ${JSON.stringify(outcome.error)}`), { pageError: outcome.error });
      return outcome.value;
    },
    // Like `run`, for page work that may take minutes: it is started, then watched with short
    // scripts, since one long-running script can outlast the driver's patience with a busy page.
    async runLong(script, ...scriptArgs) {
      const key = `job${Math.random().toString(36).slice(2)}`;
      await app.run(
        `window.__jobs ??= {};
         const key = args.shift();
         window.__jobs[key] = { done: false };
         (async (...args) => { ${script} })(...args).then(
           (value) => (window.__jobs[key] = { done: true, value: value ?? null }),
           (error) => (window.__jobs[key] = { done: true, error: String(error) }));`,
        key,
        ...scriptArgs,
      );
      const job = await waitFor(
        async () => {
          const state = await app.run("return window.__jobs[args[0]];", key);
          return state.done && state;
        },
        { timeout: 120000, interval: 250, what: "the page's work" },
      );
      if (job.error) throw new Error(job.error);
      return job.value;
    },
    // One native command through the page's bridge: { ok, value } or { ok: false, error }.
    async invoke(cmd, cmdArgs = {}) {
      return app.run(
        "try { return { ok: true, value: await window.__NIRAB__.invoke(args[0], args[1]) }; }" +
          " catch (error) { return { ok: false, error }; }",
        cmd,
        cmdArgs,
      );
    },
    // A real pointer click on the first element matching the CSS selector.
    // A view that re-renders between the look-up and the click replaces the element: look it up
    // again, a few times, rather than fail on a node that is gone. One the driver finds out of
    // view ("not interactable": a tab's smooth scroll into view still running, a card above it
    // still growing) or covered for a moment ("click intercepted": a sticky bar over an element
    // scrolled just under it, a view still sliding in) is brought into view by the page itself,
    // at once, which also ends a smooth scroll in progress, and clicked again, for at most five
    // seconds; the error then says where the element was.
    async click(selector) {
      const started = Date.now();
      for (let stale = 0; ; ) {
        const found = await wd(base, "POST", `${s}/element`, { using: "css selector", value: selector });
        const id = Object.values(found)[0];
        try {
          await wd(base, "POST", `${s}/element/${id}/click`, {});
          return;
        } catch (error) {
          const message = String(error?.message);
          if (/stale element reference/.test(message) && ++stale < 3) continue;
          if (!/element not interactable|element click intercepted/.test(message)) throw error;
          const where = await app.execute(
            `const element = document.querySelector(arguments[0]);
             if (!element) return "gone";
             element.scrollIntoView({ block: "center", inline: "nearest", behavior: "instant" });
             const box = element.getBoundingClientRect();
             return \`at \${Math.round(box.left)},\${Math.round(box.top)} size \${Math.round(box.width)}x\${Math.round(box.height)} in \${innerWidth}x\${innerHeight}\${element.disabled ? ", disabled" : ""}\`;`,
            selector,
          );
          if (Date.now() - started >= 5000) throw new Error(`${message} (${selector} ${where})`);
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      }
    },
    // One real key press through the driver, to whatever has the focus; several keys are one
    // chord, held down in order and let go in reverse (press(shift, tab) for Shift+Tab). Key
    // values as WebDriver names them: "\uE004" Tab, "\uE008" Shift.
    async press(...values) {
      const actions = [...values.map((value) => ({ type: "keyDown", value })), ...[...values].reverse().map((value) => ({ type: "keyUp", value }))];
      await wd(base, "POST", `${s}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    // Reloads the document and waits until the new one has rendered.
    async reload() {
      await app.execute("window.__nirabReloading = true; setTimeout(() => location.reload(), 0);");
      await waitFor(() => app.execute(`return !window.__nirabReloading && (() => { ${readyScript} })()`), {
        what: "the reloaded interface",
      });
    },
    // The window as the X server shows it. The driver's own snapshot is never asked for: it waits
    // for a presentation update that WebKitGTK does not report while the page is drawn on the CPU
    // into shared memory (this application's renderer, see src/shell/app.cpp), so it never comes.
    async screenshot(file) {
      const window = (await runCapture("xdotool", ["search", "--onlyvisible", "--name", "^Nirab$"], appEnv)).trim().split("\n")[0];
      if (!window) throw new Error("no visible Nirab window to take");
      // The picture is the X screen's under the window: the X pointer rests in the screen's
      // middle, over the page, where an element's tooltip would open and be taken with it (drawn
      // as a black box without a compositor). Out of the way in the screen's far corner, the
      // page takes its leave and closes it. No --sync: this xdotool then waits 15 s for a move
      // that never comes when the pointer already rests there, as it does from the second shot on.
      const [width, height] = (await runCapture("xdotool", ["getdisplaygeometry"], appEnv)).trim().split(/\s+/).map(Number);
      await runCapture("xdotool", ["mousemove", String(width - 1), String(height - 1)], appEnv);
      await sleep(150);
      await runCapture("import", ["-window", window, file], appEnv);
    },
    async title() {
      return wd(base, "GET", `${s}/title`);
    },
    async url() {
      return wd(base, "GET", `${s}/url`);
    },
    async windowRect() {
      return wd(base, "GET", `${s}/window/rect`);
    },
    async setWindowRect(rect) {
      return wd(base, "POST", `${s}/window/rect`, rect);
    },
    // The document has loaded and the interface has rendered into it (React renders after the
    // load event, so readyState alone is too early).
    async waitForReady() {
      return waitFor(() => app.execute(readyScript), { timeout: 20000, what: "the interface" });
    },
    // The application's own process id (the driver's child).
    async pid() {
      return waitFor(() => findChildPid(driver.pid, "nirab"), { what: "the application process" });
    },
    // The engine ends the driver's session when the page's web process dies, while the
    // application runs on. This opens a new session on the running application, through its
    // inspector server (the address the first driver gave it), and drives that one from then on.
    async reattach() {
      const appPid = await app.pid();
      const server = readFileSync(`/proc/${appPid}/environ`, "utf8")
        .split("\0")
        .find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="))
        ?.slice("WEBKIT_INSPECTOR_SERVER=".length);
      if (!server) throw new Error("the application has no inspector server to attach to");
      const port = await freePort();
      const attached = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${server}`], {
        env: appEnv,
        stdio: "ignore",
        detached: true,
      });
      attachedDrivers.push(attached);
      const attachedBase = `http://127.0.0.1:${port}`;
      await waitFor(async () => (await fetch(attachedBase + "/status")).ok, { what: "the attached WebKitWebDriver" });
      const response = await fetch(attachedBase + "/session", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ capabilities: { alwaysMatch: { timeouts: { script: 30000 } } } }),
        signal: AbortSignal.timeout(60000),
      });
      const payload = await response.json().catch(() => ({}));
      if (!response.ok) throw new WebDriverError(`POST /session: ${payload.value?.error ?? response.status} ${payload.value?.message ?? ""}`);
      base = attachedBase;
      s = `/session/${payload.value.sessionId}`;
    },
    // Ends the session (the driver closes the application) and everything this launch started.
    // The application is asked to quit the orderly way (SIGTERM, as when the window closes) before
    // the session ends: ending the session first tears the page down before its latest local
    // storage writes reach the disk, which would make a restart test lose them.
    async close({ keepProfile = !ownProfile, keepBus = !ownBus } = {}) {
      const appPid = findChildPid(driver.pid, "nirab");
      if (appPid) {
        try {
          process.kill(appPid, "SIGTERM");
        } catch {}
        await waitFor(() => !isAlive(appPid), { timeout: 10000, what: "the application to quit" }).catch(() => {});
      }
      try {
        await wd(base, "DELETE", s);
      } catch {}
      if (appPid) await waitFor(() => !isAlive(appPid), { timeout: 10000, what: "the application to exit" }).catch(() => {
        try {
          process.kill(appPid, "SIGKILL");
        } catch {}
      });
      for (const running of [driver, ...attachedDrivers]) {
        try {
          process.kill(-running.pid, "SIGTERM");
        } catch {}
      }
      if (!keepBus) bus.stop();
      if (!keepProfile) profile.cleanup();
    },
  };
  return app;
}

// One X tool run for a screenshot, ended with its process group after 20 s.
function runCapture(program, args, env, timeout = 20000) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {}
    }, timeout);
    child.on("error", (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      if (code === 0) resolve(stdout);
      else reject(new Error(`${program} ${signal ? `was stopped (${signal})` : `exited with ${code}`}: ${stderr.trim()}`));
    });
  });
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^\d+ \(.*\) Z /.test(stat);
  } catch {
    return false;
  }
}

// The process id, as this machine counts it, of the process that a run in `folder` knows as
// `inner`: a run in a product folder has a process namespace of its own, so the ids its programs
// write down (a pid file, the stand-in agent's record) are that namespace's (and this machine's
// own for a run outside the sandbox). Found by the namespace ids /proc gives each process
// (`NSpid`, this machine's first, the innermost last) and its working folder; null once it ended.
export function outerPid(inner, folder) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const nspid = /^NSpid:\s+(.*)$/m.exec(readFileSync(`/proc/${entry}/status`, "utf8"))?.[1].trim().split(/\s+/).map(Number);
      if (!nspid || nspid.at(-1) !== Number(inner)) continue;
      const cwd = readlinkSync(`/proc/${entry}/cwd`);
      if (cwd === folder || cwd.startsWith(`${folder}/`)) return Number(entry);
    } catch {}
  }
  return null;
}

// Whether the process a sandboxed run in `folder` knows as `inner` still runs.
export function aliveInSandbox(inner, folder) {
  const pid = outerPid(inner, folder);
  return pid !== null && isAlive(pid);
}

// The first descendant of `parent` whose command name is `name`.
export function findChildPid(parent, name) {
  const queue = [parent];
  while (queue.length) {
    const pid = queue.shift();
    let children = [];
    try {
      children = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {}
    for (const child of children) {
      try {
        const comm = readFileSync(`/proc/${child}/comm`, "utf8").trim();
        if (comm === name) return child;
      } catch {}
      queue.push(child);
    }
  }
  return null;
}

// Runs the binary directly (no driver), for launches that only hand over or fail; with the
// suite's default settings where `env` names no settings file.
export function runBinary(args = [], { env = {}, timeout = 15000 } = {}) {
  return new Promise((resolve) => {
    const childEnv = { ...process.env, NIRAB_SETTINGS_FILE: defaultTestSettingsFile(), ...env };
    const child = spawn(binary, args, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeout);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

export { existsSync };

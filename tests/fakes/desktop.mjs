// Starts the desktop stand-ins on a test's private session bus and reads what they recorded.

import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildDir, waitFor } from "../e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

// A stand-in started on `bus`; `records` collects every JSON line it prints.
async function startRecorder(program, args, bus) {
  const child = spawn(path.join(buildDir, "tests", program), args, {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const records = [];
  let pending = "";
  child.stdout.on("data", (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      if (line.trim()) records.push(JSON.parse(line));
    }
  });
  await waitFor(() => records.some((record) => record.ready), { what: `${program} on the bus` });
  return {
    records,
    child,
    stop: () => {
      try {
        child.stdin.end();
        child.kill("SIGTERM");
      } catch {}
    },
  };
}

// org.freedesktop.Notifications; `notifications` are the ones it was asked to show.
export async function startFakeNotifications(bus) {
  const fake = await startRecorder("fake_notifications", [], bus);
  return {
    get notifications() {
      return fake.records.filter((record) => !record.ready);
    },
    stop: fake.stop,
  };
}

// The settings portal with its colour scheme (0 none, 1 dark, 2 light).
export async function startFakeSettingsPortal(bus, colorScheme = 0) {
  const fake = await startRecorder("fake_settings_portal", [String(colorScheme)], bus);
  return {
    async setColorScheme(value) {
      const before = fake.records.length;
      fake.child.stdin.write(`color-scheme ${value}\n`);
      await waitFor(() => fake.records.slice(before).some((record) => record.colorScheme === value), {
        what: "the portal to change",
      });
    },
    stop: fake.stop,
  };
}

// Environment that puts the recording `xdg-open` first on PATH, logging into `logFile`.
export function fakeOpenerEnv(logFile) {
  return {
    PATH: `${path.join(here, "bin")}:${process.env.PATH}`,
    NIRAB_FAKE_OPENER_LOG: logFile,
  };
}

// What the fake opener was asked, one argument list per start.
export function openerRequests(logFile) {
  if (!existsSync(logFile)) return [];
  return readFileSync(logFile, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line).args);
}

// Asks the window titled `title` to close, as a window manager's close button does.
export function closeWindow(title, env) {
  return new Promise((resolve) => {
    const child = spawn(path.join(buildDir, "tests", "close_window"), [title], { env, stdio: "ignore" });
    child.on("exit", (code) => resolve(code === 0));
  });
}

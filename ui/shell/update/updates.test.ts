import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { showOsNotification } from "../notifications";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import {
  checkForUpdate,
  downloadPageUrl,
  installUpdate,
  isLinuxHost,
  linuxInstallCommand,
  notifyUpdateOnce,
  startUpdateChecks,
  type UpdateInfo,
} from "./updates";

const minute = 60_000;
const offer = { rid: 7, version: "0.9.0", currentVersion: "0.8.14", body: "Notes", date: null };

describe("update check schedule", () => {
  let checks: number;
  let answer: UpdateInfo;
  let found: UpdateInfo[];
  let stop: () => void;
  const focus = () => window.dispatchEvent(new Event("focus"));
  const flush = () => vi.advanceTimersByTimeAsync(0);

  beforeEach(() => {
    vi.useFakeTimers();
    checks = 0;
    answer = { available: false };
    found = [];
    stop = startUpdateChecks({
      check: async () => {
        checks++;
        return answer;
      },
      onFound: (info) => found.push(info),
    });
  });

  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it("checks at once and then every 30 minutes", async () => {
    await flush();
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(1_800_000 - 1);
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks).toBe(2);
    await vi.advanceTimersByTimeAsync(2 * 1_800_000);
    expect(checks).toBe(4);
  });

  it("checks on focus only when the last check started more than 5 minutes ago", async () => {
    await flush();
    focus();
    await flush();
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(300_000);
    focus();
    await flush();
    expect(checks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    focus();
    await flush();
    expect(checks).toBe(2);
    // Two focus events within five minutes of each other: one check.
    await vi.advanceTimersByTimeAsync(6 * minute);
    focus();
    await vi.advanceTimersByTimeAsync(2 * minute);
    focus();
    await flush();
    expect(checks).toBe(3);
  });

  it("stops for good after the first check that finds an update", async () => {
    await flush();
    answer = { available: true, version: "0.9.0", body: "" };
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(found).toEqual([{ available: true, version: "0.9.0", body: "" }]);
    await vi.advanceTimersByTimeAsync(10 * 1_800_000);
    focus();
    await flush();
    expect(checks).toBe(2);
    expect(found).toHaveLength(1);
  });

  it("ignores a check that finishes after the teardown", async () => {
    stop();
    let release!: (info: UpdateInfo) => void;
    found = [];
    stop = startUpdateChecks({ check: () => new Promise((resolve) => (release = resolve)), onFound: (info) => found.push(info) });
    stop();
    release({ available: true, version: "1.0.0" });
    await flush();
    expect(found).toEqual([]);
  });
});

describe("updater calls", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });

  it("reads an offered update, and no update as nothing available", async () => {
    bridge.handle("updater.check", offer);
    expect(await checkForUpdate()).toEqual({ available: true, version: "0.9.0", body: "Notes" });
    bridge.handle("updater.check", null);
    expect(await checkForUpdate()).toEqual({ available: false });
  });

  it("counts a failed check as no update and tells the developer console", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.fail("updater.check", "update endpoint answered 500");
    expect(await checkForUpdate()).toEqual({ available: false });
    expect(log).toHaveBeenCalledWith("Güncelleme denetimi başarısız:", "update endpoint answered 500");
  });

  it("installs by checking again, downloading and installing that update, then restarting", async () => {
    bridge.handle("updater.check", offer).handle("updater.downloadAndInstall", null).handle("process.restart", null);
    await installUpdate();
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["updater.check", "updater.downloadAndInstall", "process.restart"]);
    expect(bridge.callsOf("updater.downloadAndInstall")[0].args.rid).toBe(7);
  });

  it("does nothing when the second check offers nothing, and never restarts after a failed install", async () => {
    bridge.handle("updater.check", null);
    await installUpdate();
    expect(bridge.calls.map((call) => call.cmd)).toEqual(["updater.check"]);

    bridge.handle("updater.check", offer).fail("updater.downloadAndInstall", "this installation cannot replace itself");
    await expect(installUpdate()).rejects.toBe("this installation cannot replace itself");
    expect(bridge.callsOf("process.restart")).toEqual([]);
  });
});

describe("OS notifications", () => {
  let bridge: FakeBridge;
  const realNotification = globalThis.Notification;
  const webPermission = (permission: NotificationPermission | null) => {
    if (permission === null) delete (globalThis as { Notification?: unknown }).Notification;
    else (globalThis as { Notification?: unknown }).Notification = { permission };
  };

  beforeEach(() => {
    bridge = installFakeBridge().handle("notification.notify", null);
  });
  afterEach(() => {
    (globalThis as { Notification?: unknown }).Notification = realNotification;
  });

  it.each([
    { web: "granted", service: false, request: "denied", shown: true, requested: false },
    { web: "denied", service: true, request: "denied", shown: false, requested: true },
    { web: "denied", service: true, request: "granted", shown: true, requested: true },
    { web: "default", service: true, request: "denied", shown: true, requested: false },
    { web: "default", service: false, request: "granted", shown: true, requested: true },
    { web: "default", service: false, request: "default", shown: false, requested: true },
    { web: null, service: true, request: "denied", shown: true, requested: false },
  ] as const)("web view $web, service $service, request $request: shown $shown", async ({ web, service, request, shown, requested }) => {
    webPermission(web);
    bridge.handle("notification.isPermissionGranted", service).handle("notification.requestPermission", request);
    expect(await showOsNotification("Title", "Body")).toBe(shown);
    expect(bridge.callsOf("notification.requestPermission").length).toBe(requested ? 1 : 0);
    expect(bridge.callsOf("notification.notify").map((call) => call.args)).toEqual(shown ? [{ title: "Title", body: "Body" }] : []);
  });

  it("answers false instead of throwing when the service fails", async () => {
    webPermission("granted");
    bridge.fail("notification.notify", "no notification service on the bus");
    expect(await showOsNotification("Title", "Body")).toBe(false);
  });

  it("announces a version once, but again when it could not be shown", async () => {
    webPermission("default");
    bridge.handle("notification.isPermissionGranted", false).handle("notification.requestPermission", "denied");
    await notifyUpdateOnce("2.0.0", "t", "b");
    await notifyUpdateOnce("2.0.0", "t", "b");
    expect(bridge.callsOf("notification.requestPermission")).toHaveLength(2);
    expect(bridge.callsOf("notification.notify")).toHaveLength(0);

    bridge.handle("notification.isPermissionGranted", true);
    await notifyUpdateOnce("2.0.0", "t", "b");
    await notifyUpdateOnce("2.0.0", "t", "b");
    await notifyUpdateOnce("2.0.1", "t", "b");
    expect(bridge.callsOf("notification.notify")).toHaveLength(2);
  });
});

describe("manual update paths", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", true],
    ["Mozilla/5.0 (X11; LINUX aarch64)", true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", false],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", false],
  ])("%s is Linux: %s", (agent, linux) => {
    expect(isLinuxHost(agent)).toBe(linux);
  });

  it("opens the download section of the service's site", () => {
    expect(downloadPageUrl("https://nirab.app")).toBe("https://nirab.app/#indir");
    expect(downloadPageUrl("https://nirab.app/")).toBe("https://nirab.app/#indir");
  });
});

// The terminal command runs for real, under bash, with `curl` and `sudo` replaced by recorders.
describe("the Linux install command", () => {
  let sandbox: string;

  function run(command: string, { curlFails = false } = {}) {
    const bin = path.join(sandbox, "bin");
    execFileSync("mkdir", ["-p", bin]);
    const record = path.join(sandbox, "record");
    writeFileSync(
      path.join(bin, "curl"),
      `#!/bin/bash
out=""; while [ $# -gt 0 ]; do case "$1" in -o) out="$2"; shift 2;; *) echo "curl-arg $1" >> "${record}"; shift;; esac; done
echo "curl-out $out" >> "${record}"
echo "dir-mode $(stat -c %a "$(dirname "$out")")" >> "${record}"
${curlFails ? "exit 22" : 'echo package > "$out"'}
`,
    );
    writeFileSync(
      path.join(bin, "sudo"),
      `#!/bin/bash
echo "sudo $*" >> "${record}"
echo "installed $(cat "\${@: -1}")" >> "${record}"
`,
    );
    chmodSync(path.join(bin, "curl"), 0o755);
    chmodSync(path.join(bin, "sudo"), 0o755);
    try {
      execFileSync("bash", ["-c", command], { cwd: sandbox, env: { PATH: `${bin}:/usr/bin:/bin`, TMPDIR: sandbox } });
    } catch {
      // a failed download makes the whole line fail; the record says what ran
    }
    return readFileSync(record, "utf8").trim().split("\n");
  }

  beforeEach(() => {
    sandbox = mkdtempSync(path.join(tmpdir(), "nirab-install-"));
  });
  afterEach(() => rmSync(sandbox, { recursive: true, force: true }));

  it("downloads into a fresh private folder, installs from there and removes it", () => {
    const lines = run(linuxInstallCommand("https://updates.example/nirab/download"));
    const out = lines.find((line) => line.startsWith("curl-out "))!.slice("curl-out ".length);
    expect(out).not.toBe("/tmp/nirab.deb");
    expect(path.dirname(out).startsWith(sandbox)).toBe(true);
    expect(lines).toContain("dir-mode 700");
    expect(lines).toContain("curl-arg https://updates.example/nirab/download");
    expect(lines).toContain("curl-arg -fL");
    expect(lines).toContain(`sudo apt install -y ${out}`);
    expect(lines).toContain("installed package");
    expect(existsSync(path.dirname(out))).toBe(false);
  });

  it("installs nothing when the download fails, and still cleans up", () => {
    const lines = run(linuxInstallCommand("https://updates.example/nirab/download"), { curlFails: true });
    expect(lines.some((line) => line.startsWith("sudo"))).toBe(false);
    const out = lines.find((line) => line.startsWith("curl-out "))!.slice("curl-out ".length);
    expect(existsSync(path.dirname(out))).toBe(false);
  });

  it("keeps an address with shell characters one argument", () => {
    const lines = run(linuxInstallCommand("https://updates.example/x'; touch pwned; '"));
    expect(lines).toContain("curl-arg https://updates.example/x'; touch pwned; '");
    expect(existsSync(path.join(sandbox, "pwned"))).toBe(false);
    expect(statSync(sandbox).isDirectory()).toBe(true);
  });
});

// Self-update through the shell's updater, and the manual paths for when it cannot update itself.

import { buildSetting } from "../bridge";
import { showOsNotification } from "../notifications";
import { checkUpdate, downloadAndInstall, openUrl, relaunch } from "../services";

export interface UpdateInfo {
  available: boolean;
  version?: string;
  // Release notes; empty when the update service gives none.
  body?: string;
}

export const updateCheckIntervalMs = 30 * 60 * 1000;
export const focusRecheckAfterMs = 5 * 60 * 1000;

export async function checkForUpdate(): Promise<UpdateInfo> {
  try {
    const update = await checkUpdate();
    if (!update) return { available: false };
    return { available: true, version: update.version, body: update.body ?? "" };
  } catch (error) {
    console.error("Güncelleme denetimi başarısız:", error);
    return { available: false };
  }
}

// Checks again, and when an update is offered downloads it, has the updater verify its signature
// and install it, then restarts into it. Returns without doing anything when none is offered.
export async function installUpdate(): Promise<void> {
  const update = await checkUpdate();
  if (!update) return;
  await downloadAndInstall(update.rid);
  await relaunch();
}

// Kept for the life of the page: a reload that finds the same version announces it again.
let lastNotifiedUpdateVersion: string | null = null;

export async function notifyUpdateOnce(version: string, title: string, body: string): Promise<void> {
  if (version !== "" && version === lastNotifiedUpdateVersion) return;
  if (await showOsNotification(title, body)) lastNotifiedUpdateVersion = version;
}

export function isLinuxHost(userAgent: string = navigator.userAgent): boolean {
  return userAgent.toLowerCase().includes("linux");
}

export function downloadPageUrl(serviceBase: string = buildSetting<string>("serviceBaseUrl") ?? ""): string {
  return `${serviceBase.replace(/\/+$/, "")}/#indir`;
}

export function openDownloadPage(): Promise<void> {
  return openUrl(downloadPageUrl());
}

function shellQuote(text: string): string {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

// The line a founder pastes into a terminal on a Debian-family system. The package goes into a
// fresh private folder (mktemp -d, mode 0700) rather than a fixed name in the shared /tmp, where
// another local user could plant or swap the file between download and install; it is installed
// only when the HTTPS download succeeded, and the folder is removed afterwards either way.
export function linuxInstallCommand(downloadUrl: string = buildSetting<string>("updateDownloadUrl") ?? ""): string {
  return (
    `d="$(mktemp -d)" && curl -fL --proto '=https' -o "$d/nirab.deb" ${shellQuote(downloadUrl)}` +
    ` && sudo apt install -y "$d/nirab.deb"; rm -rf "$d"`
  );
}

export interface UpdateCheckOptions {
  check: () => Promise<UpdateInfo>;
  onFound: (info: UpdateInfo) => void;
  // Where the window's focus events arrive.
  focusTarget?: Pick<Window, "addEventListener" | "removeEventListener">;
}

// Checks at once, then every 30 minutes, and on focus when the last check started more than
// 5 minutes ago. The first check that finds an update ends the schedule for the page's life.
// Returns the teardown; a check that finishes after it is ignored.
export function startUpdateChecks({ check, onFound, focusTarget = window }: UpdateCheckOptions): () => void {
  let active = true;
  let lastStartedAt = 0;
  const run = async () => {
    if (!active) return;
    lastStartedAt = Date.now();
    const info = await check();
    if (!active || !info.available) return;
    stop();
    onFound(info);
  };
  const onFocus = () => {
    if (Date.now() - lastStartedAt > focusRecheckAfterMs) void run();
  };
  const timer = setInterval(() => void run(), updateCheckIntervalMs);
  focusTarget.addEventListener("focus", onFocus);
  function stop() {
    active = false;
    clearInterval(timer);
    focusTarget.removeEventListener("focus", onFocus);
  }
  void run();
  return stop;
}

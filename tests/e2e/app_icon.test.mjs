// The application's icon as the desktop sees it: on the window (the X property the window
// manager and task bar read) and in the user's hicolor theme, named by the desktop entry that
// the start-up hook writes.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { launchApp, waitFor } from "./harness.mjs";

const identifier = "app.nirab.nirab";
const rasterSizes = [16, 24, 32, 48, 64, 128, 256, 512];

// The X windows whose process is `pid`, by the property GTK sets on each.
function windowsOf(pid) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)]
    .map((match) => match[1])
    .filter((id) => {
      try {
        return execFileSync("xprop", ["-id", id, "_NET_WM_PID"], { encoding: "utf8" }).includes(`= ${pid}`);
      } catch {
        return false;
      }
    });
}

// The sizes of _NET_WM_ICON, as xprop lists them ("Icon (16 x 16):" before each).
function iconSizes(id) {
  const text = execFileSync("xprop", ["-id", id, "-notype", "_NET_WM_ICON"], { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  return [...text.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((match) => `${match[1]}x${match[2]}`);
}

test("the window carries the icon in its sizes, and the desktop entry names it from the user's theme", async () => {
  const app = await launchApp();
  try {
    const pid = await app.pid();
    const windows = await waitFor(() => {
      const found = windowsOf(pid).filter((id) => iconSizes(id).length > 0);
      return found.length > 0 ? found : null;
    }, { what: "the application's window with an icon", timeout: 20000 });
    // GDK leaves out the sizes that would pass the X server's request limit (here the two
    // largest); every size up to 128 is there for the window manager to pick from.
    const sizes = iconSizes(windows[0]);
    assert.deepEqual(sizes.slice(0, 6), ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128"]);
    assert.ok(sizes.every((size) => rasterSizes.some((n) => size === `${n}x${n}`)), sizes.join(" "));

    const theme = path.join(app.profile.dataHome, "icons/hicolor");
    const files = [path.join(theme, "scalable/apps", `${identifier}.svg`), ...rasterSizes.map((size) => path.join(theme, `${size}x${size}/apps`, `${identifier}.png`))];
    await waitFor(() => files.every((file) => existsSync(file)), { what: "the icons in the user's theme" });
    assert.match(readFileSync(files[0], "utf8"), /<svg/);
    assert.deepEqual(readFileSync(files.at(-1)).subarray(1, 4).toString(), "PNG");

    const entry = path.join(app.profile.dataHome, "applications", `${identifier}.nirab-handler.desktop`);
    await waitFor(() => existsSync(entry), { what: "the desktop entry" });
    assert.match(readFileSync(entry, "utf8"), new RegExp(`^Icon=${identifier.replaceAll(".", "\\.")}$`, "m"));
  } finally {
    await app.close();
  }
});

// The shell services that talk to the desktop: notifications, the colour scheme, languages, the
// opener, app events and the window's close request.

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, symlinkSync } from "node:fs";
import path from "node:path";
import { isAlive, launchApp, makeProfile, sleep, startSessionBus, waitFor } from "./harness.mjs";
import {
  closeWindow,
  fakeOpenerEnv,
  openerRequests,
  startFakeNotifications,
  startFakeSettingsPortal,
} from "../fakes/desktop.mjs";

test("notifications reach the desktop's notification service with their title and body", async () => {
  const bus = await startSessionBus();
  const notifications = await startFakeNotifications(bus);
  const app = await launchApp({ bus });
  try {
    assert.deepEqual(await app.invoke("notification.isPermissionGranted"), { ok: true, value: true });
    assert.deepEqual(await app.invoke("notification.notify", { title: "Ürünün hazır", body: "Nirab'e dön" }), { ok: true, value: null });
    // The web platform's notifications take the same way; our pages start with the permission.
    const permission = await app.run(`
      new Notification("Your product is live", { body: "Address: shop.example" });
      return Notification.permission;`);
    assert.equal(permission, "granted");
    await waitFor(() => notifications.notifications.length === 2, { what: "both notifications" });
    const [first, second] = notifications.notifications;
    assert.equal(first.summary, "Ürünün hazır");
    assert.equal(first.body, "Nirab'e dön");
    assert.equal(first.appName, "Nirab");
    assert.equal(second.summary, "Your product is live");
    assert.equal(second.body, "Address: shop.example");
  } finally {
    await app.close();
    notifications.stop();
    bus.stop();
  }
});

test("without a notification service showing one fails with a clear error", async () => {
  const app = await launchApp();
  try {
    const answer = await app.invoke("notification.notify", { title: "x", body: "y" });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /the desktop did not show the notification/);
  } finally {
    await app.close();
  }
});

test("the page's colour scheme follows the desktop's settings portal live", async () => {
  const bus = await startSessionBus();
  const portal = await startFakeSettingsPortal(bus, 2);
  const app = await launchApp({ bus });
  const dark = () => app.execute(`return matchMedia("(prefers-color-scheme: dark)").matches`);
  try {
    await app.execute(`
      window.__themeEvents = [];
      window.__NIRAB__.listen("window://theme-changed", (theme) => window.__themeEvents.push(theme));
      window.__marker = "same document";`);
    await waitFor(async () => (await app.invoke("window.theme")).value === "light", { what: "the first read" });
    assert.equal(await dark(), false);

    await portal.setColorScheme(1);
    await waitFor(dark, { what: "prefers-color-scheme: dark" });
    assert.deepEqual(await app.invoke("window.theme"), { ok: true, value: "dark" });

    await portal.setColorScheme(2);
    await waitFor(async () => !(await dark()), { what: "prefers-color-scheme: light" });
    assert.equal(await app.execute("return window.__marker"), "same document");
    assert.deepEqual(await app.execute("return window.__themeEvents"), ["dark", "light"]);
  } finally {
    await app.close();
    portal.stop();
    bus.stop();
  }
});

test("the page sees the system's languages in their order", async () => {
  const app = await launchApp({ env: { LANGUAGE: "de_DE:en_US", LC_ALL: null, LC_MESSAGES: null, LANG: "de_DE.UTF-8" } });
  try {
    const languages = await app.execute("return [navigator.language, navigator.languages]");
    assert.deepEqual(languages, ["de-DE", ["de-DE", "en-US"]]);
  } finally {
    await app.close();
  }
});

test("the opener hands web and mail addresses to the desktop as one argument", async () => {
  const profile = makeProfile();
  const log = path.join(profile.home, "opener.log");
  const app = await launchApp({ profile, env: fakeOpenerEnv(log) });
  try {
    const addresses = [
      "https://nirab.app/account?desktop=2f1c&x=a b",
      "http://localhost:5173/",
      "mailto:destek@nirab.app?subject=Nirab%20%E2%80%94%20help&body=What%20happened%3A",
    ];
    for (const url of addresses) assert.deepEqual(await app.invoke("shell.open", { url }), { ok: true, value: null }, url);
    await waitFor(() => openerRequests(log).length === addresses.length, { what: "the opener" });
    // Each opener runs on its own, so they may finish in any order.
    assert.deepEqual(openerRequests(log).sort(), addresses.map((url) => [url]).sort());
    const refused = await app.invoke("shell.open", { url: "file:///etc/passwd" });
    assert.equal(refused.ok, false);
    await sleep(200);
    assert.equal(openerRequests(log).length, addresses.length);
  } finally {
    await app.close({ keepProfile: false });
  }
});

test("an opener that cannot be started is reported back", async () => {
  // A PATH that holds the test driver and no opener.
  const profile = makeProfile();
  const bin = path.join(profile.home, "bin");
  mkdirSync(bin);
  symlinkSync(execFileSync("sh", ["-c", "command -v WebKitWebDriver"]).toString().trim(), path.join(bin, "WebKitWebDriver"));
  const app = await launchApp({ profile, env: { PATH: bin } });
  try {
    const answer = await app.invoke("shell.open", { url: "https://nirab.app/" });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /xdg-open/);
  } finally {
    await app.close({ keepProfile: false });
  }
});

test("app events reach the page's listeners, and emitTo only the window named", async () => {
  const app = await launchApp();
  try {
    const seen = await app.run(`
      const seen = [];
      const off = window.__NIRAB__.listen("probe-event", (payload) => seen.push(payload));
      const id = await window.__NIRAB__.invoke("event.listen", { event: "probe-event" });
      await window.__NIRAB__.invoke("event.emit", { event: "probe-event", payload: { n: 1 } });
      await window.__NIRAB__.invoke("event.emitTo", { target: "main", event: "probe-event", payload: "to main" });
      await window.__NIRAB__.invoke("event.emitTo", { target: "elsewhere", event: "probe-event", payload: "lost" });
      const deadline = Date.now() + 3000;
      while (seen.length < 2 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
      await new Promise((resolve) => setTimeout(resolve, 200));
      off();
      await window.__NIRAB__.invoke("event.unlisten", { event: "probe-event", id });
      let badName;
      try { await window.__NIRAB__.invoke("event.emit", { event: "bad name!", payload: null }); } catch (error) { badName = error; }
      return { seen, badName };`);
    assert.deepEqual(seen.seen, [{ n: 1 }, "to main"]);
    assert.match(seen.badName, /invalid event name/);
    assert.deepEqual(await app.invoke("deep-link.getCurrent"), { ok: true, value: null });
  } finally {
    await app.close();
  }
});

// The window's close request, asked for the way a window manager's close button asks.
test("a page that listens for the close request decides whether the window closes", async () => {
  const app = await launchApp();
  const pid = await app.pid();
  try {
    await app.run(`
      window.__closeRequests = 0;
      window.__NIRAB__.listen("window://close-requested", () => window.__closeRequests++);
      await window.__NIRAB__.invoke("event.listen", { event: "window://close-requested" });`);
    assert.ok(await closeWindow("Nirab", app.env));
    await waitFor(async () => (await app.execute("return window.__closeRequests")) === 1, { what: "the close request" });
    await sleep(500);
    assert.ok(isAlive(pid), "the window stays while the page prevents the close");

    // A new document has not asked: the close request is not held for it.
    await app.execute("location.reload()");
    await app.waitForReady();
    await waitFor(async () => (await app.execute("return typeof window.__closeRequests")) === "undefined", { what: "the reload" });
    assert.ok(await closeWindow("Nirab", app.env));
    await waitFor(() => !isAlive(pid), { what: "the application to exit" });
  } finally {
    await app.close();
  }
});

test("destroying the window from the page ends the application", async () => {
  const app = await launchApp();
  const pid = await app.pid();
  try {
    await app.run(`
      await window.__NIRAB__.invoke("event.listen", { event: "window://close-requested" });
      window.__NIRAB__.listen("window://close-requested", () => window.__NIRAB__.invoke("window.destroy"));`);
    assert.ok(await closeWindow("Nirab", app.env));
    await waitFor(() => !isAlive(pid), { what: "the application to exit" });
  } finally {
    await app.close();
  }
});

// The engine's web process dying under the window (killed, or out of memory): the window loads
// its page again, the stores keep what they had written, the page says once that the view was
// restarted, and a web process that keeps dying right after each restart ends in a page that
// says so instead of an endless round of restarts.

import assert from "node:assert/strict";
import { test } from "node:test";

import { findChildPid, isAlive, launchApp, waitFor } from "./harness.mjs";
import { child } from "./streamed_runs.mjs";

// The engine's page process; its command name is cut to 15 characters.
const webProcessName = "WebKitWebProces";

const interfaceShown =
  "return document.readyState === 'complete' && !!window.__NIRAB__ && " +
  "!!document.querySelector('[data-preferences-bar]');";

const notice = `const notice = document.querySelector("[data-view-restarted]");
  return notice && notice.textContent;`;

// Kills the window's web process, then drives the running application through a new session:
// the engine ends the driver's session along with the page.
async function killWebProcess(app) {
  const appPid = await app.pid();
  const dead = await waitFor(() => findChildPid(appPid, webProcessName), { what: "the web process" });
  process.kill(dead, "SIGKILL");
  await waitFor(() => !isAlive(dead), { what: "the web process to end" });
  await app.reattach();
  return { appPid, dead };
}

async function waitForInterface(app, { appPid, dead }) {
  // A dead web process left the window blank for good; the replacement shows well inside this.
  await waitFor(
    async () => findChildPid(appPid, webProcessName) !== dead && (await app.execute(interfaceShown)),
    { timeout: 20000, interval: 100, what: "the interface after the web process died" },
  );
}

test("a web process that dies is replaced: the interface comes back with its stores and says so once", async () => {
  const app = await launchApp({ env: { LANGUAGE: "en_US" } });
  try {
    // A normal start says nothing of a restart.
    assert.equal(await app.execute(notice), null);

    await app.click('button[aria-label="Night"]');
    await waitFor(
      () => app.execute(`return JSON.parse(localStorage.getItem("nirab.preferences") ?? "null")?.state?.theme === "dark";`),
      { what: "the theme to be stored" },
    );
    // A streamed run of the page that dies, with lines still on their way when it goes.
    await app.run(
      `const channel = new window.__NIRAB__.Channel();
       channel.onmessage = () => { const until = performance.now() + 0.05; while (performance.now() < until); };
       await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["lines:200000:80"], onEvent: channel });
       await new Promise((resolve) => setTimeout(resolve, 300));`,
      child,
    );

    await waitForInterface(app, await killWebProcess(app));

    assert.equal(await app.execute(`return document.documentElement.getAttribute("data-theme")`), "dark");
    assert.equal(
      await waitFor(() => app.execute(notice), { what: "the restart notice" }),
      "The view stopped unexpectedly and was restarted. Your work is kept.",
    );
    assert.equal(await app.execute("return document.querySelectorAll('[data-view-restarted]').length"), 1);
    // The marker that told the page is gone from its address, so a later reload is a normal one.
    assert.doesNotMatch(await app.url(), /\?/);

    // The bridge serves the new page, and the dead page's run reaches none of its channels.
    const events = await app.run(
      `const events = [];
       let settle;
       const exited = new Promise((resolve) => (settle = resolve));
       const channel = new window.__NIRAB__.Channel();
       channel.onmessage = (event) => { events.push(event); if (event.kind === "exit") settle(); };
       await window.__NIRAB__.invoke("exec_streamed", { program: args[0], args: ["out:after\\n"], onEvent: channel });
       await exited;
       await new Promise((resolve) => setTimeout(resolve, 500));
       return events;`,
      child,
    );
    assert.deepEqual(events, [{ kind: "stdout", line: "after" }, { kind: "exit", code: 0 }]);

    await app.click("[data-view-restarted] button");
    assert.equal(await app.execute(notice), null);
    await app.reload();
    assert.equal(await app.execute(notice), null);
  } finally {
    await app.close();
  }
});

test("a web process that keeps dying after each restart ends in a page that says so", async () => {
  const app = await launchApp({ env: { LANGUAGE: "en_US" } });
  try {
    // Three restarts in a row are made...
    for (let round = 1; round <= 3; round++) {
      await waitForInterface(app, await killWebProcess(app));
      assert.equal(
        await waitFor(() => app.execute(notice), { what: `the restart notice, round ${round}` }),
        "The view stopped unexpectedly and was restarted. Your work is kept.",
      );
    }
    // ...the fourth death so soon after them is not restarted into once more.
    const { appPid, dead } = await killWebProcess(app);
    const page = await waitFor(
      async () => {
        if (findChildPid(appPid, webProcessName) === dead) return null;
        const text = await app.execute("return document.body?.innerText ?? ''");
        return /not restarted again/.test(text) && text;
      },
      { timeout: 20000, what: "the page that says the view keeps stopping" },
    );
    // In both languages, the system's first.
    assert.deepEqual(page.split(/\n+/).filter(Boolean), [
      "The view stopped unexpectedly several times in a row, so it was not restarted again. Your work is kept: close Nirab and open it again.",
      "Görünüm art arda birkaç kez beklenmedik biçimde kapandı, bu yüzden yeniden başlatılmadı. Çalışmaların duruyor: Nirab'ı kapatıp yeniden aç.",
    ]);
    assert.equal(await app.execute("return location.href"), "about:blank");
    // It stays that page: no further load comes.
    const shown = await app.url();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await app.url(), shown);
  } finally {
    await app.close();
  }
});

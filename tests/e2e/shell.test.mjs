// The interface shell in the real window: preferences that switch live and survive a restart,
// the starting language from the system (on the document from the first frame, so capitals are
// set by the right language's rules), and the crash screen with its restart.

import assert from "node:assert/strict";
import { test } from "node:test";

import { launchApp, makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, typeInto } from "./workspace_support.mjs";

const looks = `
  const root = document.documentElement;
  return {
    theme: root.getAttribute("data-theme"),
    fontSize: root.getAttribute("data-font-size"),
    rootPx: getComputedStyle(root).fontSize,
    canvas: getComputedStyle(document.body).backgroundColor,
    lang: root.lang,
    title: document.title,
    themeGroup: document.querySelector('[data-preferences-bar] [role="group"]')?.getAttribute("aria-label"),
  };`;

const lightCanvas = "rgb(251, 250, 246)";
const darkCanvas = "rgb(26, 24, 22)";

test("theme, type size and language switch live from the bar and persist across a restart", async () => {
  const profile = makeProfile();
  try {
    let app = await launchApp({ profile, env: { LANGUAGE: "tr_TR" } });
    try {
      const first = await app.execute(looks);
      assert.equal(first.lang, "tr");
      assert.equal(first.themeGroup, "Temayı değiştir");
      assert.equal(first.rootPx, "18px");

      await app.click('button[aria-label="Gece"]');
      assert.deepEqual(
        { ...(await app.execute(looks)) },
        { ...first, theme: "dark", canvas: darkCanvas },
      );

      await app.click('button[aria-label="Yazıyı büyüt"]');
      await app.click('button[aria-label="Yazıyı büyüt"]');
      const larger = await app.execute(looks);
      assert.equal(larger.fontSize, "xl");
      assert.equal(larger.rootPx, "24px");

      await app.click('select[aria-label="Dil"] option[value="en"]');
      const english = await waitFor(async () => {
        const now = await app.execute(looks);
        return now.lang === "en" ? now : null;
      }, { what: "the switch to English" });
      assert.equal(english.themeGroup, "Toggle theme");
      assert.equal(english.title, "Nirab");
    } finally {
      await app.close({ keepProfile: true });
    }

    // The system still says Turkish: the stored choice wins.
    app = await launchApp({ profile, env: { LANGUAGE: "tr_TR" } });
    try {
      const restarted = await app.execute(looks);
      assert.deepEqual(restarted, {
        theme: "dark",
        fontSize: "xl",
        rootPx: "24px",
        canvas: darkCanvas,
        lang: "en",
        title: "Nirab",
        themeGroup: "Toggle theme",
      });
      // Back to light and the default size: also live.
      await app.click('button[aria-label="Day"]');
      await app.click('button[aria-label="Default size"]');
      const reset = await app.execute(looks);
      assert.equal(reset.canvas, lightCanvas);
      assert.equal(reset.rootPx, "18px");
    } finally {
      await app.close({ keepProfile: true });
    }
  } finally {
    profile.cleanup();
  }
});

test("a fresh profile starts in the system's language: English for English, Turkish otherwise", async () => {
  for (const [language, expected, group] of [
    ["en_US", "en", "Toggle theme"],
    ["fr_FR", "tr", "Temayı değiştir"],
  ]) {
    const app = await launchApp({ env: { LANGUAGE: language } });
    try {
      const started = await app.execute(
        `return { ...(${`(() => {${looks}})`})(), stored: localStorage.getItem("nirab.locale"),
                  preferences: JSON.parse(localStorage.getItem("nirab.preferences") ?? "null") };`,
      );
      assert.equal(started.lang, expected, `LANGUAGE=${language}`);
      assert.equal(started.themeGroup, group);
      assert.equal(started.stored, expected);
      assert.equal(started.preferences?.state?.locale ?? "tr", expected);
    } finally {
      await app.close();
    }
  }
});

// The engine sets a label in capitals by the document's language at its first layout and keeps
// that casing when the language changes afterwards: a page that starts as Turkish and turns
// English only once rendered writes "TYPE (OPTİONAL)". Read at the first moment the driver can,
// right after the restart, and once more when everything has settled.
test("after a restart the stored language is the document's from the first frame, and capitals follow it", async () => {
  const firstFrame = `return { lang: document.documentElement.lang, label: document.querySelector("#project-type-label")?.innerText ?? null };`;
  for (const { system, choose, label } of [
    { system: "tr_TR", choose: "en", label: "TYPE (OPTIONAL)" },
    { system: "en_US", choose: "tr", label: "TÜR (İSTEĞE BAĞLI)" },
  ]) {
    const profile = makeProfile();
    try {
      let app = await launchApp({ profile, env: { LANGUAGE: system } });
      try {
        await acceptPolicy(app);
        await app.click(`[data-preferences-bar] select option[value="${choose}"]`);
        await waitFor(async () => (await app.execute("return document.documentElement.lang;")) === choose, { what: `the switch to ${choose}` });
        // The type picker shows once there is an idea; the idea is kept across the restart.
        await typeInto(app, "[data-idea]", "An ordering app for neighbourhood cafés.");
        await waitFor(() => app.execute(firstFrame).then((seen) => seen.label === label), { what: `the label in ${choose} before the restart` });
      } finally {
        await app.close({ keepProfile: true });
      }

      app = await launchApp({ profile, env: { LANGUAGE: system } });
      try {
        assert.deepEqual(await app.execute(firstFrame), { lang: choose, label }, `stored ${choose} on a ${system} system, first frame`);
        await new Promise((resolve) => setTimeout(resolve, 1000));
        assert.deepEqual(await app.execute(firstFrame), { lang: choose, label }, `stored ${choose} on a ${system} system, settled`);
      } finally {
        await app.close();
      }
    } finally {
      profile.cleanup();
    }
  }
});

// A text missing in the founder's language shows in Turkish, the language texts fall back to: a
// window started in English loads the Turkish dictionary once its first screen stands, unasked.
test("a window started in English shows a text its English dictionary lacks in Turkish", async () => {
  const app = await launchApp({ env: { LANGUAGE: "en_US" } });
  try {
    await waitFor(() => app.execute('return window.__nirabTest.i18n.hasResourceBundle("tr", "translation");'), {
      what: "the Turkish dictionary in an English window",
    });
    assert.equal((await app.execute(looks)).themeGroup, "Toggle theme");
    await app.execute('delete window.__nirabTest.i18n.getResourceBundle("en", "translation").preferences.theme.toggle; return true;');
    // The bar draws its labels again as the theme changes.
    await app.click('button[aria-label="Night"]');
    const seen = await waitFor(async () => {
      const now = await app.execute(looks);
      return now.theme === "dark" && now;
    }, { what: "the dark theme" });
    assert.equal(seen.themeGroup, "Temayı değiştir");
    assert.equal(seen.lang, "en");
  } finally {
    await app.close();
  }
});

test("a render failure shows the crash screen, and Restart reloads into a working interface", async () => {
  const app = await launchApp({ env: { LANGUAGE: "en_US" } });
  try {
    await app.click('button[aria-label="Night"]');
    await app.execute("window.__beforeCrash = true; window.__nirabTest.crashRender();");
    const crash = await waitFor(
      () =>
        app.execute(`const alert = document.querySelector('[role="alert"]');
          return alert && { title: alert.querySelector("h1").textContent, bar: !!document.querySelector("[data-preferences-bar]") };`),
      { what: "the crash screen" },
    );
    assert.deepEqual(crash, { title: "Something unexpected happened", bar: false });
    assert.match(app.log, /\[nirab\] UI crash:/);

    await app.click('[role="alert"] button');
    await waitFor(
      () =>
        app.execute(`return !window.__beforeCrash && document.readyState === "complete" &&
          !!document.querySelector("[data-preferences-bar]") && !document.querySelector('[role="alert"]');`),
      { what: "the reloaded interface" },
    );
    // The preferences were persisted, so the reload keeps them.
    assert.equal(await app.execute(`return document.documentElement.getAttribute("data-theme")`), "dark");
  } finally {
    await app.close();
  }
});

// The done view's tabs in the real window: the panels lie below the product's result, preview and
// publishing, so selecting a tab must bring its panel up under the sticky bar and take the focus
// there, or the founder sees nothing change and walks the whole page with Tab to reach it; the
// help button above the result is never left half under the bar by it.

import assert from "node:assert/strict";
import { cpSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, productFixtures, signIn, waitForView } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_tabs_5e21";
const tabKey = "\uE004";
const shiftKey = "\uE008";

// Page side: the boxes that matter, in the window's coordinates, once the scrolling has settled.
const layout = `
  const region = document.querySelector("[data-scroll-root]");
  const box = (element) => { const r = element.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; };
  const panel = document.querySelector('[role="tabpanel"]');
  return {
    region: box(region),
    bar: box(document.querySelector("[data-top-bar]")),
    panel: { ...box(panel), id: panel.id },
    help: box(document.querySelector('[data-action="assistant"]')),
    scrollTop: region.scrollTop,
    focusInPanel: panel.contains(document.activeElement),
    focused: document.activeElement?.getAttribute("data-action") ?? document.activeElement?.id ?? document.activeElement?.tagName,
  };`;

describe("the done view's tabs", () => {
  let service;
  let agent;
  let app;

  // The layout once two readings a frame apart agree (the scroll may be smooth).
  async function settled() {
    let last = null;
    return waitFor(
      async () => {
        await app.run("await new Promise((resolve) => setTimeout(resolve, 120));");
        const now = await app.execute(layout);
        const still = last !== null && last.scrollTop === now.scrollTop;
        last = now;
        return still && now;
      },
      { what: "the scrolling to settle" },
    );
  }

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    app = await launchWorkspace({ service, agent, env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" } });
    await app.setWindowRect({ width: 1200, height: 800 });
    await acceptPolicy(app);
    await signIn(app, token);
    // A live product with a backend: all four tabs, and a result, preview and publish block above them.
    const folder = path.join(app.profile.home, "NirabProjects", "cafe-tabs");
    cpSync(path.join(productFixtures, "cafe"), folder, { recursive: true });
    const record = {
      id: "p-tabs",
      idea: "Orders from the café's tables",
      projectDir: folder,
      createdAt: Date.now(),
      testStatus: "pass",
      reviewVerdict: "clean",
      hasBackend: true,
      deployUrl: "https://cafe-tabs.nirab.test",
      summary: "Guests order from their table; the café sees every order on one screen.",
    };
    await app.run(
      `const build = window.__nirabTest.build;
       build.useProjectsStore.getState().add(args[0]);
       build.useBuildStore.getState().openSaved(args[0]);`,
      record,
    );
    await waitForView(app, "done");
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("brings each selected tab's panel into view below the bar, and the next Tab goes into it", async () => {
    const tabs = await app.execute(`return [...document.querySelectorAll('[role="tab"]')].map((tab) => tab.dataset.tab);`);
    assert.deepEqual(tabs, ["product", "status", "grow", "yours"]);
    const start = await settled();
    assert.ok(start.panel.top > start.region.bottom, `the first panel begins below the window (${start.panel.top} > ${start.region.bottom})`);

    // The tab already shown too: clicking it must still show its panel.
    for (const tab of tabs) {
      await app.run("document.querySelector('[data-scroll-root]').scrollTop = 0;");
      await app.click(`[data-tab="${tab}"]`);
      const seen = await settled();
      assert.equal(seen.panel.id, `product-panel-${tab}`);
      assert.ok(seen.panel.top >= seen.bar.bottom - 1, `${tab}: the panel begins below the bar (${seen.panel.top} >= ${seen.bar.bottom})`);
      assert.ok(seen.panel.top < seen.region.bottom - 40, `${tab}: the panel begins inside the scrolling region (${seen.panel.top} < ${seen.region.bottom})`);
      assert.ok(
        !(seen.help.bottom > seen.bar.top && seen.help.top < seen.bar.bottom),
        `${tab}: the help button is not under the bar (${seen.help.top}..${seen.help.bottom} against ${seen.bar.top}..${seen.bar.bottom})`,
      );
      assert.ok(seen.focusInPanel, `${tab}: the focus is in the panel, not on ${seen.focused}`);
      await app.press(tabKey);
      const next = await settled();
      assert.ok(next.focusInPanel, `${tab}: the next Tab reaches the panel's first control, not ${next.focused}`);
    }
  });

  it("goes from the selected tab to its panel with Tab, and back with Shift+Tab", async () => {
    await app.click('[data-tab="status"]');
    await settled();
    await app.run("document.querySelector('[data-scroll-root]').scrollTop = 0; document.querySelector('[data-tab=\"status\"]').focus();");
    await app.press(tabKey);
    const into = await settled();
    assert.equal(into.focused, "product-panel-status");
    assert.ok(into.panel.top >= into.bar.bottom - 1 && into.panel.top < into.region.bottom - 40, `the panel is in view (${into.panel.top})`);
    await app.press(shiftKey, tabKey);
    assert.equal(await app.execute("return document.activeElement?.dataset.tab ?? null;"), "status");
  });
});

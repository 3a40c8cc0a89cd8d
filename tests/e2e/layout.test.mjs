// The finished look of the workspace in the real window, taken as a founder goes from an idea to a
// product: no control of the home, spec review, progress and done views is covered by another
// element (the frame's account row, foot row, sticky header or action row), at the default and the
// largest type size, in the usual and the smallest window; the spec review's cost line is whole
// above its action row at the end and its spec never sits in a box of a few lines; every text reads at its contrast ratio
// in both themes, measured on the rendered colours; the idea box has focus once the usage policy
// is accepted and stays in view when the capabilities open. With the founder network on, its
// discover entry covers neither the home heading nor the sticky bar, the own-key field holds a key
// at the largest size and the annotation editor's buttons stay in its dialog.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { sleep, waitFor } from "./harness.mjs";
import { pngOf } from "./png.mjs";
import { acceptPolicy, applyPreferences, fakeAgent, launchWorkspace, openSavedRecord, result, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_layout";
const idea = "An ordering app for neighbourhood cafés: guests order from their table, the café sees every order on one screen.";
const windows = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];
const largest = "3xl";

// Page side: every control, scrolled to the middle of its scrolling region, is the element found
// at its own centre (or holds it). Disabled controls count too: a covered one is still hidden.
const coveredControls = `
  const controls = [...document.querySelectorAll(
    'button, a[href], input, select, textarea, [role="tab"], [tabindex]:not([tabindex="-1"])')];
  const covered = [];
  for (const control of controls) {
    if (control.closest('[aria-hidden="true"], [hidden]')) continue;
    if (getComputedStyle(control).visibility === "hidden") continue;
    control.scrollIntoView({ block: "center", inline: "center" });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const box = control.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const hit = document.elementFromPoint(x, y);
    if (hit && (hit === control || control.contains(hit))) continue;
    const name = (element) => element
      ? element.tagName.toLowerCase() + [...element.attributes].filter((a) => a.name.startsWith("data-")).map((a) => "[" + a.name + "]").join("")
        + " \\"" + (element.innerText ?? element.value ?? "").trim().slice(0, 40) + "\\""
      : "nothing";
    covered.push(name(control) + " at " + Math.round(x) + "," + Math.round(y) + " under " + name(hit));
  }
  return covered;`;

// Page side: each text node's colour, composited over the backgrounds of its ancestors (the
// canvas below them all) and dimmed by their opacity, against the ratio it must reach: 4.5:1, or
// 3:1 for large text (24px, or 18.66px bold). Text of disabled controls is exempt.
const lowContrastTexts = `
  const parse = (value) => {
    const numbers = value.match(/[\\d.]+/g)?.map(Number) ?? [0, 0, 0, 0];
    if (value.startsWith("color(")) return { r: numbers[0] * 255, g: numbers[1] * 255, b: numbers[2] * 255, a: numbers[3] ?? 1 };
    return { r: numbers[0], g: numbers[1], b: numbers[2], a: numbers[3] ?? 1 };
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const channel = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const canvas = parse(getComputedStyle(document.body).backgroundColor);
  const backgroundOf = (element) => {
    const layers = [];
    let opacity = 1;
    for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
      const style = getComputedStyle(node);
      opacity *= Number(style.opacity);
      const colour = parse(style.backgroundColor);
      if (colour.a > 0) layers.push(colour);
      if (colour.a >= 1) break;
    }
    let colour = { ...canvas, a: 1 };
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return { colour, opacity };
  };
  const failures = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const element = node.parentElement;
    if (!text || !element || element.closest("svg, script, style, option")) continue;
    if (element.closest(":disabled")) continue;
    const style = getComputedStyle(element);
    if (style.visibility === "hidden" || element.getClientRects().length === 0) continue;
    const { colour: background, opacity } = backgroundOf(element);
    const ink = parse(style.color);
    const seen = over({ ...ink, a: ink.a * opacity }, background);
    const [light, dark] = [luminance(seen), luminance(background)].sort((a, b) => b - a);
    const ratio = (light + 0.05) / (dark + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const needed = large ? 3 : 4.5;
    if (ratio < needed - 0.005) failures.push(ratio.toFixed(2) + " < " + needed + ": \\"" + text.slice(0, 50) + "\\" (" + style.color + " on rgb(" + [background.r, background.g, background.b].map(Math.round) + "), opacity " + opacity + ")");
  }
  return failures;`;

// The view at both type sizes in both windows: nothing covered; then both themes: every text reads.
async function checkView(app, view) {
  for (const window of windows) {
    await app.setWindowRect(window);
    for (const fontSize of ["md", largest]) {
      await applyPreferences(app, { fontSize, locale: fontSize === "md" ? "en" : "tr" });
      await waitForView(app, view);
      const covered = await app.run(coveredControls);
      assert.deepEqual(covered, [], `${view} at ${fontSize} in ${window.width}x${window.height}`);
    }
  }
  for (const theme of ["light", "dark"]) {
    await applyPreferences(app, { theme });
    await sleep(600); // colours change with a transition: measure the settled ones
    const failures = await app.run(lowContrastTexts);
    assert.deepEqual(failures, [], `${view} in the ${theme} theme`);
  }
  await applyPreferences(app, {});
  await app.setWindowRect(windows[0]);
}

// The part of the element's box inside the scrolling region's visible band, as a fraction.
const visibleShare = (selector) => `
  const region = document.querySelector("[data-scroll-root]").getBoundingClientRect();
  const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
  const inside = Math.min(box.bottom, region.bottom) - Math.max(box.top, region.top);
  return Math.max(0, inside) / box.height;`;

// Page side, on the spec review scrolled to its end: whether the cost line lies whole in the
// visible band above the action row, and how many lines the spec's box shows when it scrolls on
// its own (null when the spec reads in the page's scroll).
const specReviewAtEnd = `
  const region = document.querySelector("[data-scroll-root]");
  region.scrollTop = region.scrollHeight;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const band = region.getBoundingClientRect();
  const cost = document.querySelector("[data-cost-note]").getBoundingClientRect();
  const row = document.querySelector('[data-view="spec-review"] [data-action-row]').getBoundingClientRect();
  const spec = document.querySelector("[data-spec-text]");
  const line = parseFloat(getComputedStyle(spec).lineHeight);
  return {
    cost: cost.top >= band.top && cost.bottom <= row.top ? "whole" : "cost " + [cost.top, cost.bottom].map(Math.round) + " in " + [band.top, row.top].map(Math.round),
    specLines: spec.scrollHeight > spec.clientHeight + 1 ? Math.floor(spec.clientHeight / line) : null,
  };`;

describe("every workspace view looks finished in the real window", () => {
  let service;
  let agent;
  let app;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    service.state.balanceMicros = 1_450_000;
    agent = fakeAgent();
    agent.spec();
    // A build that stays in progress while the view is looked at; the suite stops it.
    agent.scenario("scaffold", [
      ["system"],
      ["text", "Laying out the menu. [NIRAB-STEP 1]"],
      ["write", "src/App.tsx", "export default function App() { return null; }"],
      ["bash", "npm install"],
      ["sleep", "600"],
      result(1),
    ]);
    app = await launchWorkspace({ service, agent });
    await app.setWindowRect(windows[0]);
  });

  after(async () => {
    await app?.run("window.__nirabTest.build.useBuildStore.getState().cancelBuild();").catch(() => {});
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("puts the focus in the idea box once the usage policy is accepted, after the account control in the Tab order", async () => {
    await waitFor(() => app.execute(shown("[data-policy-accept]")), { what: "the usage-policy gate" });
    await app.click("[data-policy-accept]");
    await waitForView(app, "home");
    await waitFor(() => app.execute("return document.activeElement?.matches('[data-idea]') ?? false;"), { what: "the idea box to have focus" });
    const order = await app.execute(
      `const account = document.querySelector("[data-account-toggle]");
       return account.compareDocumentPosition(document.querySelector("[data-workspace]")) & Node.DOCUMENT_POSITION_FOLLOWING;`,
    );
    assert.ok(order, "the account control comes before the workspace");
  });

  it("keeps the home view's controls uncovered and the idea box in view when the capabilities open", async () => {
    const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
    await app.run(
      `window.__nirabTest.build.useProjectsStore.setState({ projects: args[0] });`,
      [
        { id: "p-live", idea: "A booking page for a yoga studio.", projectDir: path.join(base, "yoga"), createdAt: Date.now(), deployUrl: "https://yoga-1a2b3c.nirab.app", deployStale: true },
        { id: "p-draft", idea: "A recipe box for a family.", projectDir: path.join(base, "recipes"), createdAt: Date.now(), testStatus: "fail" },
      ],
    );
    await typeInto(app, "[data-idea]", idea);
    await waitFor(() => app.execute(shown('[data-action="references"]')), {
      what: "the idea's details",
    }).catch(async (error) => {
      const seen = await app.execute("return [window.__nirabTest.build.useBuildStore.getState().idea, document.querySelector('[data-scroll-root]').innerText.slice(0, 400)];");
      throw new Error(`${error.message}; the page: ${JSON.stringify(seen)}`);
    });
    await app.click('[data-action="references"]');
    for (const window of windows) {
      await app.setWindowRect(window);
      await app.execute('document.querySelector("[data-scroll-root]").scrollTop = 0;');
      await app.click('[data-action="capabilities"]');
      await waitFor(() => app.execute(shown("[data-capabilities]")), { what: "the capabilities" });
      await waitFor(async () => (await app.run(visibleShare("[data-idea]"))) > 0.5, { what: `the idea box in view at ${window.width}x${window.height}` });
      await app.click('[data-action="capabilities"]');
    }
    await app.click('[data-action="capabilities"]');
    await checkView(app, "home");
  });

  it("keeps 'Build this' in view on the spec review and nothing covered", async () => {
    await signIn(app, token);
    await app.click('[data-action="build"]');
    await waitForView(app, "spec-review", 60000);
    await waitFor(() => app.execute(shown("[data-balance]")), { what: "the balance" });
    await app.execute('document.querySelector("[data-scroll-root]").scrollTop = 0;');
    assert.equal(await app.run(visibleShare('[data-action="confirm-build"]')), 1, "'Build this' is in view without scrolling");
    for (const window of windows) {
      await app.setWindowRect(window);
      for (const fontSize of ["md", largest]) {
        await applyPreferences(app, { fontSize, locale: fontSize === "md" ? "en" : "tr" });
        const where = `at ${fontSize} in ${window.width}x${window.height}`;
        const end = await app.run(specReviewAtEnd);
        assert.equal(end.cost, "whole", `the cost line at the end ${where}`);
        assert.ok(end.specLines === null || end.specLines >= 10, `the spec's own box shows ${end.specLines} lines ${where}`);
      }
    }
    await checkView(app, "spec-review");
  });

  it("leaves the progress view's controls and the agent's version line uncovered", async () => {
    await app.click('[data-action="confirm-build"]');
    await waitForView(app, "build-progress", 60000);
    await app.click('[data-action="details"]');
    await waitFor(() => app.execute(shown("[data-build-log]")), { timeout: 30000, what: "the live log" });
    await checkView(app, "build-progress");
    const version = await app.execute(shown("[data-agent-version]"));
    if (version) {
      await app.execute('document.querySelector("[data-agent-version]").scrollIntoView({ block: "end" });');
      assert.equal(await app.run(visibleShare("[data-agent-version]")), 1, "the agent's version line is in view at the end");
    }
  });

  it("gives the done view an opaque sticky header with a rule and leaves Publish uncovered", async () => {
    await app.run("window.__nirabTest.build.useBuildStore.getState().cancelBuild();");
    await waitFor(async () => (await app.execute("return window.__nirabTest.build.useBuildStore.getState().status;")) !== "building", {
      what: "the build to stop",
    });
    const base = await app.run("return await window.__NIRAB__.invoke('nirab_projects_base');");
    await app.run(
      `const build = window.__nirabTest.build;
       const record = { id: "p-done", idea: args[0], projectDir: args[1], createdAt: Date.now(), testStatus: "pass",
         regressionSignal: "ok", reviewVerdict: "clean", costUsd: 1.9, summary: "Guests order from their table." };
       build.useProjectsStore.getState().add(record);
       build.useBuildStore.getState().openSaved(record);`,
      idea,
      path.join(base, "cafe-orders"),
    );
    await waitForView(app, "done");
    await waitFor(() => app.execute(shown('[data-action="publish"]')), { what: "the publish button" });
    for (const theme of ["light", "dark"]) {
      await applyPreferences(app, { theme });
      const header = await app.execute(
        `const style = getComputedStyle(document.querySelector("[data-top-bar]"));
         return { position: style.position, background: style.backgroundColor, rule: style.borderBottomWidth, body: getComputedStyle(document.body).backgroundColor };`,
      );
      assert.equal(header.position, "sticky");
      assert.match(header.background, /^rgb\(/, `an opaque header in the ${theme} theme, not ${header.background}`);
      assert.notEqual(parseFloat(header.rule), 0, "a rule below the header");
    }
    await checkView(app, "done");
  });
});

// Page side: the two boxes overlap (by more than a rounding pixel).
const boxesOverlap = (a, b) => `
  const one = document.querySelector(${JSON.stringify(a)}).getBoundingClientRect();
  const two = document.querySelector(${JSON.stringify(b)}).getBoundingClientRect();
  return Math.min(one.right, two.right) - Math.max(one.left, two.left) > 1 && Math.min(one.bottom, two.bottom) - Math.max(one.top, two.top) > 1;`;

// Page side: the element lies whole inside the window and is the element found at its centre.
const wholeAndOnTop = (selector) => `
  const element = document.querySelector(${JSON.stringify(selector)});
  const box = element.getBoundingClientRect();
  const inside = box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return { inside, onTop: !!hit && (hit === element || element.contains(hit)), box: [box.left, box.top, box.right, box.bottom].map(Math.round) };`;

describe("with the founder network on, its entry and the account and annotation dialogs fit every type size", () => {
  let service;
  let agent;
  let app;
  let folder;
  let screenshot;

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: true } });
    agent = fakeAgent();
    app = await launchWorkspace({ service, agent });
    await acceptPolicy(app);
    await signIn(app, token);
    await waitFor(() => app.execute(shown('[data-action="discover-open"]')), { what: "the discover entry" });
    folder = path.join(app.profile.home, "NirabProjects", "cafe-layout");
    mkdirSync(folder, { recursive: true });
    // A screenshot of a laptop screen, as founders pick them: wide and tall enough to fill the dialog.
    screenshot = path.join(app.profile.home, "Screenshot.png");
    writeFileSync(screenshot, pngOf(1280, 800, (x, y) => (y < 120 ? [52, 64, 84] : [246, 246, 242])));
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("keeps the discover entry off the home heading from xl to 3xl and whole in view", async () => {
    await waitForView(app, "home");
    for (const window of windows) {
      await app.setWindowRect(window);
      for (const fontSize of ["md", "xl", "2xl", "3xl"]) {
        await applyPreferences(app, { fontSize, locale: "tr" });
        const where = `at ${fontSize} in ${window.width}x${window.height}`;
        assert.equal(await app.execute(boxesOverlap('[data-action="discover-open"]', '[data-view="home"] h1')), false, `the entry covers the heading ${where}`);
        const entry = await app.execute(wholeAndOnTop('[data-action="discover-open"]'));
        assert.deepEqual([entry.inside, entry.onTop], [true, true], `the entry ${where}: ${JSON.stringify(entry.box)}`);
      }
    }
  });

  it("keeps the discover entry clear of the done view's sticky bar at 1024x700, scrolled or not", async () => {
    await app.setWindowRect(windows[1]);
    await applyPreferences(app, { fontSize: largest, locale: "en" });
    await openSavedRecord(app, { id: "p-layout", idea, projectDir: folder, createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean" });
    for (const scrolled of [0, 400]) {
      await app.run(
        `document.querySelector("[data-scroll-root]").scrollTop = args[0];
         await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`,
        scrolled,
      );
      assert.equal(await app.execute(boxesOverlap('[data-action="discover-open"]', "[data-top-bar]")), false, `the entry on the sticky bar, scrolled ${scrolled}px`);
      const entry = await app.execute(wholeAndOnTop('[data-action="discover-open"]'));
      assert.deepEqual([entry.inside, entry.onTop], [true, true], `the entry scrolled ${scrolled}px: ${JSON.stringify(entry.box)}`);
    }
  });

  it("gives the own-key field room for a key at 3xl, its button beside or under it inside the panel", async () => {
    await app.setWindowRect(windows[1]);
    await applyPreferences(app, { fontSize: largest, locale: "tr" });
    await app.click("[data-account-toggle]");
    await waitFor(() => app.execute(shown("[data-key-input]")), { what: "the own-key field" });
    const field = await app.execute(
      `const field = document.querySelector("[data-key-input]");
       const style = getComputedStyle(field);
       const context = document.createElement("canvas").getContext("2d");
       context.font = style.font;
       const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
       const panel = document.querySelector("[data-account-body]").getBoundingClientRect();
       const button = document.querySelector("[data-key-connect]").getBoundingClientRect();
       return { characters: room / context.measureText("0").width, buttonInside: button.left >= panel.left && button.right <= panel.right, panelInside: panel.right <= innerWidth };`,
    );
    assert.ok(field.characters >= 16, `the key field shows ${field.characters.toFixed(1)} characters`);
    assert.deepEqual([field.buttonInside, field.panelInside], [true, true]);
    await app.click("[data-account-toggle]");
  });

  it("keeps the annotation editor's buttons inside its dialog and the window after a mark", async () => {
    await applyPreferences(app, { fontSize: "md", locale: "en" });
    await app.run(
      `window.__nirabTest.media.scriptPicks([args[0]]);
       window.__nirabTest.screen.getState().set({ openPanel: "annotation" });`,
      screenshot,
    );
    await waitFor(() => app.execute(shown('[data-action="annotate-pick"]')), { what: "the guide" });
    await app.click('[data-action="annotate-pick"]');
    await waitFor(() => app.execute(shown('[data-annotation-editor="loaded"]')), { what: "the editor with the image" });
    await app.run(
      `const canvas = document.querySelector("[data-annotation-canvas]");
       const box = canvas.getBoundingClientRect();
       const at = (x, y) => ({ bubbles: true, clientX: box.left + x * box.width, clientY: box.top + y * box.height });
       canvas.dispatchEvent(new MouseEvent("mousedown", at(0.4, 0.5)));
       canvas.dispatchEvent(new MouseEvent("mousemove", at(0.5, 0.55)));
       canvas.dispatchEvent(new MouseEvent("mouseup", at(0.5, 0.55)));`,
    );
    await waitFor(() => app.execute(shown('[data-note="red"]')), { what: "the note box of the mark" });
    for (const window of windows) {
      await app.setWindowRect(window);
      for (const fontSize of ["md", largest]) {
        await applyPreferences(app, { fontSize, locale: "tr" });
        const buttons = await app.execute(
          `const panel = document.querySelector('[role="dialog"]').getBoundingClientRect();
           return ["annotate-clear", "annotate-cancel", "annotate-submit"].map((name) => {
             const box = document.querySelector('[data-action="' + name + '"]').getBoundingClientRect();
             const inside = box.top >= panel.top && box.bottom <= panel.bottom && box.left >= panel.left && box.right <= panel.right && box.bottom <= innerHeight;
             return inside ? name : name + " at " + [box.left, box.top, box.right, box.bottom].map(Math.round) + " outside " + [panel.left, panel.top, panel.right, panel.bottom].map(Math.round);
           });`,
        );
        assert.deepEqual(buttons, ["annotate-clear", "annotate-cancel", "annotate-submit"], `at ${fontSize} in ${window.width}x${window.height}`);
      }
    }
    await app.click('[data-action="annotate-cancel"]');
  });
});

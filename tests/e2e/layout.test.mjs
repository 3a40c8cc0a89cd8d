// The finished look of the workspace in the real window, taken as a founder goes from an idea to a
// product: no control of the home, spec review, progress and done views is covered by another
// element (the frame's account row, foot row, sticky header or action row), at the default and the
// largest type size, in the usual and the smallest window; every text reads at its contrast ratio
// in both themes, measured on the rendered colours; the idea box has focus once the usage policy
// is accepted and stays in view when the capabilities open.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { sleep, waitFor } from "./harness.mjs";
import { applyPreferences, fakeAgent, launchWorkspace, result, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";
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

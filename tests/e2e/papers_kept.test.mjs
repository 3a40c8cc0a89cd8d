// The founder's papers stay with their product in the real window: a business case and a pricing
// suggestion made by the stand-in agent are written to the product folder, and after "← My
// products" and opening the product again from the list they show ready, with their cost, without
// a second run; a paper file the agent could have damaged is not taken.

import assert from "node:assert/strict";
import { existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startFakeService } from "../fakes/service/server.mjs";
import { makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, openFixtureProduct, shown, signIn, waitForView } from "./workspace_support.mjs";

const token = "nrb_live_papers_51d2";
const tab = "\t";
const businessCase = "## Problem\n\nCafés lose orders at busy tables.\n\n## Solution\n\nGuests order from the table.";
const pricingAnswer = JSON.stringify({
  model: "subscription",
  currency: "eur",
  tiers: [{ name: "Café", monthly: 19, yearly: 190, blurb: "Every table", recommended: true }],
  rationale: "Prices are estimates to validate with cafés.",
});

describe("papers kept with their product", () => {
  let app;
  let service;
  let agent;
  let profile;
  let folder;
  const id = `papers-${Date.now().toString(36)}`;

  const shownNow = (selector) => app.execute(shown(selector));
  const text = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);
  const status = (key) => app.execute(`return document.querySelector('[data-document="${key}"]')?.getAttribute("data-document-status") ?? null;`);
  const yours = async () => {
    await app.click('[data-tab="yours"]');
    await waitFor(() => shownNow('[data-documents] [data-document="business"]'), { what: "the founder documents" });
  };

  before(async () => {
    agent = fakeAgent();
    writeFileSync(
      path.join(agent.control, "routes"),
      [
        ["business", "Write a business-case document"],
        ["pricing", "Produce a pricing recommendation as JSON only"],
      ]
        .map((route) => route.join(tab))
        .join("\n") + "\n",
    );
    agent.answer("business", businessCase, 0.42);
    agent.answer("pricing", pricingAnswer, 0.2);
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    profile = makeProfile("nirab-e2e-papers-");
    app = await launchWorkspace({ service, agent, profile, env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" } });
    await acceptPolicy(app);
    await signIn(app, token);
    folder = await openFixtureProduct(app, profile, {
      fixture: "live-shop",
      folderName: "Kafe Kagitlar",
      record: { id, idea: "A café order board", testStatus: "pass", reviewVerdict: "clean", reviewSummary: "", costUsd: 1 },
    });
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    agent?.cleanup();
    profile?.cleanup?.();
  });

  it("writes each paper the agent made into the product folder and says what its run cost", async () => {
    // Links the agent could have put at the papers' names: to another product's code, out of the
    // projects folder, and in place of the paper index. Each is replaced by its paper.
    const other = path.join(profile.home, "NirabProjects", "Spor Salonu", "src");
    mkdirSync(other, { recursive: true });
    writeFileSync(path.join(other, "App.tsx"), "export default 1;\n");
    writeFileSync(path.join(profile.home, "outside.txt"), "kept\n");
    symlinkSync(path.join(other, "App.tsx"), path.join(folder, "NIRAB-BUSINESS-CASE.md"));
    symlinkSync(path.join(profile.home, "outside.txt"), path.join(folder, "NIRAB-PRICING.json"));
    mkdirSync(path.join(folder, ".nirab"), { recursive: true });
    symlinkSync(path.join(other, "App.tsx"), path.join(folder, ".nirab/papers.json"));
    await yours();
    for (const key of ["business", "pricing"]) {
      await app.click(`[data-documents] [data-action="${key}-create"]`);
      await waitFor(async () => (await status(key)) === "ready", { timeout: 60000, what: `the ${key} paper` });
    }
    assert.equal(await text('[data-document="business"] [data-work-cost]'), "Cost: $0.42");
    assert.equal(await text('[data-document="pricing"] [data-work-cost]'), "Cost: $0.20");
    // The links stand at the papers' names until each paper replaces its own: wait for the files.
    const isFile = (name) => existsSync(path.join(folder, name)) && lstatSync(path.join(folder, name)).isFile();
    for (const name of ["NIRAB-BUSINESS-CASE.md", "NIRAB-PRICING.json"]) await waitFor(() => isFile(name), { what: name });
    assert.equal(readFileSync(path.join(folder, "NIRAB-BUSINESS-CASE.md"), "utf8"), `${businessCase}\n`);
    assert.equal(JSON.parse(readFileSync(path.join(folder, "NIRAB-PRICING.json"), "utf8")).tiers[0].name, "Café");
    await waitFor(() => isFile(".nirab/papers.json"), { what: "the paper index" });
    await waitFor(() => JSON.parse(readFileSync(path.join(folder, ".nirab/papers.json"), "utf8")).costUsd.pricing === 0.2, { what: "both costs in the index" });
    for (const name of ["NIRAB-BUSINESS-CASE.md", "NIRAB-PRICING.json", ".nirab/papers.json"]) assert.ok(lstatSync(path.join(folder, name)).isFile(), name);
    assert.equal(readFileSync(path.join(other, "App.tsx"), "utf8"), "export default 1;\n");
    assert.equal(readFileSync(path.join(profile.home, "outside.txt"), "utf8"), "kept\n");
    // The product's total counts both runs, and the saved product keeps it.
    assert.equal(await text('[data-cost="total"]'), "Total cost so far: $1.62");
  });

  it("shows the papers ready again after going back to the products and opening it", async () => {
    const runs = agent.runs().length;
    await app.click('[data-action="back"]');
    await waitForView(app, "home");
    await waitFor(() => shownNow(`[data-project="${id}"] button`), { what: "the product in the list" });
    await app.click(`[data-project="${id}"] button`);
    await waitForView(app, "done");
    await yours();
    await waitFor(async () => (await status("business")) === "ready", { what: "the business case read back" });
    await waitFor(async () => (await status("pricing")) === "ready", { what: "the pricing read back" });
    assert.equal(await shownNow('[data-document="business"] [data-action="business-create"]'), false);
    assert.equal(await text('[data-document="business"] [data-work-cost]'), "Cost: $0.42");
    assert.equal(await text('[data-cost="total"]'), "Total cost so far: $1.62");

    await app.click('[data-action="business-open"]');
    await waitFor(() => shownNow('[data-document-viewer="NIRAB-BUSINESS-CASE"]'), { what: "the business case viewer" });
    assert.match(await text('[data-document-viewer="NIRAB-BUSINESS-CASE"]'), /Cafés lose orders at busy tables\./);
    await app.click('[role="dialog"] [aria-label="Business case"]');
    await waitFor(async () => !(await shownNow("[data-document-viewer]")), { what: "the viewer to close" });
    assert.equal(agent.runs().length, runs);
  });

  it("takes nothing from a paper file that is not a paper", async () => {
    writeFileSync(path.join(folder, "NIRAB-PRICING.json"), '{"tiers": "<script>alert(1)</script>"}');
    await app.click('[data-action="back"]');
    await waitForView(app, "home");
    await app.click(`[data-project="${id}"] button`);
    await waitForView(app, "done");
    await yours();
    await waitFor(async () => (await status("business")) === "ready", { what: "the business case read back" });
    assert.equal(await status("pricing"), "idle");
    assert.ok(await shownNow('[data-document="pricing"] [data-action="pricing-create"]'));
  });
});

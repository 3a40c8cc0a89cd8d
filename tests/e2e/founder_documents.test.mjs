// The founder papers in the real window with the fake agent: the business case, the pricing
// suggestion and the market brief of a built product made by their read-only runs, the pricing
// viewer handing a tier to the payments panel, the financial model computing in the panel, and
// the founder package holding what was made — the model only once the founder changed a field.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { startFakeService } from "../fakes/service/server.mjs";
import { makeProfile, waitFor } from "./harness.mjs";
import { acceptPolicy, applyPreferences, fakeAgent, launchWorkspace, openFixtureProduct, openInvestorZone, shown, signIn, typeInto } from "./workspace_support.mjs";

const token = "nrb_live_docs_7c21";
const tab = "\t";

const businessCase = "## Problem\n\nCafés lose orders at busy tables.\n\n## Solution\n\nGuests order from the table.";
const marketBrief = "## Market\n\nTable ordering grows (estimate).\n\n## Competitors\n\n- OrderDesk — chains — $$ — https://example.com\n\n_These are estimates; validate before deciding._";
// A plan wrapped in prose with braces inside its strings, as an agent might write it.
const pricingAnswer = [
  "Here is the plan:",
  "```json",
  JSON.stringify({
    model: "subscription",
    currency: "eur",
    tiers: [
      { name: "Starter", monthly: 0, yearly: null, blurb: "One {table} board", recommended: false },
      { name: "Café", monthly: 19.5, yearly: 195, blurb: "Every table }", recommended: true },
    ],
    rationale: "Prices are estimates to validate with cafés.",
  }),
  "```",
  "Hope this helps.",
].join("\n");

describe("founder documents", () => {
  let app;
  let service;
  let agent;
  let profile;
  let folder;

  const state = () =>
    app.execute(
      `const s = window.__nirabTest.build.useBuildStore.getState();
       return { bc: s.bcStatus, pricing: s.pricingStatus, market: s.marketStatus, pkg: s.founderPackageStatus,
                bcMarkdown: s.bcMarkdown, marketMarkdown: s.marketMarkdown, plan: s.pricingPlan,
                financial: s.financialMarkdown, packageMarkdown: s.founderPackageMarkdown };`,
    );
  const text = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);
  const shownNow = (selector) => app.execute(shown(selector));
  // The founder package opens the investor zone; the other papers stand in the documents list.
  const create = async (key, field) => {
    if (key === "founderPackage") await openInvestorZone(app);
    await app.click(`${key === "founderPackage" ? "[data-investor-zone]" : "[data-documents]"} [data-action="${key}-create"]`);
    await waitFor(async () => (await state())[field] === "ready", { timeout: 60000, what: `the ${key} to be ready` });
  };

  before(async () => {
    agent = fakeAgent();
    writeFileSync(
      path.join(agent.control, "routes"),
      [
        ["business", "Write a business-case document"],
        ["pricing", "Produce a pricing recommendation as JSON only"],
        ["market", "Do a short market and competitor research"],
      ]
        .map((route) => route.join(tab))
        .join("\n") + "\n",
    );
    agent.answer("business", businessCase);
    agent.answer("pricing", pricingAnswer);
    agent.answer("market", marketBrief);
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    profile = makeProfile("nirab-e2e-docs-");
    app = await launchWorkspace({ service, agent, profile, env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8" } });
    await acceptPolicy(app);
    await signIn(app, token);
    folder = await openFixtureProduct(app, profile, {
      fixture: "live-shop",
      folderName: "Kafe Belgeler",
      record: {
        id: `docs-${Date.now().toString(36)}`,
        idea: "A café order board",
        testStatus: "pass",
        reviewVerdict: "clean",
        reviewSummary: "",
        costUsd: 1,
        hasPayments: true,
        deployUrl: "https://kafe-belgeler.nirab.app",
      },
    });
    await app.click('[data-tab="yours"]');
    await waitFor(() => shownNow('[data-documents] [data-document="business"]'), { what: "the founder documents" });
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    agent?.cleanup();
    profile?.cleanup?.();
  });

  it("writes the business case, pricing and market brief by read-only runs in the product folder", async () => {
    await create("business", "bc");
    await create("pricing", "pricing");
    await create("market", "market");
    const s = await state();
    assert.equal(s.bcMarkdown, businessCase);
    assert.equal(s.marketMarkdown, marketBrief);
    assert.deepEqual(s.plan.tiers.map((t) => [t.name, t.monthly, t.yearly, t.recommended, t.blurb]), [
      ["Starter", 0, null, false, "One {table} board"],
      ["Café", 19.5, 195, true, "Every table }"],
    ]);
    const runs = agent.runs();
    const byScenario = Object.fromEntries(runs.map((run) => [run.scenario, run]));
    for (const name of ["business", "pricing", "market"]) {
      assert.equal(byScenario[name].cwd.trim(), folder, name);
      assert.match(byScenario[name].stdin, /NIRAB-SPEC\.md/, name);
    }
    const tools = (run) => run.args[run.args.indexOf("--allowedTools") + 1];
    assert.doesNotMatch(tools(byScenario.business), /Write|Edit|Bash|Web/);
    assert.doesNotMatch(tools(byScenario.pricing), /Write|Edit|Bash|Web/);
    for (const name of ["business", "pricing"])
      assert.equal(byScenario[name].args[byScenario[name].args.indexOf("--disallowedTools") + 1], "Write,Edit,MultiEdit,NotebookEdit,Bash,WebSearch,WebFetch,Task", name);
    assert.match(tools(byScenario.market), /WebSearch/);
    assert.doesNotMatch(tools(byScenario.market), /Write|Edit|Bash/);
    assert.equal(byScenario.business.args[byScenario.business.args.indexOf("--max-turns") + 1], "10");
    assert.equal(byScenario.market.args[byScenario.market.args.indexOf("--max-turns") + 1], "22");

    await app.click('[data-action="business-open"]');
    await waitFor(() => shownNow('[data-document-viewer="NIRAB-BUSINESS-CASE"]'), { what: "the business case viewer" });
    assert.match(await text('[data-document-viewer="NIRAB-BUSINESS-CASE"]'), /Cafés lose orders at busy tables\./);
    assert.ok(await shownNow('[data-document-viewer="NIRAB-BUSINESS-CASE"] [data-action="doc-pdf"]'));
    await app.click('[role="dialog"] [aria-label="Business case"]');
    await waitFor(async () => !(await shownNow("[data-document-viewer]")), { what: "the viewer to close" });
  });

  it("shows the plan and hands the chosen tier's yearly price to the payments panel", async () => {
    await app.click('[data-action="pricing-open"]');
    await waitFor(() => shownNow("[data-pricing-viewer]"), { what: "the pricing viewer" });
    assert.equal(await text('[data-pricing-tier="Starter"] [data-pricing-price]'), "Free");
    assert.equal(await text('[data-pricing-tier="Café"] [data-pricing-price]'), "€19.50/mo");
    assert.ok(await shownNow('[data-pricing-tier="Café"] [data-pricing-recommended]'));
    assert.equal(await shownNow('[data-pricing-tier="Starter"] [data-action="use-monthly"]'), false);
    assert.match(await text("[data-pricing-warning]"), /Payments are in beta/);
    await app.click('[data-pricing-tier="Café"] [data-action="use-yearly"]');
    await waitFor(() => shownNow('[data-payments-panel="form"]'), { what: "the payments panel" });
    assert.equal(await shownNow("[data-pricing-viewer]"), false);
    assert.equal(await app.execute("return document.querySelector('[data-amount]').value;"), "195");
    assert.equal(await app.execute(`return document.querySelector('[data-currency="eur"]').getAttribute("aria-pressed");`), "true");
    assert.equal(await app.execute(`return document.querySelector('[data-interval="year"]').getAttribute("aria-pressed");`), "true");
    await app.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await waitFor(async () => !(await shownNow("[data-payments-panel]")), { what: "the payments panel to close" });
  });

  it("computes the model from the plan's price and stores it only after a field changed", async () => {
    await app.click('[data-action="financial-open"]');
    await waitFor(() => shownNow("[data-financial-panel]"), { what: "the financial model" });
    assert.ok(await shownNow('[data-financial-panel] [data-action="financial-pdf"]'));
    assert.equal(await app.execute("return document.querySelector('[data-financial-field=\"arpu\"]').value;"), "19.5");
    assert.equal((await state()).financial, null);

    await typeInto(app, '[data-financial-field="arpu"]', "9");
    await waitFor(async () => (await text('[data-financial-result="ltv"]')) === "€144", { what: "the results" });
    assert.equal(await text('[data-financial-result="ltvCac"]'), "2.9×");
    assert.equal(await text('[data-financial-result="payback"]'), "6.9 mo");
    assert.equal(await text('[data-financial-result="mrr12"]'), "€1,655");
    assert.equal(await text('[data-financial-result="burn"]'), "€1,676");
    assert.equal(await text('[data-financial-result="runway"]'), "11.9 mo");
    assert.equal(await app.execute(`return document.querySelector('[data-financial-result="runway"]').dataset.rating;`), "ok");
    assert.match((await state()).financial, /- MRR at month 12: €1,655/);

    // In Turkish the same model reads with Turkish numbers, the symbol after the amount.
    await applyPreferences(app, { locale: "tr" });
    await waitFor(async () => (await text('[data-financial-result="ltv"]')) === "144\u00a0€", { what: "the Turkish results" });
    assert.equal(await text('[data-financial-result="ltvCac"]'), "2,9×");
    assert.equal(await text('[data-financial-result="payback"]'), "6,9 ay");
    assert.equal(await text('[data-financial-result="mrr12"]'), "1.655\u00a0€");
    assert.equal(await text('[data-financial-result="runway"]'), "11,9 ay");
    assert.match(await text("[data-financial-panel]"), /Nakit ömrü/);
    await applyPreferences(app, { locale: "en" });
    await waitFor(async () => (await text('[data-financial-result="ltv"]')) === "€144", { what: "the English results again" });

    // A number it cannot read is marked, and the model keeps the last one it could.
    await typeInto(app, '[data-financial-field="cac"]', "fifty");
    await waitFor(() => shownNow('[data-financial-unreadable="cac"]'), { what: "the unreadable mark" });
    assert.equal(await text('[data-financial-result="ltvCac"]'), "2.9×");
    await typeInto(app, '[data-financial-field="cac"]', "50");
    await app.click('[data-action="close-financial"]');
  });

  it("binds the business case, market brief and the changed model into the founder package", async () => {
    await create("founderPackage", "pkg");
    const s = await state();
    assert.ok(s.packageMarkdown.startsWith("# Founder Package\n"));
    assert.ok(s.packageMarkdown.includes(`${businessCase}\n\n---\n\n${marketBrief}\n\n---\n\n## Financial model (unit economics)`));
    assert.doesNotMatch(s.packageMarkdown, /No financial model was made/);
    // No dossier was made before: the package makes it and binds it in last.
    assert.match(s.packageMarkdown, /---\n\n# Nirab — Product Dossier\n/);
    assert.equal(await app.execute("return window.__nirabTest.documents.useBuildStore.getState().ddStatus;"), "ready");
    assert.ok(await shownNow('[data-action="founderPackage-refresh"]'));
    await app.click('[data-action="founderPackage-open"]');
    await waitFor(() => shownNow('[data-document-viewer="NIRAB-FOUNDER-PACKAGE"]'), { what: "the package viewer" });
    assert.match(await text('[data-document-viewer="NIRAB-FOUNDER-PACKAGE"]'), /Founder Package/);
    await app.click('[role="dialog"] [aria-label="Founder package"]');
  });
});

// The founder network in the real window, against the stand-in service with the network on: the
// public profile published and taken down again from the Yours tab, the discover panel listing
// builders and experts, and an introduction request reaching the service from the expert dialog.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { fakeOpenerEnv, openerRequests } from "../fakes/desktop.mjs";
import { startFakeService } from "../fakes/service/server.mjs";
import { makeProfile, waitFor } from "./harness.mjs";
import { openProvenProduct } from "./network_support.mjs";
import { acceptPolicy, fakeAgent, fakesDir, launchWorkspace, shown, signIn, typeInto } from "./workspace_support.mjs";

const serviceToken = "nrb_live_network_7d1e";
const clientId = "network-cafe";
const idea = "An ordering app for neighbourhood cafés";

const text = (selector) => `return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`;

describe("the founder network", () => {
  let app;
  let service;
  let agent;
  let openerLog;

  before(async () => {
    service = await startFakeService({ token: serviceToken, config: { managedAi: true, ecosystem: true } });
    service.network.directory.push(
      { slug: "gym-plans", pitch: "Weekly gym plans", summary: "Coaches share plans.", ready: true, live: true, gates_passed: 6, gates_total: 6, view_count: 12 },
      { slug: "book-swap", pitch: "Book swap for schools", summary: "Pupils swap books.", ready: false, live: false, gates_passed: 2, gates_total: 6, view_count: 1 },
    );
    service.network.experts.push(
      { id: "exp-pay", display_name: "Ayşe Kaya", headline: "Payments lead", domains: ["payments"], vetted_note: "Ran checkout at a bank", bio: "Card payments." },
      { id: "exp-law", display_name: "Can Demir", headline: "Startup lawyer", domains: ["legal"], vetted_note: "", bio: "" },
    );
    agent = fakeAgent();
    const profile = makeProfile("nirab-e2e-network-");
    openerLog = path.join(profile.home, "opener.log");
    const opener = fakeOpenerEnv(openerLog);
    app = await launchWorkspace({
      service,
      agent,
      profile,
      env: { LANGUAGE: "en_US", LANG: "en_US.UTF-8", NIRAB_FAKE_OPENER_LOG: opener.NIRAB_FAKE_OPENER_LOG, PATH: `${path.join(fakesDir, "bin")}:${fakesDir}:${process.env.PATH}` },
    });
    await acceptPolicy(app);
    await signIn(app, serviceToken);
    await openProvenProduct(app, { clientId, idea });
  });

  after(async () => {
    if (process.env.NIRAB_E2E_DEBUG) console.error(app?.log.slice(-6000));
    await app?.close();
    await service?.close();
    agent?.cleanup();
    app?.profile?.cleanup?.();
  });

  it("publishes the profile with the product's gates and takes it down again", async () => {
    await app.click('[data-action="profile-zone-open"]');
    await waitFor(() => app.execute(shown('[data-profile-panel="draft"]')), { timeout: 20000, what: "the draft profile" });
    assert.equal(await app.execute("return document.querySelector('[data-profile-pitch]').value;"), idea);
    await typeInto(app, "[data-profile-summary]", "Guests order from the table; the café sees every order.");
    await app.click('[data-action="profile-publish"]');
    await waitFor(() => app.execute(shown('[data-profile-panel="published"]')), { timeout: 20000, what: "the published profile" });

    const stored = service.network.profiles.get(clientId);
    assert.equal(stored.pitch, idea);
    assert.equal(stored.summary, "Guests order from the table; the café sees every order.");
    assert.deepEqual(stored.gates, { built: true, test: true, review: true, backend: true, live: false, packaged: false });
    assert.equal(stored.lang, "en");
    assert.equal(await app.execute(text("[data-profile-url]")), `${service.url}/p/${stored.slug}`);
    assert.match(await app.execute(text("[data-profile-status]")), /Published — public · 4\/6 gates passed/);

    await app.click('[data-action="profile-unpublish"]');
    await waitFor(() => app.execute(shown('[data-profile-panel="draft"]')), { timeout: 20000, what: "the draft again" });
    assert.equal(service.network.profiles.has(clientId), false);
    const removal = service.calls("DELETE", "/api/profile").at(-1);
    assert.equal(removal.query, `?slug=${stored.slug}`);
    assert.equal(removal.headers["x-api-key"], serviceToken);
    await app.run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await waitFor(async () => !(await app.execute(shown("[data-profile-panel]"))), { what: "the dialog to close" });
  });

  it("lists builders and experts in the discover panel, and opens a builder's page", async () => {
    await app.click('[data-action="discover-open"]');
    await waitFor(() => app.execute(shown('[data-discover-founders="ready"]')), { timeout: 20000, what: "the directory" });
    const founders = await app.execute("return [...document.querySelectorAll('[data-founder]')].map((card) => card.dataset.founder);");
    assert.deepEqual(founders, ["gym-plans", "book-swap"]);
    await app.click('[data-discover-ready]');
    await waitFor(async () => (await app.execute("return document.querySelectorAll('[data-founder]').length;")) === 1, { what: "the ready filter" });
    await app.click('[data-founder="gym-plans"]');
    await waitFor(() => openerRequests(openerLog).some((args) => args.includes(`${service.url}/p/gym-plans`)), { what: "the public page to open" });

    await app.click('[data-discover-tab="talent"]');
    await waitFor(() => app.execute(shown('[data-discover-experts="ready"]')), { timeout: 20000, what: "the experts" });
    const experts = await app.execute("return [...document.querySelectorAll('[data-discover-experts] [data-expert]')].map((card) => card.dataset.expert);");
    assert.deepEqual(experts, ["exp-pay", "exp-law"]);
    await app.click('[data-discover-tab="founders"]');
    assert.equal(service.calls("GET", "/api/discover").length, 1);
    await app.click('[data-action="discover-close"]');
    await waitFor(() => app.execute(shown('[data-action="discover-open"]')), { what: "the discover button again" });
  });

  it("sends an introduction request from the expert dialog", async () => {
    await app.click('[data-action="talent-zone-open"]');
    await waitFor(() => app.execute(shown("[data-talent-panel]")), { what: "the expert dialog" });
    await app.click('[data-domain="payments"]');
    await waitFor(() => app.execute(shown('[data-talent-panel] [data-expert="exp-pay"] [data-action="talent-connect"]')), { timeout: 20000, what: "the match" });
    const match = service.calls("GET", "/api/talent/match").at(-1);
    assert.equal(match.query, `?domain=payments&projectClientId=${clientId}`);
    await app.click('[data-expert="exp-pay"] [data-action="talent-connect"]');
    await waitFor(() => app.execute(shown('[data-expert="exp-pay"] [data-talent-state="pending"]')), { timeout: 20000, what: "the pending request" });
    const sent = service.calls("POST", "/api/talent/connect").at(-1);
    assert.deepEqual(JSON.parse(sent.body), { talentId: "exp-pay", projectClientId: clientId });
    assert.equal(sent.headers["x-api-key"], serviceToken);
    assert.equal(service.network.connections.get(clientId).get("exp-pay").status, "pending");
  });
});

// A web service that accepts and never answers, or sends its headers and then drips, in the real
// window: each call ends within its limit (shortened for the test build through
// testRequestLimitMs) with the founder-facing outcome of its part of the screen, and the spec
// run, the poll, the sync, the drain or the retry behind it goes on.

import assert from "node:assert/strict";
import { cpSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, launchWorkspace, productFixtures, shown, signIn, specBlock, typeInto, waitForView } from "./workspace_support.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_stalls_7c2e";
const id = "p-cafe-stalls";
const liveUrl = "https://cafe-stalls.nirab.test";
const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };
const limitMs = 1500;
const transientText = "There’s heavy load or a temporary hiccup right now. Wait a few minutes and try again.";
const hooks = "const build = window.__nirabTest.build; const store = build.useBuildStore;";

const warnCheckup = { verdict: "warn", fixable: true, repairFailed: false, findings: [{ code: "email_quota", level: "warn" }] };
const fixedCheckup = { verdict: "ok", fixable: false, repairFailed: false, findings: [{ code: "email_quota", level: "ok" }] };

describe("a service that accepts and never answers", () => {
  let service;
  let agent;
  let app;

  const textOf = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null;`);
  const disabled = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.disabled ?? null;`);
  const status = () => app.run(`${hooks} const s = store.getState(); return { status: s.status, error: s.error, decision: s.decisionClientId };`);
  // Every request held since the `from`th was given up by the window itself, not dropped by the
  // stand-in.
  const givenUp = (method, endpoint, from) => service.calls(method, endpoint).slice(from).every((request) => typeof request.closedAt === "number");

  async function specInReview(idea) {
    agent.spec(specBlock);
    await app.run(`${hooks} store.getState().reset(); store.getState().setIdea(args[0]); await build.startSpec("en", { skipSimilar: true });`, idea);
    const view = await status();
    assert.equal(view.status, "review-spec", JSON.stringify(view));
    return view;
  }

  async function openPublishedProduct() {
    const folder = path.join(app.profile.home, "NirabProjects", "cafe-stalls");
    cpSync(path.join(productFixtures, "cafe"), folder, { recursive: true });
    const record = { id, idea: "Orders from the café's tables", projectDir: folder, createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean", hasBackend: true, deployUrl: liveUrl };
    await app.run(`${hooks} build.useProjectsStore.getState().add(args[0]); store.getState().openSaved(args[0]);`, record);
    await waitForView(app, "done");
  }

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    agent = fakeAgent();
    app = await launchWorkspace({ service, agent, env: english, settings: { testRequestLimitMs: limitMs, phoneNotesPollMs: 500 } });
    await acceptPolicy(app);
    await signIn(app, token);
  });

  after(async () => {
    await app?.close();
    await service?.close();
    agent?.cleanup();
  });

  it("lets the spec run start when the configuration query stays silent, and takes the next reply", async () => {
    service.stall("GET", "/api/config", "silent");
    const asked = service.calls("GET", "/api/config").length;
    await specInReview("Café orders");
    assert.ok(service.calls("GET", "/api/config").length > asked, "the run asked for the configuration");
    await waitFor(() => givenUp("GET", "/api/config", asked), { what: "the configuration queries to be given up" });
    await app.run(`${hooks} store.getState().reset();`);

    service.stall("GET", "/api/config", null);
    service.setConfig({ managedAi: true, ecosystem: true });
    await app.run("await window.__nirabTest.account.fetchServiceConfig();");
    assert.equal(await app.run("return window.__nirabTest.account.useAuthStore.getState().ecosystem;"), true);
    service.setConfig({ managedAi: true, ecosystem: false });
    await app.run("await window.__nirabTest.account.fetchServiceConfig();");
  });

  it("keeps polling a spec decision whose status query stays silent, and sees the phone's answer", async () => {
    service.stall("GET", "/api/decisions/*", "silent");
    const view = await specInReview("Café orders to approve");
    const queries = () => service.calls("GET", `/api/decisions/${view.decision}`);
    await waitFor(() => queries().length >= 2, { timeout: 30000, what: "the poll to ask again" });
    assert.equal(typeof queries()[0].closedAt, "number", "the first query was given up");

    service.stall("GET", "/api/decisions/*", null);
    service.backend.setDecisionStatus(view.decision, "rejected");
    await waitFor(async () => (await status()).status === "idle", { timeout: 30000, what: "the rejection from the phone" });
  });

  it("leaves syncing when the sync stays silent, and sends the next change", async () => {
    service.stall("POST", "/api/projects/sync", "silent");
    const sent = () => service.calls("POST", "/api/projects/sync");
    const before = sent().length;
    const record = { id: "p-sync-1", idea: "A first idea", createdAt: Date.now() };
    await app.run(`${hooks} build.useProjectsStore.getState().add(args[0]);`, record);
    await waitFor(() => sent().length > before, { what: "the sync request" });
    await waitFor(() => app.execute(shown('[data-sync-indicator="error"]')), { timeout: 20000, what: "the indicator to leave syncing" });
    assert.equal(await app.run("return window.__nirabTest.account.useSyncStatusStore.getState().status;"), "error");

    service.stall("POST", "/api/projects/sync", null);
    const held = sent().length;
    await app.run(`${hooks} build.useProjectsStore.getState().update(args[0], { idea: "A better idea" });`, record.id);
    await waitFor(() => app.execute(shown('[data-sync-indicator="synced"]')), { timeout: 30000, what: "the next sync" });
    assert.ok(sent().length > held, "a later sync was sent");
    assert.equal(service.state.synced.projects.find((p) => p.id === record.id).idea, "A better idea");
  });

  it("ends a tear-down drain whose delete stays silent, and drains again later", async () => {
    service.stall("POST", "/api/backend/delete", "silent");
    await app.run(`${hooks} build.useTeardownQueueStore.getState().queue("gone-1"); build.useTeardownQueueStore.getState().queue("gone-2"); await build.drainTeardownQueue();`);
    const queue = () => app.run(`${hooks} const q = build.useTeardownQueueStore.getState(); return { pending: q.pending, attempts: q.attempts };`);
    assert.deepEqual(await queue(), { pending: ["gone-1", "gone-2"], attempts: { "gone-1": 1, "gone-2": 1 } });

    service.stall("POST", "/api/backend/delete", null);
    await app.run(`${hooks} await build.drainTeardownQueue();`);
    assert.deepEqual((await queue()).pending, []);
    assert.deepEqual(
      service.calls("POST", "/api/backend/delete").map((r) => JSON.parse(r.body).clientId),
      ["gone-1", "gone-2", "gone-1", "gone-2"],
    );
  });

  it("shows a retry in place of a balance that drips, and the amount once it comes", async () => {
    service.stall("GET", "/api/account/balance", "drip");
    await app.click("[data-account-toggle]");
    await waitFor(() => app.execute(shown("[data-account-balance-retry]")), { timeout: 20000, what: "the balance's retry" });

    service.stall("GET", "/api/account/balance", null);
    service.state.balanceMicros = 12_345_678;
    await app.click("[data-account-balance-retry]");
    await waitFor(async () => (await textOf("[data-account-balance]")) === "$12.35", { what: "the balance" });
    await app.click("[data-account-toggle]");
  });

  it("ends a check and a repair that stay silent with the failure message, and runs them again", async () => {
    service.stall("GET", "/api/backend/checkup", "silent");
    service.stall("GET", "/api/messages", "drip");
    const checks = service.calls("GET", "/api/backend/checkup").length;
    await openPublishedProduct();
    await app.click('[data-tab="status"]');
    await waitFor(() => app.execute(shown('[data-checkup="checking"]')), { what: "the check to run by itself" });
    await waitFor(() => app.execute(shown('[data-checkup-message="failed"]')), { timeout: 20000, what: "the check to give up" });
    assert.equal(await textOf('[data-checkup-message="failed"]'), "I couldn't run the check. Try again shortly; if it persists, write to Support.");
    assert.equal(await disabled('[data-action="checkup-run"]'), false);

    service.stall("GET", "/api/backend/checkup", null);
    service.operations.setCheckup(id, { before: warnCheckup, after: fixedCheckup });
    await app.click('[data-action="checkup-run"]');
    await waitFor(() => app.execute(shown('[data-checkup-verdict="warn"]')), { what: "the check's result" });

    service.stall("POST", "/api/backend/checkup", "silent");
    await app.click('[data-action="checkup-fix"]');
    await waitFor(() => app.execute(shown('[data-checkup="fixing"]')), { what: "the repair to run" });
    await waitFor(() => app.execute(shown('[data-checkup-message="failed"]')), { timeout: 20000, what: "the repair to give up" });
    assert.equal(await disabled('[data-action="checkup-run"]'), false);
    assert.equal(await disabled('[data-action="checkup-fix"]'), false);
    assert.ok(await app.execute(shown('[data-checkup-verdict="warn"]')), "the last result stays on screen");

    service.stall("POST", "/api/backend/checkup", null);
    await app.click('[data-action="checkup-fix"]');
    await waitFor(() => app.execute(shown('[data-checkup-message="repaired"]')), { what: "the repair" });
    assert.equal(typeof service.calls("GET", "/api/backend/checkup")[checks].closedAt, "number", "the silent check was given up");
  });

  it("keeps polling the phone notes past a reply that drips, and lists the next note", async () => {
    // Held since the product was opened in the test before.
    await waitFor(() => service.calls("GET", "/api/messages").length >= 2, { timeout: 30000, what: "the poll to ask again" });
    assert.equal(typeof service.calls("GET", "/api/messages")[0].closedAt, "number", "the first poll was given up");

    service.stall("GET", "/api/messages", null);
    service.messages.add(id, "note", "The prices look small on my phone");
    await waitFor(
      () => app.run("return window.__nirabTest.media.usePhoneInbox.getState().messages.map((m) => m.text);").then((texts) => texts.includes("The prices look small on my phone")),
      { timeout: 30000, what: "the note in the inbox" },
    );
  });

  it("shows the time-out sentence for a payments save that stays silent, and saves on the next try", async () => {
    service.stall("POST", "/api/backend/payments-config", "silent");
    await app.run("window.__nirabTest.screen.getState().set({ openPanel: 'payments' });");
    await waitFor(() => app.execute(shown('[data-payments-panel="form"]')), { what: "the payments form" });
    await typeInto(app, "[data-stripe-secret]", "sk_test_51Cafe");
    await typeInto(app, "[data-webhook-secret]", "whsec_cafe");
    await typeInto(app, "[data-amount]", "9");
    await app.click('[data-action="enable-payments"]');
    await waitFor(() => app.execute(shown("[data-payments-error]")), { timeout: 20000, what: "the save to give up" });
    assert.equal(await textOf("[data-payments-error]"), transientText);

    service.stall("POST", "/api/backend/payments-config", null);
    await app.click('[data-action="enable-payments"]');
    await waitFor(() => app.execute(shown("[data-payments-success]")), { what: "payments to be enabled" });
    assert.equal(service.calls("POST", "/api/backend/payments-config").length, 2);
    await app.run("window.__nirabTest.screen.getState().set({ openPanel: null });");
  });

  it("opens the custom-domain panel past a status read that drips, and ends a silent connection with the error table's sentence", async () => {
    const domainState = () => app.execute('return document.querySelector("[data-custom-domain]")?.dataset.state ?? null;');
    service.stall("GET", "/api/backend/custom-domain", "drip");
    service.stall("POST", "/api/backend/custom-domain", "silent");
    await app.run("window.__nirabTest.screen.getState().set({ customDomainOpen: true });");
    await waitFor(async () => (await domainState()) === "idle", { timeout: 20000, what: "the panel to leave loading" });

    await typeInto(app, "[data-domain-input]", "plants.example.com");
    await app.click('[data-action="domain-connect"]');
    await waitFor(async () => (await domainState()) === "error", { timeout: 20000, what: "the connection to give up" });
    // A connection that timed out reads through the shared error table, as the panel's other failures do.
    assert.equal(await textOf("[data-domain-error]"), "There’s heavy load or a temporary hiccup right now. Wait a few minutes and try again.");

    service.stall("GET", "/api/backend/custom-domain", null);
    service.stall("POST", "/api/backend/custom-domain", null);
    await app.click('[data-action="domain-connect"]');
    await waitFor(async () => ["pending", "active"].includes(await domainState()), { what: "the domain to be connected" });
    assert.equal(service.customDomain.connected(id), "plants.example.com");
    await app.run("window.__nirabTest.screen.getState().set({ customDomainOpen: false });");
  });
});

// A published product's Status tab and the Grow panels in the real window, against the stand-in
// web service: the checkup runs by itself, marks the tabs and repairs what it found; the admin
// link reaches the recording opener for the live product and for a running preview; payments and
// service keys typed into their panels arrive at the service as the founder meant them.

import assert from "node:assert/strict";
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { waitFor } from "./harness.mjs";
import { acceptPolicy, fakeAgent, fakesDir, launchWorkspace, productFixtures, shown, signIn, typeInto, waitForView } from "./workspace_support.mjs";
import { openerRequests } from "../fakes/desktop.mjs";
import { startFakeService } from "../fakes/service/server.mjs";

const token = "nrb_live_status_41c9";
const id = "p-cafe-live";
const liveUrl = "https://cafe-live.nirab.test";
const english = { LANGUAGE: "en_US", LANG: "en_US.UTF-8" };

const warnCheckup = {
  verdict: "warn",
  fixable: true,
  repairFailed: false,
  findings: [
    { code: "published", level: "ok" },
    { code: "live_health", level: "ok" },
    { code: "email_quota", level: "warn" },
    { code: "future_aspect", level: "warn" },
  ],
};
const fixedCheckup = {
  verdict: "ok",
  fixable: false,
  repairFailed: false,
  findings: [
    { code: "published", level: "ok" },
    { code: "live_health", level: "ok" },
    { code: "email_quota", level: "ok" },
  ],
};

describe("a published product's status and its panels", () => {
  let service;
  let agent;
  let app;
  let openerLog;
  let logs;

  const textOf = (selector) => app.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null;`);
  const attention = (tab) => app.execute(shown(`[data-tab="${tab}"] [role="img"]`));
  const openPanel = (name) => app.run("window.__nirabTest.screen.getState().set({ openPanel: args[0] });", name);

  before(async () => {
    service = await startFakeService({ token, config: { managedAi: true, ecosystem: false } });
    service.operations.setCheckup(id, { before: warnCheckup, after: fixedCheckup });
    agent = fakeAgent();
    logs = mkdtempSync(path.join(tmpdir(), "nirab-status-opener-"));
    openerLog = path.join(logs, "opener.log");
    app = await launchWorkspace({
      service,
      agent,
      env: { ...english, PATH: `${path.join(fakesDir, "bin")}:${fakesDir}:${process.env.PATH}`, NIRAB_FAKE_OPENER_LOG: openerLog },
    });
    await acceptPolicy(app);
    await signIn(app, token);

    // The café product as a publish left it: live, with a backend, an admin panel and one edge
    // function that reads two keys.
    const folder = path.join(app.profile.home, "NirabProjects", "cafe-live");
    cpSync(path.join(productFixtures, "cafe"), folder, { recursive: true });
    mkdirSync(path.join(folder, "supabase/functions/checkout"), { recursive: true });
    writeFileSync(
      path.join(folder, "supabase/functions/checkout/index.ts"),
      'const stripe = Deno.env.get("STRIPE_SECRET_KEY");\nconst mail = Deno.env.get("RESEND_API_KEY");\nexport default () => new Response(stripe && mail ? "ok" : "");\n',
    );
    const record = { id, idea: "Orders from the café's tables", projectDir: folder, createdAt: Date.now(), testStatus: "pass", reviewVerdict: "clean", hasBackend: true, isAdmin: true, deployUrl: liveUrl };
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
    if (logs) rmSync(logs, { recursive: true, force: true });
  });

  it("checks the live product by itself, marks the tabs, and repairs what it found", async () => {
    await service.waitFor((r) => r.method === "GET" && r.path === "/api/backend/checkup");
    await waitFor(() => attention("status"), { what: "the attention mark on Status" });
    assert.ok(await attention("product"), "the Product tab is marked too");
    await app.click('[data-tab="status"]');
    await waitFor(() => app.execute(shown('[data-finding="email_quota"][data-level="warn"]')), { what: "the quota finding" });
    assert.match(await textOf("[data-checkup-card]"), /There's something you should look at\./);
    assert.match(await textOf("[data-checkup-card]"), /Your hourly email quota is very low/);
    assert.equal(await app.execute("return document.querySelectorAll('[data-finding]').length;"), 3, "the unknown aspect is left out");

    await app.click('[data-action="checkup-fix"]');
    await waitFor(() => app.execute(shown('[data-checkup-message="repaired"]')), { what: "the repair to finish" });
    assert.match(await textOf("[data-checkup-card]"), /Fixed — the status below is current\.\n[\s\S]*Everything looks fine\./);
    assert.equal(await app.execute("return document.querySelectorAll('[data-level=\"warn\"]').length;"), 0);
    await waitFor(async () => !(await attention("status")), { what: "the attention mark to go" });
    const repairs = service.calls("POST", "/api/backend/checkup");
    assert.deepEqual(repairs.map((r) => JSON.parse(r.body)), [{ clientId: id }]);
    assert.equal(repairs[0].headers["x-api-key"], token);
  });

  it("opens the admin panel signed in: the live product, then the running preview on its port", async () => {
    await app.click('[data-action="open-admin"]');
    await waitFor(() => openerRequests(openerLog).length === 1, { what: "the opener to be asked" });
    assert.deepEqual(service.operations.adminLinks.map(({ clientId, target, port }) => ({ clientId, target, port })), [{ clientId: id, target: "live", port: null }]);
    assert.deepEqual(openerRequests(openerLog)[0], [service.operations.adminLinks[0].link]);

    await app.run("window.__nirabTest.build.useBuildStore.setState({ previewUrl: 'http://127.0.0.1:4321/' });");
    await app.click('[data-action="open-admin"]');
    await waitFor(() => openerRequests(openerLog).length === 2, { what: "the opener to be asked again" });
    assert.deepEqual(service.operations.adminLinks[1], { clientId: id, target: "preview", port: 4321, link: "http://localhost:4321/admin/enter?otp=otp-2" });
    assert.deepEqual(openerRequests(openerLog)[1], ["http://localhost:4321/admin/enter?otp=otp-2"]);
    assert.equal(await app.execute(shown("[data-admin-error]")), false);
    await app.run("window.__nirabTest.build.useBuildStore.setState({ previewUrl: null });");
  });

  it("refuses an amount it would misread, then enables payments with the price it shows", async () => {
    await openPanel("payments");
    await waitFor(() => app.execute(shown('[data-payments-panel="form"]')), { what: "the payments form" });
    assert.match(await textOf("[data-webhook]"), /\/api\/app\/stripe-webhook\?slug=cafe-live$/);
    await typeInto(app, "[data-stripe-secret]", " sk_test_51Cafe ");
    await typeInto(app, "[data-webhook-secret]", "whsec_cafe");
    await typeInto(app, "[data-amount]", "1,000");
    await app.click('[data-action="enable-payments"]');
    await waitFor(() => app.execute(shown("[data-payments-error]")), { what: "the amount refusal" });
    assert.match(await textOf("[data-payments-error]"), /no thousands separators/);
    assert.equal(service.calls("POST", "/api/backend/payments-config").length, 0);

    await typeInto(app, "[data-amount]", "12,5");
    await app.click('[data-currency="eur"]');
    assert.equal(await textOf("#payments-amount-saved"), "Will be saved as 12.50 EUR / month");
    await app.click('[data-action="enable-payments"]');
    await waitFor(() => app.execute(shown("[data-payments-success]")), { what: "payments to be enabled" });
    assert.deepEqual(service.operations.payments(id), { stripeSecret: "sk_test_51Cafe", stripeWebhookSecret: "whsec_cafe", amountCents: 1250, currency: "eur", interval: "month" });
    await app.run("window.__nirabTest.screen.getState().set({ openPanel: null });");
  });

  it("saves the service keys the product's function reads, and keeps one the service refused", async () => {
    await waitFor(() => app.execute("return window.__nirabTest.build.useBuildStore.getState().requiredSecrets.length === 2;"), { what: "the required keys" });
    await openPanel("serviceSecrets");
    await waitFor(() => app.execute(shown("[data-secrets-panel]")), { what: "the service-keys panel" });
    assert.ok(await app.execute(shown("[data-payment-beta]")), "a Stripe key carries the payments warning");
    await typeInto(app, "#secret-RESEND_API_KEY", "re_cafe_1");
    await typeInto(app, "#secret-STRIPE_SECRET_KEY", "sk_test_fn");
    // The second key finds the backend busy.
    service.route("POST", "/api/backend/function-secrets", (request) =>
      JSON.parse(request.body).secretName === "STRIPE_SECRET_KEY" ? { status: 409, json: { error: "backend_not_ready" } } : undefined,
    );
    await app.click('[data-action="save-secrets"]');
    await waitFor(() => app.execute(shown('[data-secrets-outcome="failed"]')), { what: "the refusal" });
    assert.match(await textOf('[data-secrets-outcome="failed"]'), /database isn’t ready yet/);
    assert.equal(await app.execute("return document.querySelector('#secret-STRIPE_SECRET_KEY').value;"), "sk_test_fn");
    assert.equal(await app.execute("return document.querySelector('#secret-RESEND_API_KEY').value;"), "");
    assert.deepEqual(service.operations.secrets(id), { RESEND_API_KEY: "re_cafe_1" });

    service.route("POST", "/api/backend/function-secrets", () => undefined);
    await app.click('[data-action="save-secrets"]');
    await waitFor(() => app.execute(shown('[data-secrets-outcome="saved"]')), { what: "the keys to be saved" });
    assert.deepEqual(service.operations.secrets(id), { RESEND_API_KEY: "re_cafe_1", STRIPE_SECRET_KEY: "sk_test_fn" });
    const provided = await app.run("return window.__nirabTest.build.useProjectsStore.getState().projects.find((p) => p.id === args[0]).providedSecrets;", id);
    assert.deepEqual([...provided].sort(), ["RESEND_API_KEY", "STRIPE_SECRET_KEY"]);
    // The keys went to the service only: nothing the application keeps holds them.
    const kept = await app.execute("return JSON.stringify(Object.entries(localStorage));");
    for (const secret of ["re_cafe_1", "sk_test_fn", "sk_test_51Cafe", "whsec_cafe"]) assert.ok(!kept.includes(secret), `${secret} is not stored`);
  });
});

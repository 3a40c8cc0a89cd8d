// The stand-in service's product operations (admin link, checkup, payments, function secrets):
// the window suites rely on what they record and on how they refuse, so both are pinned here.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startFakeService } from "../fakes/service/server.mjs";

let service;
before(async () => {
  service = await startFakeService({ token: "tok-ops" });
});
after(() => service.close());

const post = (route, body) =>
  fetch(`${service.url}${route}`, { method: "POST", headers: { "x-api-key": "tok-ops", "content-type": "application/json" }, body: JSON.stringify(body) });
const get = (route) => fetch(`${service.url}${route}`, { headers: { "x-api-key": "tok-ops" } });

test("a checkup answers its scripted verdict until a repair, and counts both", async () => {
  service.reset();
  const warn = { verdict: "warn", fixable: true, findings: [{ code: "email_quota", level: "warn" }] };
  service.operations.setCheckup("p1", { before: warn });
  const first = await (await get("/api/backend/checkup?clientId=p1")).json();
  assert.equal(first.verdict, "warn");
  assert.ok(!Number.isNaN(Date.parse(first.checkedAt)));
  const repaired = await (await post("/api/backend/checkup", { clientId: "p1" })).json();
  assert.equal(repaired.verdict, "ok");
  assert.equal((await (await get("/api/backend/checkup?clientId=p1")).json()).verdict, "ok");
  assert.deepEqual(service.operations.checkups("p1"), { checks: 2, repairs: 1 });
  assert.equal((await get("/api/backend/checkup")).status, 400);
});

test("an admin link needs a port for the preview and is recorded", async () => {
  service.reset();
  assert.equal((await post("/api/backend/admin-link", { clientId: "p1", target: "preview" })).status, 400);
  const { link } = await (await post("/api/backend/admin-link", { clientId: "p1", target: "preview", port: 5173 })).json();
  assert.match(link, /^http:\/\/localhost:5173\/admin\/enter\?otp=/);
  assert.deepEqual(
    service.operations.adminLinks.map(({ target, port }) => [target, port]),
    [["preview", 5173]],
  );
});

test("payments and secrets are kept as sent, and malformed ones refused", async () => {
  service.reset();
  const refused = await post("/api/backend/payments-config", { clientId: "p1", stripeSecret: "pk_x", stripeWebhookSecret: "whsec_1", amountCents: 900, currency: "usd", interval: "month" });
  assert.equal(refused.status, 400);
  assert.equal((await refused.json()).code, "stripe_key_invalid");
  assert.equal((await post("/api/backend/payments-config", { clientId: "p1", stripeSecret: "sk_test_1", stripeWebhookSecret: "whsec_1", amountCents: 49, currency: "usd", interval: "month" })).status, 400);
  assert.equal((await post("/api/backend/payments-config", { clientId: "p1", stripeSecret: "sk_test_1", stripeWebhookSecret: "whsec_1", amountCents: 999, currency: "eur", interval: "year" })).status, 200);
  assert.deepEqual(service.operations.payments("p1"), { stripeSecret: "sk_test_1", stripeWebhookSecret: "whsec_1", amountCents: 999, currency: "eur", interval: "year" });

  assert.equal((await post("/api/backend/function-secrets", { clientId: "p1", secretName: "lower", secretValue: "x" })).status, 400);
  assert.equal((await post("/api/backend/function-secrets", { clientId: "p1", secretName: "OPENAI_API_KEY", secretValue: "sk-1" })).status, 200);
  assert.deepEqual(service.operations.secrets("p1"), { OPENAI_API_KEY: "sk-1" });
  service.queue("POST", "/api/backend/function-secrets", { status: 409, json: { error: "backend_not_ready" } });
  assert.equal((await post("/api/backend/function-secrets", { clientId: "p1", secretName: "MAIL_KEY", secretValue: "m" })).status, 409);
  assert.deepEqual(service.operations.secrets("p1"), { OPENAI_API_KEY: "sk-1" });
});

// The stand-in web service itself: later suites trust its auth check, its CORS answers and its
// queued replies, so those are pinned down here, without a window.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { pageOrigin, startFakeService } from "../fakes/service/server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
let service;

before(async () => {
  service = await startFakeService({ token: "tok-1", config: { managedAi: true, ecosystem: false } });
});
after(() => service.close());

const call = (route, init = {}) => fetch(`${service.url}${route}`, init);
const withKey = (key, init = {}) => ({ ...init, headers: { "x-api-key": key, ...init.headers } });

test("the service checks the token on every path but the configuration and records each request", async () => {
  service.reset();
  service.state.balanceMicros = 7;
  assert.deepEqual(await (await call("/api/config")).json(), { managedAi: true, ecosystem: false });
  assert.equal((await call("/api/account/balance")).status, 401);
  assert.equal((await call("/api/account/balance", withKey("tok-2"))).status, 401);
  assert.deepEqual(await (await call("/api/account/balance", withKey("tok-1"))).json(), { balanceMicros: 7 });
  assert.equal((await call("/api/nothing", withKey("tok-1"))).status, 404);

  const sync = await call("/api/projects/sync", withKey("tok-1", { method: "POST", body: JSON.stringify({ projects: [{ id: "a" }], full: true }) }));
  assert.equal(sync.status, 200);
  assert.deepEqual(service.state.synced, { projects: [{ id: "a" }], full: true });

  // Revoking a token closes it.
  assert.equal((await call("/api/account/revoke", withKey("tok-1", { method: "POST" }))).status, 204);
  assert.equal((await call("/api/projects/adopt", withKey("tok-1"))).status, 401);
  assert.deepEqual(service.state.revoked, ["tok-1"]);

  assert.deepEqual(
    service.calls().map((r) => [r.method, r.path, r.authorized]),
    [
      ["GET", "/api/config", true],
      ["GET", "/api/account/balance", false],
      ["GET", "/api/account/balance", false],
      ["GET", "/api/account/balance", true],
      ["GET", "/api/nothing", true],
      ["POST", "/api/projects/sync", true],
      ["POST", "/api/account/revoke", true],
      ["GET", "/api/projects/adopt", false],
    ],
  );
  service.setToken("tok-1");
});

test("the AI endpoint streams a short message for the token and records the key it was asked with", async () => {
  service.reset();
  const asked = (key) => call("/api/v1/messages?beta=true", withKey(key, { method: "POST", body: '{"stream":true}' }));
  const refused = await asked("tok-other");
  assert.equal(refused.status, 401);
  const answer = await asked("tok-1");
  assert.equal(answer.status, 200);
  assert.equal(answer.headers.get("content-type"), "text/event-stream");
  const events = (await answer.text()).split("\n\n").filter(Boolean);
  assert.deepEqual(events.map((event) => event.split("\n")[0]), ["event: message_start", "event: content_block_delta", "event: message_stop"]);
  assert.equal(JSON.parse(events[1].split("\n")[1].slice("data: ".length)).delta.text, "hello");
  assert.deepEqual(
    service.calls().map((r) => [r.path, r.query, r.headers["x-api-key"], r.authorized]),
    [
      ["/api/v1/messages", "?beta=true", "tok-other", false],
      ["/api/v1/messages", "?beta=true", "tok-1", true],
    ],
  );
});

test("the service answers the preflight of the page's origin only", async () => {
  const ask = (origin) =>
    call("/api/account/balance", {
      method: "OPTIONS",
      headers: { origin, "access-control-request-method": "GET", "access-control-request-headers": "x-api-key" },
    });
  const ours = await ask(pageOrigin);
  assert.equal(ours.status, 204);
  assert.equal(ours.headers.get("access-control-allow-origin"), pageOrigin);
  assert.match(ours.headers.get("access-control-allow-headers"), /x-api-key/);
  const theirs = await ask("https://evil.example");
  assert.equal(theirs.status, 403);
  assert.equal(theirs.headers.get("access-control-allow-origin"), null);
});

test("queued replies answer one request each, in order, with status, body, delay, hang or a dropped connection", async () => {
  service.reset();
  service.queue("GET", "/api/account/balance", { status: 503, body: "<html>down</html>" }, { delay: 300, json: { balanceMicros: 1 } }, { drop: true }, { hang: true });

  const first = await call("/api/account/balance", withKey("tok-1"));
  assert.equal(first.status, 503);
  assert.equal(await first.text(), "<html>down</html>");

  const started = Date.now();
  assert.deepEqual(await (await call("/api/account/balance", withKey("tok-1"))).json(), { balanceMicros: 1 });
  assert.ok(Date.now() - started >= 290);

  await assert.rejects(call("/api/account/balance", withKey("tok-1")));

  await assert.rejects(call("/api/account/balance", withKey("tok-1", { signal: AbortSignal.timeout(500) })), { name: "TimeoutError" });

  // The queue is used up: the endpoint answers as it always does.
  assert.equal((await call("/api/account/balance", withKey("tok-1"))).status, 200);
  assert.equal(service.calls("GET", "/api/account/balance").length, 5);
});

test("a stalled endpoint holds every request silent or dripping, within its bound, until it is released", async () => {
  service.reset();
  service.stall("GET", "/api/account/balance", "silent");
  service.stall("GET", "/api/decisions/*", "drip", { everyMs: 50 });

  // Silent: not even the headers come; the caller's own limit ends it, and the stand-in sees it go.
  for (let i = 0; i < 2; i++)
    await assert.rejects(call("/api/account/balance", withKey("tok-1", { signal: AbortSignal.timeout(400) })), { name: "TimeoutError" });
  const silent = service.calls("GET", "/api/account/balance");
  assert.equal(silent.length, 2);
  await waitUntil(() => silent.every((r) => typeof r.closedAt === "number"));

  // Drip: the headers at once, then blanks of a body that never completes.
  const dripping = await call("/api/decisions/d-1", withKey("tok-1", { signal: AbortSignal.timeout(1000) }));
  assert.equal(dripping.status, 200);
  const reader = dripping.body.getReader();
  const chunks = [];
  await assert.rejects(
    (async () => {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        chunks.push(Buffer.from(value).toString());
      }
    })(),
    { name: "TimeoutError" },
  );
  assert.ok(chunks.length >= 3, `${chunks.length} pieces`);
  assert.match(chunks.join(""), /^\{ +$/);

  // The stand-in ends a held request at its bound even when the caller never gives up.
  service.stall("POST", "/api/telemetry/loop", "silent", { forMs: 300 });
  await assert.rejects(call("/api/telemetry/loop", withKey("tok-1", { method: "POST" })));

  // Released, each endpoint answers as it always does; a reset releases every stall.
  service.stall("GET", "/api/account/balance", null);
  assert.equal((await call("/api/account/balance", withKey("tok-1"))).status, 200);
  service.reset();
  assert.equal((await call("/api/decisions/d-1", withKey("tok-1"))).status, 404);
});

async function waitUntil(predicate, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test("run as a process, the service takes the same control over HTTP", async (t) => {
  const child = spawn(process.execPath, [path.join(here, "../fakes/service/server.mjs")], { stdio: ["ignore", "pipe", "inherit"] });
  t.after(() => child.kill());
  const url = await new Promise((resolve) => child.stdout.once("data", (chunk) => resolve(String(chunk).trim())));
  const control = (route, body) =>
    fetch(`${url}/__control/${route}`, body === undefined ? {} : { method: "POST", body: JSON.stringify(body) }).then((r) => r.json());

  await control("token", "tok-9");
  await control("config", { managedAi: false, ecosystem: true });
  await control("queue", { method: "GET", path: "/api/projects/adopt", replies: [{ status: 500 }] });
  await control("state", { adoptable: [{ id: "p1", idea: "Kahve" }] });

  assert.deepEqual(await (await fetch(`${url}/api/config`)).json(), { managedAi: false, ecosystem: true });
  assert.equal((await fetch(`${url}/api/projects/adopt`, withKey("tok-9"))).status, 500);
  assert.deepEqual(await (await fetch(`${url}/api/projects/adopt`, withKey("tok-9"))).json(), { projects: [{ id: "p1", idea: "Kahve" }] });
  const recorded = await control("requests");
  assert.deepEqual(
    recorded.map((r) => [r.method, r.path, r.headers["x-api-key"] ?? null]),
    [
      ["GET", "/api/config", null],
      ["GET", "/api/projects/adopt", "tok-9"],
      ["GET", "/api/projects/adopt", "tok-9"],
    ],
  );
});

test("the service aggregates production errors into a product's metrics, answers health and records self-heal notices", async () => {
  service.reset();
  const key = withKey("tok-1");
  const metrics = async (id) => (await call(`/api/backend/metrics?clientId=${id}`, key)).json();
  service.observe.set("p1", { users: 12, newUsers7d: 3, tables: [{ name: "orders", count: 4 }] });
  for (let i = 0; i < 3; i++) service.observe.logError("p1", { flow: "checkout", message: "boom" });
  service.observe.logError("p1", { flow: "", message: "other" });
  const body = await metrics("p1");
  assert.equal(body.users, 12);
  assert.deepEqual(
    body.errors.map((e) => [e.flow, e.message, e.count, typeof e.lastAt]),
    [
      ["checkout", "boom", 3, "string"],
      ["", "other", 1, "string"],
    ],
  );
  // A product the test said nothing about has no metrics of its own here.
  assert.equal((await call("/api/backend/metrics?clientId=nobody", key)).status, 404);

  service.observe.health("p1", { deployed: true, health: "healthy" });
  assert.deepEqual(await (await call("/api/backend/health?clientId=p1", key)).json(), { deployed: true, health: "healthy" });

  service.observe.fail("metrics", { status: 503, json: { error: "maintenance" } });
  assert.equal((await call("/api/backend/metrics?clientId=p1", key)).status, 503);
  assert.equal((await call("/api/backend/metrics?clientId=p1", key)).status, 200);

  const notify = (body) => call("/api/self-heal/notify", withKey("tok-1", { method: "POST", body: JSON.stringify(body) }));
  assert.equal((await notify({ flow: "checkout", ok: true })).status, 200);
  assert.equal((await notify({ flow: "checkout" })).status, 400);
  assert.deepEqual(service.observe.notices, [{ flow: "checkout", ok: true }]);
});

// Stand-in for the product's web service in end-to-end tests: node's standard library only.
// It answers the page's cross-origin calls (the page runs at nirab-app://localhost), checks
// `x-api-key` on every path but /api/config, and records every request for the test to read.
//
// In the test's own process:
//   const service = await startFakeService({ token: "tok-…", config: { managedAi: true } });
//   service.url            http://localhost:<port>  (the setting serviceBaseUrl)
//   service.requests       every request: { method, path, query, headers, body, authorized, preflight, at }
//   service.route("POST", "/api/x", (request) => ({ status, json }))   an answer of the test's own
//   service.queue("GET", "/api/account/balance", { status: 500 }, { delay: 2000, json: {...} })
//       answers the next requests of that endpoint, one reply each, before any route applies;
//       a reply is { status, json | body, headers, delay (ms), hang: true, drop: true }:
//       `hang` never answers (until close), `drop` ends the connection without an answer.
//   service.stall("GET", "/api/config", "silent")   from now on every request of that endpoint is
//       accepted and never answered; "drip" answers 200 with its headers at once and then sends
//       one blank of a body that never completes every `everyMs` (500); null answers again. A
//       path ending in "*" stands for every path it begins. A stalled request is dropped by the
//       stand-in after `forMs` (60 s) at the latest; one the caller gave up first is recorded
//       with `closedAt`. Stalls come before queued replies and routes.
//   service.state          what the endpoints of this stand-in keep: balanceMicros, adoptable
//                          (the products the account holds), synced (the last list received),
//                          revoked (tokens revoked)
//   service.setConfig({ managedAi, ecosystem }), service.setToken(t), service.reset(), service.close()
//   POST /api/v1/messages   the agent's AI endpoint: `aiAnswer` as server-sent events; the key it
//       was asked with is the request's recorded x-api-key
//   await service.waitFor((r) => r.path === "/api/telemetry/loop")
//
// As a process of its own (`node server.mjs [port]`), it prints its address and takes the same
// control over HTTP under /__control/: GET requests, POST reset, POST config, POST token,
// POST queue ({ method, path, replies: [...] }), POST stall ({ method, path, mode, forMs,
// everyMs }), GET state, POST state (merged into it).

import { createServer } from "node:http";
import { createBackendEndpoints } from "./backend.mjs";
import { createCustomDomainEndpoints } from "./customDomain.mjs";
import { createDataExportEndpoints } from "./dataExport.mjs";
import { createDeployEndpoints } from "./deploy.mjs";
import { createMessageEndpoints } from "./messages.mjs";
import { createOperationEndpoints } from "./operations.mjs";
import { createObserveEndpoints } from "./observe.mjs";
import { createNetworkEndpoints } from "./network.mjs";

export const pageOrigin = "nirab-app://localhost";

function corsHeaders(origin) {
  if (origin !== pageOrigin) return {};
  return {
    "access-control-allow-origin": origin,
    "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "access-control-allow-headers": "content-type, x-api-key",
    "access-control-max-age": "600",
    vary: "origin",
  };
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function initialState() {
  return { balanceMicros: 0, adoptable: [], synced: null, revoked: [] };
}

// What the AI endpoint streams: the events of one short assistant message.
export const aiAnswer = [
  ["message_start", { type: "message_start", message: { id: "msg_fake", role: "assistant", content: [] } }],
  ["content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "hello" } }],
  ["message_stop", { type: "message_stop" }],
]
  .map(([event, data]) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`)
  .join("");

export async function startFakeService({ token = null, config = { managedAi: false, ecosystem: false }, port = 0 } = {}) {
  const state = { token, config: { ...config }, ...initialState() };
  const requests = [];
  const routes = new Map();
  const queues = new Map();
  const waiters = new Set();
  const backend = createBackendEndpoints();
  const hanging = new Set();
  const stalls = new Map();
  const deploy = createDeployEndpoints();
  const dataExport = createDataExportEndpoints();
  const operations = createOperationEndpoints();
  const observe = createObserveEndpoints({ enqueue });
  const network = createNetworkEndpoints();
  const customDomain = createCustomDomainEndpoints();
  const messages = createMessageEndpoints();

  const defaultRoutes = {
    "GET /api/config": () => ({ json: state.config }),
    "POST /api/telemetry/loop": () => ({ status: 204 }),
    "GET /api/account/balance": () => ({ json: { balanceMicros: state.balanceMicros } }),
    // A revoked token no longer opens anything.
    "POST /api/account/revoke": (request) => {
      state.revoked.push(request.headers["x-api-key"]);
      if (state.token === request.headers["x-api-key"]) state.token = null;
      return { status: 204 };
    },
    "POST /api/projects/sync": (request) => {
      const sent = parseJson(request.body);
      if (!sent || !Array.isArray(sent.projects)) return { status: 400, json: { error: "bad_request" } };
      state.synced = sent;
      return { json: { ok: true, count: sent.projects.length } };
    },
    "GET /api/projects/adopt": () => ({ json: { projects: state.adoptable } }),
    // The AI endpoint the agent talks to: a short answer as server-sent events.
    "POST /api/v1/messages": () => ({ headers: { "content-type": "text/event-stream" }, body: aiAnswer }),
  };

  function record(entry) {
    requests.push(entry);
    for (const waiter of waiters) {
      if (waiter.predicate(entry)) {
        waiters.delete(waiter);
        waiter.resolve(entry);
      }
    }
  }

  function enqueue(method, path, replies) {
    const key = `${method} ${path}`;
    if (!queues.has(key)) queues.set(key, []);
    queues.get(key).push(...replies);
    return queues.get(key).length;
  }

  async function control(request, response, path) {
    const body = request.method === "POST" ? await readBody(request) : "";
    const send = (value) => {
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify(value ?? null));
    };
    if (path === "/__control/requests") return send(requests);
    if (path === "/__control/reset") return send(service.reset());
    if (path === "/__control/config") return send(service.setConfig(JSON.parse(body || "{}")));
    if (path === "/__control/token") return send(service.setToken(JSON.parse(body || "null")));
    if (path.startsWith("/__control/backend")) return send(backend.control(request.method, path, body));
    if (path === "/__control/queue") {
      const { method, path: target, replies } = JSON.parse(body || "{}");
      return send(enqueue(method, target, Array.isArray(replies) ? replies : [replies]));
    }
    if (path === "/__control/stall") {
      const { method, path: target, mode, ...timing } = JSON.parse(body || "{}");
      return send(service.stall(method, target, mode ?? null, timing));
    }
    if (path === "/__control/state") {
      if (request.method === "POST") Object.assign(state, JSON.parse(body || "{}"));
      const { token: _, config: __, ...kept } = state;
      return send(kept);
    }
    if (path === "/__control/deploy") return send(deploy.control(request.method, path, body));
    if (path === "/__control/data-export") return send(dataExport.control(body));
    if (path.startsWith("/__control/operations")) return send(operations.control(request.method, path, body));
    if (path === "/__control/observe") return send(observe.control(request.method, path, body));
    if (path === "/__control/network") return send(network.control(request.method, body));
    if (path === "/__control/custom-domain") return send(customDomain.control(request.method, path, body));
    response.writeHead(404).end();
  }

  function stallFor(method, path) {
    for (const [key, stall] of stalls) {
      const [wantedMethod, wantedPath] = key.split(" ");
      if (wantedMethod !== method) continue;
      if (wantedPath.endsWith("*") ? path.startsWith(wantedPath.slice(0, -1)) : path === wantedPath) return stall;
    }
    return null;
  }

  // Holds the request open, silent or dripping, until the caller gives up or the bound passes.
  function holdStalled(response, cors, entry, { mode, forMs = 60000, everyMs = 500 }) {
    hanging.add(response);
    const timers = [];
    const release = () => {
      for (const timer of timers) clearTimeout(timer);
      hanging.delete(response);
    };
    response.on("close", () => {
      if (hanging.has(response)) entry.closedAt = Date.now();
      release();
    });
    timers.push(
      setTimeout(() => {
        release();
        response.socket?.destroy();
      }, forMs).unref(),
    );
    if (mode === "drip") {
      response.writeHead(200, { ...cors, "content-type": "application/json" });
      response.write("{");
      timers.push(setInterval(() => response.write(" "), everyMs).unref());
    }
  }

  function answerWith(response, cors, answer) {
    if (answer.drop) {
      response.socket?.destroy();
      return;
    }
    if (answer.hang) {
      hanging.add(response);
      response.on("close", () => hanging.delete(response));
      return;
    }
    const status = answer.status ?? 200;
    const headers = { ...cors, ...(answer.json !== undefined ? { "content-type": "application/json" } : {}), ...answer.headers };
    response.writeHead(status, headers);
    response.end(answer.json !== undefined ? JSON.stringify(answer.json) : answer.body ?? "");
  }

  async function handle(request, response) {
    const url = new URL(request.url, "http://localhost");
    const path = url.pathname;
    if (path.startsWith("/__control/")) return control(request, response, path);

    const origin = request.headers.origin;
    const cors = corsHeaders(origin);
    if (request.method === "OPTIONS") {
      record({ method: "OPTIONS", path, headers: request.headers, body: "", authorized: false, preflight: true, at: Date.now() });
      response.writeHead(origin === pageOrigin ? 204 : 403, cors).end();
      return;
    }

    const body = await readBody(request);
    const open = path === "/api/config";
    const authorized = open || (state.token !== null && request.headers["x-api-key"] === state.token);
    const entry = { method: request.method, path, query: url.search, headers: request.headers, body, authorized, preflight: false, at: Date.now() };
    record(entry);

    const stall = stallFor(request.method, path);
    if (stall) return holdStalled(response, cors, entry, stall);

    const key = `${request.method} ${path}`;
    // A queued reply stands for whatever the service would have said, the auth check included.
    const queued = queues.get(key)?.shift();
    if (queued) {
      if (queued.delay) await new Promise((resolve) => setTimeout(resolve, queued.delay));
      return answerWith(response, cors, queued);
    }

    if (!authorized) {
      response.writeHead(401, { ...cors, "content-type": "application/json" });
      response.end(JSON.stringify({ error: "unauthorized" }));
      return;
    }
    // An endpoint may take its time (a late verification): its answer may be a promise.
    const answer = await ((routes.get(key) ?? defaultRoutes[key])?.(entry) ?? observe.answer(entry) ?? dataExport.answer(entry) ?? backend.answer(entry) ?? deploy.answer(entry) ?? operations.answer(entry) ?? network.answer(entry) ?? customDomain.answer(entry) ?? messages.answer(entry));
    if (!answer) {
      response.writeHead(404, { ...cors, "content-type": "application/json" });
      response.end(JSON.stringify({ error: "not_found" }));
      return;
    }
    answerWith(response, cors, answer);
  }

  // The page reaches the service as http://localhost:<port>; "localhost" may resolve to either
  // loopback address, so both listen on the same port.
  const servers = [];
  const listen = (server, host, wanted) =>
    new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(wanted, host, () => resolve(server.address().port));
    });
  const first = createServer((q, s) => handle(q, s).catch(() => s.destroy()));
  const actualPort = await listen(first, "127.0.0.1", port);
  servers.push(first);
  const second = createServer((q, s) => handle(q, s).catch(() => s.destroy()));
  try {
    await listen(second, "::1", actualPort);
    servers.push(second);
  } catch {
    // No IPv6 loopback here: the IPv4 listener serves every request.
  }

  const service = {
    url: `http://localhost:${actualPort}`,
    port: actualPort,
    requests,
    // The per-product backends and the spec decisions (backend.mjs).
    backend: backend.api,
    state,
    // Publishing: slug check, uploads and verifications (deploy.mjs).
    deploy: deploy.api,
    // Product data the export sends (dataExport.mjs).
    dataExport: dataExport.api,
    // The admin link, the checkup, payments and function secrets (operations.mjs).
    operations: operations.api,
    // Product health: metrics with production errors, health, self-heal notices (observe.mjs).
    observe: observe.api,
    // The founder network: profiles, experts, connections, directory (network.mjs).
    network: network.api,
    // Custom domains and their status progression (customDomain.mjs).
    customDomain: customDomain.api,
    // Notes from the phone (messages.mjs).
    messages: messages.api,
    route(method, path, answer) {
      routes.set(`${method} ${path}`, answer);
    },
    // The next requests of one endpoint get these replies, one each, in order.
    queue(method, path, ...replies) {
      return enqueue(method, path, replies);
    },
    // Every later request of one endpoint is held: "silent", "drip", or null to answer again.
    stall(method, path, mode, timing = {}) {
      const key = `${method} ${path}`;
      if (mode === null) stalls.delete(key);
      else stalls.set(key, { mode, ...timing });
      return [...stalls.keys()];
    },
    setConfig(next) {
      state.config = { ...next };
      return state.config;
    },
    setToken(next) {
      state.token = next;
      return state.token;
    },
    reset() {
      requests.length = 0;
      routes.clear();
      stalls.clear();
      backend.api.reset();
      queues.clear();
      Object.assign(state, initialState());
      for (const response of hanging) response.socket?.destroy();
      deploy.api.reset();
      dataExport.api.reset();
      operations.api.reset();
      observe.api.reset();
      network.api.reset();
      customDomain.api.reset();
      messages.api.reset();
      return true;
    },
    // Requests to the service's API (preflights left out), optionally of one method and path.
    calls(method, path) {
      return requests.filter((r) => !r.preflight && (!method || r.method === method) && (!path || r.path === path));
    },
    // Resolves with the first recorded request (past or future) that matches.
    waitFor(predicate, timeout = 10000) {
      const seen = requests.find(predicate);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const waiter = { predicate, resolve };
        waiters.add(waiter);
        setTimeout(() => {
          if (waiters.delete(waiter)) reject(new Error("fake service: no matching request in time"));
        }, timeout).unref();
      });
    },
    close() {
      for (const response of hanging) response.socket?.destroy();
      return Promise.all(
        servers.map(
          (server) =>
            new Promise((resolve) => {
              server.close(resolve);
              server.closeAllConnections();
            }),
        ),
      );
    },
  };
  return service;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const service = await startFakeService({ port: Number(process.argv[2] ?? 0) });
  console.log(service.url);
}

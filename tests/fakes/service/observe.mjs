// The stand-in service's product health: the health probe, the metrics with the production
// errors a published product logged (aggregated per flow and message, as the service does), and
// the self-heal notice. A product the test has said nothing about falls through to the backend
// endpoints (metrics of a provisioned backend without error data).
//
//   service.observe.set(clientId, { users, newUsers7d, revenue, tables, errors })   the metrics
//   service.observe.logError(clientId, { flow, message })    one production error (counts add up)
//   service.observe.health(clientId, { deployed, health })   what the health probe answers
//   service.observe.notices                                  every self-heal notice: { flow, ok }
//   service.observe.fail(path, reply)                        the next answer of GET /api/backend/<path>
//       ("metrics" or "health") is this reply instead: { status, json }, { delay }, { hang: true }
//       or { drop: true } (answered by the server's queue, so it works like every queued reply)
//
// Over HTTP (a service in its own process): GET /__control/observe, POST /__control/observe with
// { set: { clientId, metrics }, logError: { clientId, flow, message }, health: { clientId, ... } }.

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createObserveEndpoints({ enqueue }) {
  const products = new Map();
  const healthOf = new Map();
  const product = (clientId) => {
    if (!products.has(clientId)) products.set(clientId, { users: 0, newUsers7d: 0, tables: [], errors: [] });
    return products.get(clientId);
  };

  const api = {
    notices: [],
    set(clientId, metrics) {
      products.set(clientId, { users: 0, newUsers7d: 0, tables: [], errors: [], ...metrics });
    },
    logError(clientId, { flow = "", message }) {
      const metrics = product(clientId);
      if (!Array.isArray(metrics.errors)) metrics.errors = [];
      const lastAt = new Date().toISOString();
      const seen = metrics.errors.find((error) => error.flow === flow && error.message === message);
      if (seen) {
        seen.count += 1;
        seen.lastAt = lastAt;
      } else metrics.errors.push({ flow, message, count: 1, lastAt });
    },
    health(clientId, answer) {
      healthOf.set(clientId, answer);
    },
    fail(path, reply) {
      enqueue("GET", `/api/backend/${path}`, [reply]);
    },
    metrics: (clientId) => products.get(clientId) ?? null,
    reset() {
      products.clear();
      healthOf.clear();
      api.notices = [];
    },
  };

  const clientIdOf = (entry) => new URLSearchParams(entry.query ?? "").get("clientId");

  const handlers = {
    "GET /api/backend/metrics": (entry) => {
      const metrics = products.get(clientIdOf(entry));
      return metrics ? { json: metrics } : undefined;
    },
    "GET /api/backend/health": (entry) => {
      const id = clientIdOf(entry);
      if (healthOf.has(id)) return { json: healthOf.get(id) };
      return products.has(id) ? { json: { deployed: false, health: "unknown" } } : { status: 404, json: { error: "no_backend" } };
    },
    "POST /api/self-heal/notify": (entry) => {
      const body = parseJson(entry.body);
      if (!body || typeof body.flow !== "string" || typeof body.ok !== "boolean") return { status: 400, json: { error: "bad_request" } };
      api.notices.push({ flow: body.flow, ok: body.ok });
      return { json: { ok: true } };
    },
  };

  function answer(entry) {
    return handlers[`${entry.method} ${entry.path}`]?.(entry);
  }

  function control(method, path, body) {
    if (path !== "/__control/observe") return undefined;
    if (method === "POST") {
      const sent = parseJson(body || "{}") ?? {};
      if (sent.set) api.set(sent.set.clientId, sent.set.metrics ?? {});
      if (sent.logError) api.logError(sent.logError.clientId, sent.logError);
      if (sent.health) api.health(sent.health.clientId, sent.health);
    }
    return { products: Object.fromEntries(products), notices: api.notices };
  }

  return { api, answer, control };
}

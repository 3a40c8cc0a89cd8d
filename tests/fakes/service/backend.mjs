// The stand-in service's per-product backends and spec decisions: what a build run provisions,
// migrates, deploys, keeps alive, exports and deletes, and the decisions a phone would approve.
// It keeps what it was sent so that a test can read it back (the SQL of every migration, the
// functions deployed, each heartbeat), and it answers as the client expects: a provisioning
// request is answered 202 until the backend is ready.
//
//   service.backend.provisionPolls = 2        202 replies before a new backend turns active
//   service.backend.get(clientId)             { url, anonKey, active, sql: [...], functions, heartbeats, deleted }
//   service.backend.setDeleteStatus(id, 503)  the status the next deletions of that id answer (null: succeed)
//   service.backend.decision(id)              { clientId, kind, idea, spec, status }
//   service.backend.setDecisionStatus(id, s)  what the phone decided
//
// Over HTTP (a service in its own process): GET /__control/backend, POST /__control/backend with
// { provisionPolls }, POST /__control/backend/decision with { id, status }, POST
// /__control/backend/delete-status with { clientId, status }.

const decisionStatuses = new Set(["pending", "approved", "rejected", "cancelled"]);

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function tablesIn(sql) {
  const names = [];
  for (const match of sql.matchAll(/create\s+table\s+(?:if\s+not\s+exists\s+)?(?:public\.)?"?([a-z_][a-z0-9_]*)"?/gi)) {
    if (!names.includes(match[1])) names.push(match[1]);
  }
  return names;
}

function secretsIn(code) {
  const names = new Set();
  for (const match of code.matchAll(/Deno\.env\.get\(\s*(['"`])([A-Z][A-Z0-9_]{1,62})\1\s*\)/g)) {
    if (!/^(SUPABASE_|SB_|DENO_)/.test(match[2])) names.add(match[2]);
  }
  return [...names].sort();
}

export function createBackendEndpoints() {
  const backends = new Map();
  const decisions = new Map();
  const deleteStatus = new Map();
  let serial = 0;

  const api = {
    provisionPolls: 2,
    get: (clientId) => backends.get(clientId) ?? null,
    all: () => [...backends.entries()].map(([clientId, backend]) => ({ clientId, ...backend })),
    setDeleteStatus(clientId, status) {
      if (status === null) deleteStatus.delete(clientId);
      else deleteStatus.set(clientId, status);
    },
    decision: (id) => decisions.get(id) ?? null,
    decisions: () => [...decisions.entries()].map(([id, decision]) => ({ id, ...decision })),
    setDecisionStatus(id, status) {
      const decision = decisions.get(id);
      if (decision && decisionStatuses.has(status)) decision.status = status;
      return decision ?? null;
    },
    reset() {
      backends.clear();
      decisions.clear();
      deleteStatus.clear();
      api.provisionPolls = 2;
    },
  };

  const clientIdOf = (entry) => {
    if (entry.method === "GET") return new URLSearchParams(entry.query ?? "").get("clientId");
    return parseJson(entry.body)?.clientId;
  };

  const handlers = {
    "POST /api/backend/provision": (entry) => {
      const body = parseJson(entry.body);
      if (!body || typeof body.clientId !== "string" || typeof body.auth?.anonymous !== "boolean")
        return { status: 400, json: { error: "bad_request" } };
      let backend = backends.get(body.clientId);
      if (!backend || backend.deleted) {
        serial += 1;
        backend = {
          url: `https://fake${serial}.supabase.test`,
          anonKey: `anon-key-${serial}`,
          active: false,
          pollsLeft: api.provisionPolls,
          announced: false,
          anonymous: body.auth.anonymous,
          productName: body.productName,
          sql: [],
          functions: [],
          heartbeats: 0,
          deleted: false,
        };
        backends.set(body.clientId, backend);
      }
      if (!backend.active && backend.pollsLeft > 0) {
        backend.pollsLeft -= 1;
        return { status: 202, json: { status: "provisioning" } };
      }
      backend.active = true;
      const created = !backend.announced;
      backend.announced = true;
      return { json: { status: "active", url: backend.url, anonKey: backend.anonKey, created } };
    },
    "POST /api/backend/migrate": (entry) => {
      const body = parseJson(entry.body);
      const backend = backends.get(body?.clientId);
      if (!backend || !backend.active || backend.deleted) return { status: 404, json: { error: "backend_missing" } };
      if (typeof body.sql !== "string" || body.sql === "") return { status: 400, json: { error: "bad_request" } };
      backend.sql.push(body.sql);
      return { json: { ok: true } };
    },
    "POST /api/backend/deploy-functions": (entry) => {
      const body = parseJson(entry.body);
      const backend = backends.get(body?.clientId);
      if (!backend || !backend.active) return { status: 409, json: { error: "backend_not_ready" } };
      const functions = Array.isArray(body.functions) ? body.functions : [];
      backend.functions = functions;
      return {
        json: {
          deployed: functions.map((fn) => fn.slug),
          failed: [],
          requiredSecrets: secretsIn(functions.map((fn) => fn.code ?? "").join("\n")),
        },
      };
    },
    "POST /api/backend/heartbeat": (entry) => {
      const backend = backends.get(clientIdOf(entry));
      if (!backend || backend.deleted) return { status: 404, json: { error: "no_backend" } };
      backend.heartbeats += 1;
      return { json: { ok: true } };
    },
    "POST /api/backend/export": (entry) => {
      const backend = backends.get(clientIdOf(entry));
      if (!backend || !backend.active || backend.deleted) return { json: { reason: "no-backend" } };
      const tables = Object.fromEntries(backend.sql.flatMap(tablesIn).map((name) => [name, []]));
      return { headers: { "content-type": "application/octet-stream" }, body: JSON.stringify({ tables }) };
    },
    "GET /api/backend/delete": (entry) => {
      const backend = backends.get(clientIdOf(entry));
      return { json: { backend: Boolean(backend && !backend.deleted), deployed: false } };
    },
    "POST /api/backend/delete": (entry) => {
      const clientId = clientIdOf(entry);
      const status = deleteStatus.get(clientId);
      if (status) return { status, json: { error: "delete_failed" } };
      const backend = backends.get(clientId);
      if (backend) backend.deleted = true;
      return { json: { ok: true } };
    },
    "GET /api/backend/schema-status": (entry) => {
      const backend = backends.get(clientIdOf(entry));
      if (!backend || !backend.active || backend.deleted) return { status: 404, json: { error: "no_backend" } };
      return { json: { managedUrl: backend.url, anonKey: backend.anonKey, tables: backend.sql.flatMap(tablesIn) } };
    },
    "GET /api/backend/metrics": (entry) => {
      const backend = backends.get(clientIdOf(entry));
      if (!backend) return { status: 404, json: { error: "no_backend" } };
      return { json: { requests24h: backend.heartbeats, errors: [] } };
    },
    "POST /api/decisions": (entry) => {
      const body = parseJson(entry.body);
      if (!body || typeof body.clientId !== "string" || body.kind !== "spec_approval")
        return { status: 400, json: { error: "bad_request" } };
      decisions.set(body.clientId, { clientId: body.clientId, kind: body.kind, idea: body.idea, spec: body.spec, status: "pending" });
      return { status: 201, json: { ok: true } };
    },
  };

  function answer(entry) {
    const handler = handlers[`${entry.method} ${entry.path}`];
    if (handler) return handler(entry);
    const decisionPath = /^\/api\/decisions\/([^/]+)$/.exec(entry.path);
    if (!decisionPath) return undefined;
    const id = decodeURIComponent(decisionPath[1]);
    const decision = decisions.get(id);
    if (!decision) return { status: 404, json: { error: "not_found" } };
    if (entry.method === "GET") return { json: { status: decision.status } };
    if (entry.method === "PATCH") {
      const status = parseJson(entry.body)?.status;
      if (!decisionStatuses.has(status)) return { status: 400, json: { error: "bad_status" } };
      decision.status = status;
      return { json: { ok: true } };
    }
    return undefined;
  }

  function control(method, path, body) {
    const sent = parseJson(body || "{}") ?? {};
    if (path === "/__control/backend") {
      if (method === "POST" && Number.isInteger(sent.provisionPolls)) api.provisionPolls = sent.provisionPolls;
      return { provisionPolls: api.provisionPolls, backends: api.all(), decisions: api.decisions() };
    }
    if (path === "/__control/backend/decision") return api.setDecisionStatus(sent.id, sent.status);
    if (path === "/__control/backend/delete-status") {
      api.setDeleteStatus(sent.clientId, sent.status ?? null);
      return true;
    }
    return undefined;
  }

  return { api, answer, control };
}

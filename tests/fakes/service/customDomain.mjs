// The stand-in service's custom domains: connecting a domain answers its DNS records, and every
// status read after that takes the next word of a scripted progression (the last one stays).
//
//   service.customDomain.script(clientId, ["pending_validation", "active"])   the status words the
//                                   reads after a connect answer (default: pending, then active)
//   service.customDomain.reads(clientId)   how often the status was read
//   service.customDomain.connected(clientId)   the domain connected, or null
//
// A domain another product holds is refused with 409 domain-taken. Over HTTP (a service in its
// own process): POST /__control/custom-domain with { clientId, statuses }.

const defaultProgression = ["pending_validation", "active"];

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createCustomDomainEndpoints({ cnameTarget = "cname.hosting.test" } = {}) {
  const domains = new Map();
  const scripts = new Map();

  const reply = (entry) => ({
    domain: entry.domain,
    status: entry.status,
    cnameTarget,
    validationRecords: [{ type: "TXT", name: `_validation.${entry.domain}`, value: `verify-${entry.serial}` }],
  });

  const api = {
    script(clientId, statuses) {
      scripts.set(clientId, [...statuses]);
    },
    reads: (clientId) => domains.get(clientId)?.reads ?? 0,
    connected: (clientId) => domains.get(clientId)?.domain ?? null,
    reset() {
      domains.clear();
      scripts.clear();
    },
  };

  const handlers = {
    "POST /api/backend/custom-domain": (request) => {
      const body = parseJson(request.body);
      if (typeof body?.clientId !== "string" || typeof body.domain !== "string" || body.domain === "") return { status: 400, json: { error: "bad_request" } };
      for (const [clientId, entry] of domains)
        if (clientId !== body.clientId && entry.domain === body.domain) return { status: 409, json: { error: "domain taken", code: "domain_taken" } };
      const entry = { domain: body.domain, status: "pending_validation", serial: domains.size + 1, reads: 0, progression: [...(scripts.get(body.clientId) ?? defaultProgression)] };
      domains.set(body.clientId, entry);
      return { json: reply(entry) };
    },
    "GET /api/backend/custom-domain": (request) => {
      const clientId = new URLSearchParams(request.query ?? "").get("clientId");
      if (!clientId) return { status: 400, json: { error: "bad_request" } };
      const entry = domains.get(clientId);
      if (!entry) return { status: 404, json: { error: "not_found" } };
      entry.reads += 1;
      if (entry.progression.length > 0) entry.status = entry.progression.length > 1 ? entry.progression.shift() : entry.progression[0];
      return { json: reply(entry) };
    },
  };

  const answer = (request) => handlers[`${request.method} ${request.path}`]?.(request);

  function control(method, path, body) {
    if (path !== "/__control/custom-domain" || method !== "POST") return undefined;
    const sent = parseJson(body || "{}") ?? {};
    api.script(sent.clientId, sent.statuses ?? defaultProgression);
    return true;
  }

  return { api, answer, control };
}

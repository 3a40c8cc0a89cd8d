// The stand-in service's founder network: investor shares (the snapshot kept as sent), public profiles (kept per product and listed in the
// directory), the vetted expert pool and the founders' connection requests.
//
//   service.network.grants                the shares made: { id, slug, investor_email, scope, expires_at,
//                                         revoked_at, view_count, markdown, title, code, lang }
//   service.network.profiles              Map(projectClientId -> { slug, pitch, summary, gates, lang })
//   service.network.directory.push({...}) further directory entries besides the published profiles
//   service.network.experts.push({...})   experts: { id, display_name, headline, domains, vetted_note, bio }
//   service.network.connections           Map(projectClientId -> Map(talentId -> { status, contact_email }))
//   service.network.approveNext = true    the next connection request is approved at once
//   service.network.connectFailure = { status, json }   the next connection request fails so
//
// Over HTTP (a service in its own process): GET /__control/network, POST /__control/network with
// { experts, directory, approveNext }.

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createNetworkEndpoints() {
  const api = {
    grants: [],
    profiles: new Map(),
    directory: [],
    experts: [],
    connections: new Map(),
    approveNext: false,
    connectFailure: null,
    reset() {
      api.grants.length = 0;
      api.profiles.clear();
      api.directory.length = 0;
      api.experts.length = 0;
      api.connections.clear();
      api.approveNext = false;
      api.connectFailure = null;
    },
  };
  let serial = 0;

  // Public pages hang off the address the page called the service by.
  const pageUrl = (entry, route) => `http://${entry.headers.host ?? "localhost"}/${route}`;
  const countGates = (gates) => Object.values(gates ?? {}).filter((value) => value === true).length;

  function profile(entry, params) {
    if (entry.method === "POST") {
      const sent = parseJson(entry.body);
      if (!sent || typeof sent.projectClientId !== "string" || typeof sent.pitch !== "string") return { status: 400, json: { error: "bad_request" } };
      const known = api.profiles.get(sent.projectClientId);
      serial += 1;
      const slug = known?.slug ?? `founder-${serial}`;
      const stored = { slug, pitch: sent.pitch, summary: sent.summary ?? "", gates: sent.gates ?? {}, lang: sent.lang };
      api.profiles.set(sent.projectClientId, stored);
      return { json: { url: pageUrl(entry, `p/${slug}`), slug } };
    }
    if (entry.method === "GET") {
      const stored = api.profiles.get(params.get("projectClientId") ?? "");
      if (!stored) return { status: 404, json: { error: "not_found" } };
      return { json: { pitch: stored.pitch, summary: stored.summary, slug: stored.slug, url: pageUrl(entry, `p/${stored.slug}`) } };
    }
    if (entry.method === "DELETE") {
      const slug = params.get("slug");
      const owner = [...api.profiles.entries()].find(([, stored]) => stored.slug === slug);
      if (!owner) return { status: 404, json: { error: "not_found" } };
      api.profiles.delete(owner[0]);
      return { status: 204 };
    }
    return null;
  }

  function grants(entry, params) {
    if (entry.method === "GET") {
      const listed = api.grants.map(({ id, slug, investor_email, scope, expires_at, revoked_at, view_count }) => ({ id, slug, investor_email, scope, expires_at, revoked_at, view_count }));
      return { json: { grants: listed } };
    }
    if (entry.method === "POST") {
      const sent = parseJson(entry.body);
      if (!sent || typeof sent.markdown !== "string" || sent.markdown === "") return { status: 400, json: { error: "bad_request" } };
      serial += 1;
      const slug = `share-${serial}`;
      const days = typeof sent.ttlDays === "number" ? sent.ttlDays : null;
      api.grants.push({
        id: `g${serial}`,
        slug,
        investor_email: sent.investorEmail ?? null,
        scope: sent.scope ?? "dd",
        expires_at: days === null ? null : new Date(Date.now() + days * 86_400_000).toISOString(),
        revoked_at: null,
        view_count: 0,
        markdown: sent.markdown,
        title: sent.title,
        code: sent.code ?? null,
        lang: sent.lang,
      });
      return { json: { url: pageUrl(entry, `i/${slug}`), slug, emailed: typeof sent.investorEmail === "string" } };
    }
    if (entry.method === "DELETE") {
      const grant = api.grants.find((candidate) => candidate.slug === params.get("slug"));
      if (!grant) return { status: 404, json: { error: "not_found" } };
      grant.revoked_at = new Date().toISOString();
      return { status: 204 };
    }
    return null;
  }

  function connect(entry, params) {
    if (entry.method === "GET") {
      const held = api.connections.get(params.get("projectClientId") ?? "") ?? new Map();
      const connections = [...held.entries()].map(([talentId, value]) => ({
        talent_id: talentId,
        status: value.status,
        display_name: api.experts.find((expert) => expert.id === talentId)?.display_name ?? "",
        contact_email: value.status === "approved" ? value.contact_email : null,
      }));
      return { json: { connections } };
    }
    if (entry.method !== "POST") return null;
    if (api.connectFailure) {
      const failure = api.connectFailure;
      api.connectFailure = null;
      return failure;
    }
    const sent = parseJson(entry.body);
    const expert = api.experts.find((candidate) => candidate.id === sent?.talentId);
    if (!expert || typeof sent.projectClientId !== "string") return { status: 400, json: { error: "bad_request" } };
    if (!api.connections.has(sent.projectClientId)) api.connections.set(sent.projectClientId, new Map());
    const status = api.approveNext ? "approved" : "pending";
    api.approveNext = false;
    api.connections.get(sent.projectClientId).set(expert.id, { status, contact_email: expert.contact_email ?? `${expert.id}@experts.test` });
    return { json: { status } };
  }

  function directory() {
    const published = [...api.profiles.values()].map((stored) => ({
      slug: stored.slug,
      pitch: stored.pitch,
      summary: stored.summary,
      ready: stored.gates.test === true && stored.gates.review === true,
      live: stored.gates.live === true,
      gates_passed: countGates(stored.gates),
      gates_total: 6,
      view_count: 0,
    }));
    return [...published, ...api.directory];
  }

  return {
    api,
    answer(entry) {
      const params = new URLSearchParams(entry.query);
      const key = `${entry.method} ${entry.path}`;
      if (entry.path === "/api/investor/grants") return grants(entry, params);
      if (entry.path === "/api/profile") return profile(entry, params);
      if (entry.path === "/api/talent/connect") return connect(entry, params);
      if (key === "GET /api/talent/browse") {
        const domain = params.get("domain");
        return { json: { items: api.experts.filter((expert) => !domain || expert.domains?.includes(domain)) } };
      }
      if (key === "GET /api/talent/match") {
        const domain = params.get("domain");
        if (!params.get("projectClientId")) return { status: 400, json: { error: "bad_request" } };
        return { json: { matches: api.experts.filter((expert) => expert.domains?.includes(domain)) } };
      }
      if (key === "GET /api/discover") {
        const limit = Number(params.get("limit") ?? 200);
        return { json: { items: directory().slice(0, Number.isFinite(limit) ? limit : 200) } };
      }
      return null;
    },
    control(method, body) {
      if (method === "POST") {
        const sent = parseJson(body) ?? {};
        if (Array.isArray(sent.experts)) api.experts.push(...sent.experts);
        if (Array.isArray(sent.directory)) api.directory.push(...sent.directory);
        if (typeof sent.approveNext === "boolean") api.approveNext = sent.approveNext;
      }
      return { profiles: Object.fromEntries(api.profiles), experts: api.experts, directory: api.directory };
    },
  };
}

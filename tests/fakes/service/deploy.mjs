// The stand-in service's publishing: the slug check, the upload (decoded and kept, so a test can
// compare what was published with the product's dist folder) and the late verification, with
// warnings and delays a test scripts.
//
//   service.deploy.site(clientId)           { slug, url, files: Map(path -> Buffer), publishes }
//   service.deploy.taken.add("shop")        a slug the check calls taken
//   service.deploy.warnings = ["..."]       what the next uploads answer with
//   service.deploy.verifications.push({ delayMs, warnings })   answers of the next verifications,
//                                           in order (afterwards: at once, no warning)
//   service.deploy.failNext = { status, error }   the next upload's failure
//
// Over HTTP (a service in its own process): GET /__control/deploy, POST /__control/deploy with
// { warnings, verifications, taken, failNext }.

const reserved = new Set(["www", "api", "app", "admin", "nirab", "test", "dev", "demo"]);
const dnsLabel = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/;

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function validSlug(slug) {
  return typeof slug === "string" && slug.length >= 3 && slug.length <= 63 && dnsLabel.test(slug) && !slug.includes("--") && !reserved.has(slug);
}

function safePath(path) {
  return typeof path === "string" && path !== "" && !path.startsWith("/") && !path.split("/").some((part) => part === "" || part === "." || part === "..");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function createDeployEndpoints({ domain = "nirab.test" } = {}) {
  const sites = new Map();
  let serial = 0;

  const api = {
    domain,
    taken: new Set(),
    warnings: [],
    verifications: [],
    failNext: null,
    site: (clientId) => sites.get(clientId) ?? null,
    all: () =>
      [...sites.entries()].map(([clientId, site]) => ({
        clientId,
        slug: site.slug,
        url: site.url,
        publishes: site.publishes,
        files: Object.fromEntries([...site.files].map(([path, bytes]) => [path, bytes.toString("base64")])),
      })),
    reset() {
      sites.clear();
      api.taken.clear();
      api.warnings = [];
      api.verifications = [];
      api.failNext = null;
    },
  };

  const handlers = {
    "GET /api/deploy/check": (entry) => {
      const query = new URLSearchParams(entry.query ?? "");
      const slug = query.get("slug");
      const clientId = query.get("clientId");
      if (!validSlug(slug)) return { json: { available: false, reason: "invalid" } };
      const owner = [...sites.entries()].find(([, site]) => site.slug === slug)?.[0];
      if (api.taken.has(slug) || (owner && owner !== clientId)) return { json: { available: false, reason: "taken" } };
      return { json: { available: true } };
    },
    "POST /api/deploy": (entry) => {
      if (api.failNext) {
        const { status, error } = api.failNext;
        api.failNext = null;
        return { status, json: { error } };
      }
      const body = parseJson(entry.body);
      if (!body || typeof body.clientId !== "string" || !Array.isArray(body.files)) return { status: 400, json: { error: "bad request" } };
      if (body.files.length === 0) return { status: 400, json: { error: "files empty" } };
      if (body.files.length > 2000) return { status: 400, json: { error: "too many files" } };
      const files = new Map();
      for (const file of body.files) {
        if (!safePath(file?.path) || typeof file.contentBase64 !== "string") return { status: 400, json: { error: "file path invalid" } };
        files.set(file.path, Buffer.from(file.contentBase64, "base64"));
      }
      if (!files.has("index.html")) return { status: 400, json: { error: "index.html required" } };
      let site = sites.get(body.clientId);
      if (!site) {
        let slug = body.slug;
        if (slug !== null && slug !== undefined) {
          if (!validSlug(slug) || api.taken.has(slug)) return { status: 400, json: { error: "slug not available" } };
        } else {
          serial += 1;
          slug = `site-${serial}`;
        }
        site = { slug, url: `https://${slug}.${api.domain}`, files, publishes: 0, anonymous: false };
        sites.set(body.clientId, site);
      }
      site.files = files;
      site.publishes += 1;
      site.anonymous = body.anonymous === true;
      site.idea = body.idea;
      return { json: { url: site.url, warnings: api.warnings } };
    },
    "POST /api/deploy/verify": async () => {
      const next = api.verifications.shift() ?? { delayMs: 0, warnings: [] };
      if (next.delayMs) await sleep(next.delayMs);
      return { json: { warnings: next.warnings ?? [] } };
    },
  };

  function answer(entry) {
    return handlers[`${entry.method} ${entry.path}`]?.(entry);
  }

  function control(method, path, body) {
    if (path !== "/__control/deploy") return undefined;
    if (method === "POST") {
      const sent = parseJson(body || "{}") ?? {};
      if (Array.isArray(sent.warnings)) api.warnings = sent.warnings;
      if (Array.isArray(sent.verifications)) api.verifications.push(...sent.verifications);
      if (Array.isArray(sent.taken)) for (const slug of sent.taken) api.taken.add(slug);
      if (sent.failNext) api.failNext = sent.failNext;
    }
    return { sites: api.all(), warnings: api.warnings, verifications: api.verifications };
  }

  return { api, answer, control };
}

// The stand-in service's product operations that the Status tab and the Grow panels call: the
// one-time admin link, the checkup and its repair, the payments configuration and the edge
// functions' secrets. It keeps what it was sent so that a test can read it back; errors, slow
// answers and no answer at all are the server's `queue`.
//
//   service.operations.setCheckup(clientId, { before, after })   the checkup's reply, and the one a
//                                   repair leaves (default: every aspect ok, nothing to repair)
//   service.operations.checkups(clientId)   { checks, repairs }  how often each was asked
//   service.operations.adminLinks           every admin link handed out: { clientId, target, port, link }
//   service.operations.payments(clientId)   the last payments configuration saved, or null
//   service.operations.secrets(clientId)    { NAME: value } of the secrets saved
//
// Over HTTP (a service in its own process): GET /__control/operations, POST
// /__control/operations/checkup with { clientId, before, after }.

const everythingFine = {
  verdict: "ok",
  fixable: false,
  repairFailed: false,
  findings: ["published", "live_health", "backend_ready", "signup_confirm", "email_setup", "email_quota", "link_address", "stranded_users"].map(
    (code) => ({ code, level: "ok" }),
  ),
};

const currencies = new Set(["usd", "eur", "try"]);
const intervals = new Set(["month", "year"]);
const secretName = /^[A-Z][A-Z0-9_]{1,62}$/;

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createOperationEndpoints() {
  const checkups = new Map();
  const payments = new Map();
  const secrets = new Map();
  const adminLinks = [];

  const checkupOf = (clientId) => {
    if (!checkups.has(clientId)) checkups.set(clientId, { before: everythingFine, after: everythingFine, repaired: false, checks: 0, repairs: 0 });
    return checkups.get(clientId);
  };
  const stamped = (result) => ({ ...result, checkedAt: new Date().toISOString() });

  const api = {
    setCheckup(clientId, { before = everythingFine, after = everythingFine } = {}) {
      checkups.set(clientId, { before, after, repaired: false, checks: 0, repairs: 0 });
    },
    checkups(clientId) {
      const entry = checkups.get(clientId);
      return { checks: entry?.checks ?? 0, repairs: entry?.repairs ?? 0 };
    },
    adminLinks,
    payments: (clientId) => payments.get(clientId) ?? null,
    secrets: (clientId) => ({ ...(secrets.get(clientId) ?? {}) }),
    reset() {
      checkups.clear();
      payments.clear();
      secrets.clear();
      adminLinks.length = 0;
    },
  };

  const handlers = {
    "GET /api/backend/checkup": (entry) => {
      const clientId = new URLSearchParams(entry.query ?? "").get("clientId");
      if (!clientId) return { status: 400, json: { error: "bad_request" } };
      const checkup = checkupOf(clientId);
      checkup.checks += 1;
      return { json: stamped(checkup.repaired ? checkup.after : checkup.before) };
    },
    "POST /api/backend/checkup": (entry) => {
      const clientId = parseJson(entry.body)?.clientId;
      if (typeof clientId !== "string") return { status: 400, json: { error: "bad_request" } };
      const checkup = checkupOf(clientId);
      checkup.repairs += 1;
      checkup.repaired = true;
      return { json: stamped(checkup.after) };
    },
    "POST /api/backend/admin-link": (entry) => {
      const body = parseJson(entry.body);
      if (typeof body?.clientId !== "string" || (body.target !== "preview" && body.target !== "live"))
        return { status: 400, json: { error: "bad_request" } };
      if (body.target === "preview" && !Number.isInteger(body.port)) return { status: 400, json: { error: "bad_port" } };
      const serial = adminLinks.length + 1;
      const link =
        body.target === "preview"
          ? `http://localhost:${body.port}/admin/enter?otp=otp-${serial}`
          : `https://admin.fake.test/${encodeURIComponent(body.clientId)}/enter?otp=otp-${serial}`;
      adminLinks.push({ clientId: body.clientId, target: body.target, port: body.port ?? null, link });
      return { json: { link } };
    },
    "POST /api/backend/payments-config": (entry) => {
      const body = parseJson(entry.body);
      if (typeof body?.clientId !== "string") return { status: 400, json: { error: "bad_request" } };
      const { clientId, stripeSecret, stripeWebhookSecret, amountCents, currency, interval } = body;
      if (typeof stripeSecret !== "string" || !/^sk_(test|live)_\w+$/.test(stripeSecret)) return { status: 400, json: { error: "invalid key", code: "stripe_key_invalid" } };
      if (typeof stripeWebhookSecret !== "string" || !stripeWebhookSecret.startsWith("whsec_")) return { status: 400, json: { error: "bad_webhook_secret" } };
      if (!Number.isInteger(amountCents) || amountCents < 50 || !currencies.has(currency) || !intervals.has(interval))
        return { status: 400, json: { error: "bad_price" } };
      payments.set(clientId, { stripeSecret, stripeWebhookSecret, amountCents, currency, interval });
      return { json: { ok: true, priceId: `price_${payments.size}` } };
    },
    "POST /api/backend/function-secrets": (entry) => {
      const body = parseJson(entry.body);
      if (typeof body?.clientId !== "string" || typeof body.secretName !== "string" || !secretName.test(body.secretName) || typeof body.secretValue !== "string" || body.secretValue === "")
        return { status: 400, json: { error: "bad_request" } };
      const saved = secrets.get(body.clientId) ?? {};
      saved[body.secretName] = body.secretValue;
      secrets.set(body.clientId, saved);
      return { json: { ok: true } };
    },
  };

  const answer = (entry) => handlers[`${entry.method} ${entry.path}`]?.(entry);

  function control(method, path, body) {
    const sent = parseJson(body || "{}") ?? {};
    if (path === "/__control/operations/checkup" && method === "POST") {
      api.setCheckup(sent.clientId, sent);
      return true;
    }
    if (path === "/__control/operations")
      return {
        adminLinks,
        payments: Object.fromEntries(payments),
        secrets: Object.fromEntries(secrets),
        checkups: Object.fromEntries([...checkups].map(([id, entry]) => [id, { checks: entry.checks, repairs: entry.repairs }])),
      };
    return undefined;
  }

  return { api, answer, control };
}

// The interface's client for the service's per-product backend operations: provisioning,
// migrations, edge functions and their secrets, the keep-alive heartbeat, data export, deletion,
// payments configuration, the custom domain, metrics, health, the checkup, the admin link and the
// self-heal notice. Each product is named by its client id (the ProjectRecord id). Every thrown
// error's message is a code of the error table or the service's own text with its status, which
// the callers turn into the founder's language. Every call goes through the one service call with
// its time limit, so a silent service ends each of them (a drain, a check, a save) in time.

import { useAuthStore } from "../account/authStore";
import { serviceCall, type ServiceCall } from "../account/serviceCall";
import { invoke } from "../shell/bridge";
import { readTextFile, toBase64 } from "../shell/services";
import { collectEdgeFunctions, requiredSecretsOf } from "./edgeFunctions";

export const serviceErrorCodes = { stripeKeyInvalid: "stripe_key_invalid", notDeployed: "not_deployed" } as const;

export const provisionTimeoutMs = 600_000;
export const provisionPollMs = 6_000;
export const provisionMaxNetworkFailures = 6;
export const heartbeatRetryMs = 2_000;
export const exportTimeoutMs = 180_000;
export const schemaStatusTries = 3;
export const schemaStatusRetryMs = 1_500;
// Calls that make the service do real work on the product's backend get longer than the service
// call's usual limit; every call still has one.
export const migrateTimeoutMs = 120_000;
export const functionsDeployTimeoutMs = 180_000;
export const checkupTimeoutMs = 60_000;

// Time as the polling calls see it; tests hand in a clock that does not really wait.
export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

function token(): string | null {
  const value = useAuthStore.getState().nirabToken;
  return typeof value === "string" && value !== "" ? value : null;
}

export function serviceJsonHeaders(): Record<string, string> {
  const key = token();
  if (!key) throw new Error("Nirab token yok");
  return { "x-api-key": key, "content-type": "application/json" };
}

// One call of this client: the auth store's token, or "Nirab token yok" before anything is sent.
function call(path: string, options: Omit<ServiceCall, "token" | "missingToken"> = {}): Promise<Response> {
  return serviceCall(path, { token: token(), missingToken: "Nirab token yok", ...options });
}

function postJson(path: string, body: unknown, timeoutMs?: number): Promise<Response> {
  return call(path, { method: "POST", json: body, timeoutMs });
}

// The reads that carry the JSON content type too, as these endpoints always had it.
function getWithJsonType(path: string, options: Omit<ServiceCall, "token" | "missingToken"> = {}): Promise<Response> {
  return call(path, { ...options, headers: { "content-type": "application/json" } });
}

function withClientId(path: string, clientId: string): string {
  return `${path}?clientId=${encodeURIComponent(clientId)}`;
}

async function readJson(reply: Response): Promise<Record<string, unknown>> {
  try {
    const value: unknown = await reply.json();
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function ok(reply: Response): boolean {
  return reply.status >= 200 && reply.status <= 299;
}

export type ServiceErrorMapper = (status: number, error: string, code: string) => string | null | undefined;

// A failed reply becomes a thrown error: the mapper's code when it gives one, else the service's
// own text (or the fallback) followed by the status in parentheses.
export async function throwServiceError(reply: Response, fallback: string, mapper?: ServiceErrorMapper): Promise<never> {
  const body = await readJson(reply);
  const error = typeof body.error === "string" ? body.error : "";
  const code = typeof body.code === "string" ? body.code : "";
  const mapped = mapper?.(reply.status, error, code);
  if (mapped) throw new Error(mapped);
  throw new Error(`${error || fallback} (${reply.status})`);
}

// ---- provisioning -----------------------------------------------------------------------------

export interface ProvisionedBackend {
  url: string;
  anonKey: string;
  // True only when this call made the backend (rather than finding it).
  created: boolean;
}

export const provisionTimeoutText = "Backend kurulumu zaman aşımına uğradı";
export const provisionStoppedText = "provision-stopped";

export interface ProvisionOptions {
  clock?: Clock;
  // Asked before every further request: a build that was cancelled stops polling for a backend
  // it no longer wants (the caller queues its deletion).
  isCurrent?: () => boolean;
}

// Polls until the service reports the backend active: a 202 or any other status than "active"
// is asked again every 6 s for at most 10 minutes; more than 6 network failures in a row end it.
export async function provisionBackend(
  clientId: string,
  auth: { anonymous: boolean },
  productName = "",
  options: ProvisionOptions = {},
): Promise<ProvisionedBackend> {
  const clock = options.clock ?? realClock;
  const deadline = clock.now() + provisionTimeoutMs;
  let networkFailures = 0;
  for (let first = true; ; first = false) {
    if (!first && options.isCurrent && !options.isCurrent()) throw new Error(provisionStoppedText);
    let reply: Response;
    try {
      reply = await postJson("backend/provision", {
        clientId,
        auth: { anonymous: auth.anonymous },
        productName: productName ?? "",
      });
    } catch (failure) {
      if (failure instanceof Error && failure.message === "Nirab token yok") throw failure;
      networkFailures += 1;
      if (networkFailures > provisionMaxNetworkFailures || clock.now() > deadline) throw failure;
      await clock.sleep(provisionPollMs);
      continue;
    }
    networkFailures = 0;
    if (reply.status === 202) {
      if (clock.now() > deadline) throw new Error(provisionTimeoutText);
      await clock.sleep(provisionPollMs);
      continue;
    }
    if (!ok(reply)) await throwServiceError(reply, "Backend kurulamadı");
    const body = await readJson(reply);
    if (body.status === "active") {
      const url = typeof body.url === "string" ? body.url : "";
      const anonKey = typeof body.anonKey === "string" ? body.anonKey : "";
      if (!url || !anonKey) throw new Error("Backend kimlikleri alınamadı");
      return { url, anonKey, created: body.created === true };
    }
    if (clock.now() > deadline) throw new Error(provisionTimeoutText);
    await clock.sleep(provisionPollMs);
  }
}

// ---- schema, migrations, edge functions and their secrets -------------------------------------

export interface SchemaStatus {
  managedUrl: string;
  anonKey: string;
  tables: unknown[];
}

export async function fetchSchemaStatus(clientId: string, clock: Clock = realClock): Promise<SchemaStatus | null> {
  if (!token()) return null;
  for (let attempt = 1; attempt <= schemaStatusTries; attempt++) {
    try {
      const reply = await call(withClientId("backend/schema-status", clientId));
      if ([401, 403, 404, 409].includes(reply.status)) return null;
      if (ok(reply)) {
        const body = await readJson(reply);
        if (typeof body.managedUrl === "string" && typeof body.anonKey === "string" && Array.isArray(body.tables))
          return { managedUrl: body.managedUrl, anonKey: body.anonKey, tables: body.tables };
        return null;
      }
    } catch {
      // A network failure is tried again like a server error.
    }
    if (attempt < schemaStatusTries) await clock.sleep(schemaStatusRetryMs);
  }
  return null;
}

export async function migrateBackend(clientId: string, sql: string): Promise<void> {
  const reply = await postJson("backend/migrate", { clientId, sql }, migrateTimeoutMs);
  if (ok(reply)) return;
  await throwServiceError(reply, "Şema uygulanamadı", (status) => (status === 404 ? "backend-missing" : null));
}

export type DeployResult = "ok" | "failed" | "skipped";

export interface EdgeDeploy {
  result: DeployResult;
  requiredSecrets: string[];
}

// Never throws: a missing feature or an unreachable service leaves the product without its server
// functions, which the founder learns about from the publish checks, never as a failed build.
export async function deployEdgeFunctions(clientId: string, projectDir: string): Promise<EdgeDeploy> {
  let functions;
  try {
    functions = await collectEdgeFunctions(projectDir);
  } catch {
    return { result: "skipped", requiredSecrets: [] };
  }
  const requiredSecrets = requiredSecretsOf(functions);
  if (!token() || functions.length === 0) return { result: "skipped", requiredSecrets };
  try {
    const reply = await postJson("backend/deploy-functions", { clientId, functions }, functionsDeployTimeoutMs);
    if (reply.status === 404) return { result: "skipped", requiredSecrets };
    if (!ok(reply)) {
      console.error("[nirab] edge-function deploy failed", reply.status);
      return { result: "failed", requiredSecrets };
    }
    const body = await readJson(reply);
    const failed = Array.isArray(body.failed) && body.failed.length > 0;
    return { result: failed ? "failed" : "ok", requiredSecrets };
  } catch (failure) {
    console.error("[nirab] edge-function deploy failed", failure);
    return { result: "skipped", requiredSecrets };
  }
}

export async function saveFunctionSecret(clientId: string, name: string, value: string): Promise<void> {
  const reply = await postJson("backend/function-secrets", { clientId, secretName: name, secretValue: value });
  if (ok(reply)) return;
  await throwServiceError(reply, "Anahtar kaydedilemedi", (status) =>
    status === 404 ? "feature-unavailable" : status === 409 ? "backend-not-ready" : null,
  );
}

// ---- heartbeat --------------------------------------------------------------------------------

export type HeartbeatResult = "ok" | "permanent" | "transient";

export async function sendHeartbeat(clientId: string): Promise<HeartbeatResult> {
  try {
    const reply = await postJson("backend/heartbeat", { clientId });
    return ok(reply) ? "ok" : "permanent";
  } catch {
    return "transient";
  }
}

// Ids whose heartbeat has not been delivered yet; each call retries them all.
export const heartbeatPending = new Set<string>();

export async function heartbeatAll(clientId: string, clock: Clock = realClock): Promise<void> {
  if (!token()) return;
  heartbeatPending.add(clientId);
  for (const id of [...heartbeatPending]) {
    let result = await sendHeartbeat(id);
    if (result === "transient") {
      await clock.sleep(heartbeatRetryMs);
      result = await sendHeartbeat(id);
    }
    if (result !== "transient") heartbeatPending.delete(id);
  }
}

// ---- data export and deletion -----------------------------------------------------------------

export function exportStamp(now: Date): string {
  return now.toISOString().slice(0, 16).replace("T", "-").replace(/:/g, "");
}

// `beforeWrite` runs once the data is in hand, just before the file is written: where it rejects,
// nothing is written.
export async function exportBackendData(
  clientId: string,
  projectDir: string,
  now: () => Date = () => new Date(),
  beforeWrite: () => Promise<void> = async () => {},
): Promise<string> {
  const key = token();
  if (!key) throw new Error("signin-required");
  const reply = await serviceCall("backend/export", {
    method: "POST",
    token: key,
    json: { clientId },
    timeoutMs: exportTimeoutMs,
    texts: { timeout: "data-export-failed-timeout", network: "data-export-failed-timeout" },
  });
  if (!ok(reply)) throw new Error(reply.status === 401 ? "signin-required" : `data-export-failed-${reply.status}`);
  if (!(reply.headers.get("content-type") ?? "").includes("octet-stream")) {
    const body = await readJson(reply);
    if (body.reason === "no-backend") throw new Error("no-backend");
    if (body.reason === "too-large") throw new Error("too-large");
    throw new Error("data-export-failed-shape");
  }
  const name = `nirab-veri-${exportStamp(now())}.json`;
  const data = new Uint8Array(await reply.arrayBuffer());
  await beforeWrite();
  // Written by the native side only while no run of the product goes on, every new run held off
  // until it is written: each later run then finds it covered. A refusal names the programs that
  // run ("product-running:claude,npm").
  await invoke<void>("data_export_write", { projectDir: projectDir.replace(/\/+$/, ""), name, data: toBase64(data) });
  return name;
}

export interface DeleteInfo {
  backend: boolean;
  deployed: boolean;
}

export async function fetchDeleteInfo(clientId: string): Promise<DeleteInfo | null> {
  if (!token()) return null;
  try {
    const reply = await call(withClientId("backend/delete", clientId));
    if (!ok(reply)) return null;
    const body = await readJson(reply);
    return { backend: body.backend === true, deployed: body.deployed === true };
  } catch {
    return null;
  }
}

export async function deleteBackend(clientId: string): Promise<void> {
  if (!token()) throw new Error("signin-required");
  const reply = await postJson("backend/delete", { clientId });
  if (ok(reply)) return;
  throw new Error(reply.status === 401 ? "signin-required" : `backend-delete-failed-${reply.status}`);
}

// ---- payments, domain, metrics, health, checkup, admin link, self-heal notice -----------------

export async function savePaymentsConfig(clientId: string, settings: Record<string, unknown>): Promise<unknown> {
  const reply = await postJson("backend/payments-config", { ...settings, clientId });
  if (ok(reply)) return readJson(reply);
  return throwServiceError(reply, "Ödeme yapılandırılamadı", (status, error, code) => {
    if (status === 404) return "no-backend";
    if (status === 409) return "backend-not-ready";
    if (code === serviceErrorCodes.stripeKeyInvalid || (status === 502 && /anahtar|key/i.test(error))) return "stripe-key-invalid";
    return null;
  });
}

export interface CustomDomainState {
  domain?: string;
  status?: string;
  cnameTarget?: string;
  validationRecords?: unknown;
}

export async function connectCustomDomain(clientId: string, domain: string): Promise<CustomDomainState> {
  const reply = await postJson("backend/custom-domain", { clientId, domain });
  if (ok(reply)) return (await readJson(reply)) as CustomDomainState;
  return throwServiceError(reply, "Alan adı bağlanamadı", (status, error, code) => {
    if (status !== 409) return null;
    return code === serviceErrorCodes.notDeployed || /publish/i.test(error) ? "not-deployed" : "domain-taken";
  });
}

export async function fetchCustomDomain(clientId: string): Promise<CustomDomainState | null> {
  const reply = await getWithJsonType(withClientId("backend/custom-domain", clientId));
  if (reply.status === 404) return null;
  if (ok(reply)) return (await readJson(reply)) as CustomDomainState;
  return throwServiceError(reply, "Alan adı durumu alınamadı");
}

// The product-health reads run unasked (the background heal, the problem report, the panel):
// a service that never answers must not hold them, or the one look at a time, for good.
export const healthReadTimeoutMs = 20_000;

function readWithLimit(path: string, clientId: string, texts: { timeout: string; network: string }): Promise<Response> {
  return getWithJsonType(withClientId(path, clientId), { timeoutMs: healthReadTimeoutMs, texts });
}

export async function fetchMetrics(clientId: string): Promise<Record<string, unknown>> {
  const reply = await readWithLimit("backend/metrics", clientId, { timeout: "metrics-timeout", network: "metrics-network" });
  if (ok(reply)) return readJson(reply);
  return throwServiceError(reply, "Metrikler alınamadı");
}

export interface HealthState {
  deployed: boolean;
  health: "healthy" | "down" | null;
}

export async function fetchHealth(clientId: string): Promise<HealthState | null> {
  try {
    const reply = await readWithLimit("backend/health", clientId, { timeout: "health-timeout", network: "health-network" });
    if (!ok(reply)) return null;
    const body = await readJson(reply);
    const health = body.health === "healthy" || body.health === "down" ? body.health : null;
    return { deployed: body.deployed === true, health };
  } catch {
    return null;
  }
}

export async function fetchCheckup(clientId: string): Promise<Record<string, unknown> | null> {
  try {
    const reply = await getWithJsonType(withClientId("backend/checkup", clientId), { timeoutMs: checkupTimeoutMs });
    return ok(reply) ? readJson(reply) : null;
  } catch {
    return null;
  }
}

export async function repairCheckup(clientId: string): Promise<Record<string, unknown> | null> {
  try {
    const reply = await postJson("backend/checkup", { clientId }, checkupTimeoutMs);
    return ok(reply) ? readJson(reply) : null;
  } catch {
    return null;
  }
}

export async function createAdminLink(clientId: string, target: "preview" | "live", port?: number): Promise<string> {
  const body: Record<string, unknown> = { clientId, target };
  if (target === "preview") body.port = port ?? 5173;
  const reply = await postJson("backend/admin-link", body);
  if (ok(reply)) {
    const link = (await readJson(reply)).link;
    if (typeof link === "string") return link;
    throw new Error("Yönetici girişi hazırlanamadı");
  }
  return throwServiceError(reply, "Yönetici girişi hazırlanamadı", (status, error, code) => {
    if (status === 404) return "no-backend";
    if (status === 409) return code === serviceErrorCodes.notDeployed || error === serviceErrorCodes.notDeployed ? "not-deployed" : "backend-not-ready";
    return null;
  });
}

export async function notifySelfHeal(flow: string, succeeded: boolean): Promise<void> {
  if (!token()) return;
  try {
    await postJson("self-heal/notify", { flow, ok: succeeded });
  } catch {
    // A notice only: the heal itself is done.
  }
}

export async function hasCheckoutUrl(projectDir: string): Promise<boolean> {
  try {
    const text = await readTextFile(`${projectDir.replace(/\/+$/, "")}/.env.local`);
    return /^VITE_NIRAB_CHECKOUT_URL=/m.test(text);
  } catch {
    return false;
  }
}

// Before a publish: does the backend the product's code talks to (its `.env.local`) match the one
// the service manages for it? Two things follow from the answer: whether the product's migrations
// must be applied to the managed backend, and whether the product must be pointed at it.
//
// The table probes go to the product's own backend, an address that is known only at run time.
// The page's content policy lets it connect to the service and to loopback servers only, and it
// stays that way: the probes run natively (`probe_backend_table`), which sends nothing but a
// read of one table's REST path with the public anonymous key.

import { invoke } from "../../shell/bridge";
import { readTextFile } from "../../shell/services";
import { fetchSchemaStatus, type SchemaStatus } from "../../pipeline/backendService";

export const errorLogTable = "app_error_logs";
export const probeConcurrency = 6;
export const probeTimeoutMs = 12000;
export const probePasses = 8;
export const probePassGapMs = 2500;

export interface BackendAddress {
  url: string;
  anonKey: string;
}

export type TableProbe = "exists" | "missing" | "unknown";
export type ProbeSummary = "no-backend" | "partial" | "ok" | "unknown" | "empty";
export type EmbeddedState = "has-schema" | "empty" | "unknown";

export interface Reconciliation {
  migrateManaged: boolean;
  repointTo: BackendAddress | null;
}

export const neutralReconciliation = (): Reconciliation => ({ migrateManaged: false, repointTo: null });

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function envValue(text: string, name: string): string {
  for (const line of text.split(/\r?\n/)) if (line.startsWith(`${name}=`)) return line.slice(name.length + 1).trim();
  return "";
}

// The backend named in the product's `.env.local`; null without both values.
export function parseEnvBackend(text: string): BackendAddress | null {
  const url = envValue(text, "VITE_SUPABASE_URL");
  const anonKey = envValue(text, "VITE_SUPABASE_ANON_KEY");
  return url && anonKey ? { url, anonKey } : null;
}

export async function readEnvBackend(projectDir: string): Promise<BackendAddress | null> {
  try {
    return parseEnvBackend(await readTextFile(`${projectDir.replace(/\/+$/, "")}/.env.local`));
  } catch {
    return null;
  }
}

// What the native probe saw: null when no answer came in time.
export interface ProbeReply {
  status: number;
  body: string;
}

export function classifyProbe(reply: ProbeReply | null): TableProbe {
  if (!reply) return "unknown";
  const { status, body } = reply;
  if ((status >= 200 && status < 300) || status === 403) return "exists";
  if (status === 401 || status >= 500) return "unknown";
  if (status === 404) return /PGRST205|Could not find the table/i.test(body) ? "missing" : "unknown";
  return /PGRST/i.test(body) ? "exists" : "unknown";
}

export type TableProber = (url: string, anonKey: string, table: string) => Promise<TableProbe>;

export async function probeTable(url: string, anonKey: string, table: string): Promise<TableProbe> {
  try {
    const reply = await invoke<ProbeReply | null>("probe_backend_table", { url, anonKey, table, timeoutMs: probeTimeoutMs });
    return classifyProbe(reply ?? null);
  } catch {
    return "unknown";
  }
}

// A fixed number of workers, each taking the next item; results in the order of the items.
export async function mapWithConcurrency<T, R>(items: readonly T[], limit: number, work: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await work(items[index], index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

export function summarizeProbes(results: readonly TableProbe[]): ProbeSummary {
  if (results.length === 0) return "no-backend";
  const exists = results.includes("exists");
  if (exists && results.includes("missing")) return "partial";
  if (exists) return "ok";
  if (results.includes("unknown")) return "unknown";
  return "empty";
}

export async function probeSchema(url: string, anonKey: string, tables: readonly string[], probe: TableProber = probeTable): Promise<ProbeSummary> {
  if (tables.length === 0) return "no-backend";
  return summarizeProbes(await mapWithConcurrency(tables, probeConcurrency, (table) => probe(url, anonKey, table)));
}

export async function probeSchemaWithRetry(
  url: string,
  anonKey: string,
  tables: readonly string[],
  probe: TableProber = probeTable,
  wait: (ms: number) => Promise<void> = sleep,
): Promise<ProbeSummary> {
  let summary: ProbeSummary = "unknown";
  for (let pass = 1; pass <= probePasses; pass++) {
    summary = await probeSchema(url, anonKey, tables, probe);
    if (summary === "ok" || summary === "no-backend") return summary;
    if (pass < probePasses) await wait(probePassGapMs);
  }
  return summary;
}

export function sameBackendAddress(a: string, b: string): boolean {
  const norm = (text: string) => text.trim().replace(/\/+$/, "").toLowerCase();
  return norm(a) === norm(b);
}

export interface ReconcileFacts {
  drift: boolean;
  managedHasSchema: boolean;
  managedIsEmpty: boolean;
  embedded: EmbeddedState;
}

export function reconcileDecision(facts: ReconcileFacts): { migrateManaged: boolean; repoint: boolean } {
  if (facts.drift) return { migrateManaged: false, repoint: facts.managedHasSchema && facts.embedded === "empty" };
  return { migrateManaged: facts.managedIsEmpty, repoint: false };
}

export interface ReconcileDeps {
  readEnvBackend(projectDir: string): Promise<BackendAddress | null>;
  fetchSchemaStatus(clientId: string): Promise<SchemaStatus | null>;
  probeSchemaWithRetry(url: string, anonKey: string, tables: readonly string[]): Promise<ProbeSummary>;
}

const reconcileDeps: ReconcileDeps = {
  readEnvBackend,
  fetchSchemaStatus: (clientId) => fetchSchemaStatus(clientId),
  probeSchemaWithRetry: (url, anonKey, tables) => probeSchemaWithRetry(url, anonKey, tables),
};

// Never throws: any failure on the way leaves the product as it is (no migration, no repoint).
export async function reconcileBackend(projectDir: string, clientId: string, deps: ReconcileDeps = reconcileDeps): Promise<Reconciliation> {
  try {
    const embedded = await deps.readEnvBackend(projectDir);
    if (!embedded) return neutralReconciliation();
    const status = await deps.fetchSchemaStatus(clientId);
    if (!status || !status.managedUrl) return neutralReconciliation();

    const tables = status.tables.filter((table): table is string => typeof table === "string");
    const userTables = tables.filter((table) => table !== errorLogTable);
    const managedHasSchema = userTables.length > 0;
    const managedIsEmpty = tables.length === 0;
    const drift = !sameBackendAddress(embedded.url, status.managedUrl);

    let embeddedState: EmbeddedState = "unknown";
    if (drift && managedHasSchema) {
      const summary = await deps.probeSchemaWithRetry(embedded.url, embedded.anonKey, [errorLogTable, ...userTables]);
      if (summary === "ok" || summary === "partial") embeddedState = "has-schema";
      else if (summary === "empty") embeddedState = "empty";
    }

    const decision = reconcileDecision({ drift, managedHasSchema, managedIsEmpty, embedded: embeddedState });
    return {
      migrateManaged: decision.migrateManaged,
      repointTo: decision.repoint ? { url: status.managedUrl, anonKey: status.anonKey } : null,
    };
  } catch (error) {
    console.warn("[nirab] backend reconciliation skipped:", error);
    return neutralReconciliation();
  }
}

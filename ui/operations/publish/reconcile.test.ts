import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
import type { SchemaStatus } from "../../pipeline/backendService";
import {
  classifyProbe,
  mapWithConcurrency,
  parseEnvBackend,
  probeSchema,
  probeSchemaWithRetry,
  probeTable,
  reconcileBackend,
  reconcileDecision,
  sameBackendAddress,
  type ProbeReply,
  type ProbeSummary,
  type ReconcileDeps,
  type TableProbe,
} from "./reconcile";

describe("the backend in .env.local", () => {
  it.each<[string, string, { url: string; anonKey: string } | null]>([
    ["both lines", "VITE_SUPABASE_URL=https://a.example\nVITE_SUPABASE_ANON_KEY=k1\n", { url: "https://a.example", anonKey: "k1" }],
    ["values trimmed, other lines and CRLF", "X=1\r\nVITE_SUPABASE_URL=  https://a.example  \r\nVITE_SUPABASE_ANON_KEY=\tk \r\n", { url: "https://a.example", anonKey: "k" }],
    ["no key", "VITE_SUPABASE_URL=https://a.example\n", null],
    ["an empty address", "VITE_SUPABASE_URL=\nVITE_SUPABASE_ANON_KEY=k\n", null],
    ["an indented line does not begin with the name", " VITE_SUPABASE_URL=https://a\nVITE_SUPABASE_ANON_KEY=k", null],
  ])("%s", (_name, text, expected) => {
    expect(parseEnvBackend(text)).toEqual(expected);
  });
});

describe("one table probe", () => {
  it.each<[string, ProbeReply | null, TableProbe]>([
    ["no answer", null, "unknown"],
    ["200", { status: 200, body: "[]" }, "exists"],
    ["206", { status: 206, body: "" }, "exists"],
    ["403: row security hides the rows", { status: 403, body: "" }, "exists"],
    ["401", { status: 401, body: "PGRST301" }, "unknown"],
    ["500", { status: 500, body: "PGRST" }, "unknown"],
    ["503", { status: 503, body: "" }, "unknown"],
    ["404 with PGRST205", { status: 404, body: '{"code":"PGRST205","message":"…"}' }, "missing"],
    ["404 with the words, any case", { status: 404, body: "could not find the TABLE public.x" }, "missing"],
    ["404 from something else", { status: 404, body: "Not Found" }, "unknown"],
    ["400 mentioning PGRST", { status: 400, body: '{"code":"pgrst100"}' }, "exists"],
    ["400 without", { status: 400, body: "bad" }, "unknown"],
    ["a redirect", { status: 302, body: "" }, "unknown"],
  ])("%s", (_name, reply, expected) => {
    expect(classifyProbe(reply)).toBe(expected);
  });

  it("asks the native side for the table with the key and the time limit", async () => {
    const bridge = installFakeBridge();
    bridge.handle("probe_backend_table", () => ({ status: 404, body: "PGRST205" }));
    expect(await probeTable("https://b.example", "anon", "notes")).toBe("missing");
    expect(bridge.callsOf("probe_backend_table")[0].args).toEqual({ url: "https://b.example", anonKey: "anon", table: "notes", timeoutMs: 12000 });
    bridge.fail("probe_backend_table", "unavailable");
    expect(await probeTable("https://b.example", "anon", "notes")).toBe("unknown");
  });
});

describe("the probe summary", () => {
  it.each<[TableProbe[], ProbeSummary]>([
    [[], "no-backend"],
    [["exists", "missing"], "partial"],
    [["exists", "unknown", "missing"], "partial"],
    [["exists", "exists"], "ok"],
    [["exists", "unknown"], "ok"],
    [["missing", "unknown"], "unknown"],
    [["missing", "missing"], "empty"],
  ])("%j gives %s", async (results, expected) => {
    const tables = results.map((_, i) => `t${i}`);
    expect(await probeSchema("u", "k", tables, async (_u, _k, table) => results[Number(table.slice(1))])).toBe(expected);
  });

  it("never has more than six probes in flight and keeps the order of the tables", async () => {
    let inFlight = 0;
    let most = 0;
    const seen: number[] = [];
    const results = await mapWithConcurrency(Array.from({ length: 20 }, (_, i) => i), 6, async (item) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, (item * 7) % 5));
      seen.push(item);
      inFlight -= 1;
      return item * 10;
    });
    expect(most).toBe(6);
    expect(results).toEqual(Array.from({ length: 20 }, (_, i) => i * 10));
    expect(seen).not.toEqual([...seen].sort((a, b) => a - b));
  });

  it("retries up to eight passes 2.5 s apart and stops at ok", async () => {
    const waits: number[] = [];
    const wait = async (ms: number) => void waits.push(ms);
    let passes = 0;
    const unknownForever = async () => (passes++, "unknown" as const);
    expect(await probeSchemaWithRetry("u", "k", ["a"], unknownForever, wait)).toBe("unknown");
    expect(passes).toBe(8);
    expect(waits).toEqual(Array(7).fill(2500));

    passes = 0;
    waits.length = 0;
    const okOnThird = async () => (++passes >= 3 ? ("exists" as const) : ("unknown" as const));
    expect(await probeSchemaWithRetry("u", "k", ["a"], okOnThird, wait)).toBe("ok");
    expect(passes).toBe(3);
    expect(waits).toHaveLength(2);

    expect(await probeSchemaWithRetry("u", "k", [], okOnThird, wait)).toBe("no-backend");
  });
});

describe("the reconciliation decision", () => {
  it.each<[string, Parameters<typeof reconcileDecision>[0], ReturnType<typeof reconcileDecision>]>([
    ["same backend, managed empty: migrate", { drift: false, managedHasSchema: false, managedIsEmpty: true, embedded: "unknown" }, { migrateManaged: true, repoint: false }],
    ["same backend with a schema: nothing", { drift: false, managedHasSchema: true, managedIsEmpty: false, embedded: "unknown" }, { migrateManaged: false, repoint: false }],
    ["same backend with the error log only: nothing", { drift: false, managedHasSchema: false, managedIsEmpty: false, embedded: "unknown" }, { migrateManaged: false, repoint: false }],
    ["drift, managed schema, embedded empty: repoint", { drift: true, managedHasSchema: true, managedIsEmpty: false, embedded: "empty" }, { migrateManaged: false, repoint: true }],
    ["drift, embedded has its schema: nothing", { drift: true, managedHasSchema: true, managedIsEmpty: false, embedded: "has-schema" }, { migrateManaged: false, repoint: false }],
    ["drift, embedded unknown: nothing", { drift: true, managedHasSchema: true, managedIsEmpty: false, embedded: "unknown" }, { migrateManaged: false, repoint: false }],
    ["drift, managed without schema: nothing", { drift: true, managedHasSchema: false, managedIsEmpty: true, embedded: "empty" }, { migrateManaged: false, repoint: false }],
  ])("%s", (_name, facts, expected) => {
    expect(reconcileDecision(facts)).toEqual(expected);
  });

  it.each<[string, string, boolean]>([
    ["https://a.supabase.co", "https://A.supabase.co/", true],
    [" https://a.supabase.co// ", "https://a.supabase.co", true],
    ["https://a.supabase.co", "https://b.supabase.co", false],
  ])("%s and %s are the same backend: %s", (a, b, same) => {
    expect(sameBackendAddress(a, b)).toBe(same);
  });
});

describe("reconciling before a publish", () => {
  const embedded = { url: "https://old.example/", anonKey: "old-key" };

  function deps(status: SchemaStatus | null, summary: ProbeSummary = "unknown", env: typeof embedded | null = embedded) {
    const probe = vi.fn(async () => summary);
    const d: ReconcileDeps = { readEnvBackend: async () => env, fetchSchemaStatus: async () => status, probeSchemaWithRetry: probe };
    return { d, probe };
  }

  it("probes no table when the addresses agree, and migrates an empty managed backend", async () => {
    const { d, probe } = deps({ managedUrl: "HTTPS://OLD.example", anonKey: "k", tables: [] });
    expect(await reconcileBackend("/p", "id", d)).toEqual({ migrateManaged: true, repointTo: null });
    expect(probe).not.toHaveBeenCalled();
  });

  it("drops table names that are not texts", async () => {
    const { d } = deps({ managedUrl: "https://old.example", anonKey: "k", tables: [7, null] });
    expect(await reconcileBackend("/p", "id", d)).toEqual({ migrateManaged: true, repointTo: null });
  });

  it("counts a managed backend with only the error log as neither empty nor holding a schema", async () => {
    const same = deps({ managedUrl: "https://old.example", anonKey: "k", tables: ["app_error_logs"] });
    expect(await reconcileBackend("/p", "id", same.d)).toEqual({ migrateManaged: false, repointTo: null });
    const drifted = deps({ managedUrl: "https://new.example", anonKey: "k", tables: ["app_error_logs"] }, "empty");
    expect(await reconcileBackend("/p", "id", drifted.d)).toEqual({ migrateManaged: false, repointTo: null });
    expect(drifted.probe).not.toHaveBeenCalled();
  });

  it("repoints a product whose own backend is empty to the managed one, probing the error log first", async () => {
    const { d, probe } = deps({ managedUrl: "https://new.example", anonKey: "new-key", tables: ["app_error_logs", "notes", "tags"] }, "empty");
    expect(await reconcileBackend("/p", "id", d)).toEqual({ migrateManaged: false, repointTo: { url: "https://new.example", anonKey: "new-key" } });
    expect(probe).toHaveBeenCalledWith("https://old.example/", "old-key", ["app_error_logs", "notes", "tags"]);
  });

  it.each<ProbeSummary>(["ok", "partial", "unknown"])("leaves the product pointed where it is when the probes say %s", async (summary) => {
    const { d } = deps({ managedUrl: "https://new.example", anonKey: "k", tables: ["notes"] }, summary);
    expect(await reconcileBackend("/p", "id", d)).toEqual({ migrateManaged: false, repointTo: null });
  });

  it.each<[string, ReturnType<typeof deps>]>([
    ["no embedded backend", deps({ managedUrl: "https://m", anonKey: "k", tables: [] }, "empty", null)],
    ["no schema status", deps(null)],
    ["an empty managed address", deps({ managedUrl: "", anonKey: "k", tables: [] })],
  ])("is neutral with %s", async (_name, { d }) => {
    expect(await reconcileBackend("/p", "id", d)).toEqual({ migrateManaged: false, repointTo: null });
  });

  it("never throws", async () => {
    const d: ReconcileDeps = {
      readEnvBackend: async () => embedded,
      fetchSchemaStatus: async () => {
        throw new Error("boom");
      },
      probeSchemaWithRetry: async () => "ok",
    };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await reconcileBackend("/p", "id", d)).toEqual({ migrateManaged: false, repointTo: null });
  });
});

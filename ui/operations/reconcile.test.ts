import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../shell/testing/fakeBridge";
import {
  classifyProbe,
  fetchSchemaStatus,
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
  type SchemaStatus,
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

describe("the schema status", () => {
  const reply = (status: number, json?: unknown) =>
    new Response(json === undefined ? "" : JSON.stringify(json), { status, headers: { "content-type": "application/json" } });

  function run(answers: (Response | Error)[], token: string | null = "tok") {
    const fetch = vi.fn(async () => {
      const next = answers.shift()!;
      if (next instanceof Error) throw next;
      return next;
    });
    const sleep = vi.fn(async () => {});
    return { fetch, sleep, result: fetchSchemaStatus("id 1", { fetch: fetch as unknown as typeof globalThis.fetch, sleep, token: () => token }) };
  }

  it("sends the client id with the key header only", async () => {
    const { fetch, result } = run([reply(200, { managedUrl: "https://m", anonKey: "a", tables: ["x", 3, "y"] })]);
    expect(await result).toEqual({ managedUrl: "https://m", anonKey: "a", tables: ["x", "y"] });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/backend\/schema-status\?clientId=id%201$/);
    expect(init.headers).toEqual({ "x-api-key": "tok" });
  });

  it.each([401, 403, 404, 409])("gives up at once on %i", async (status) => {
    const { fetch, sleep, result } = run([reply(status)]);
    expect(await result).toBeNull();
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(sleep).not.toHaveBeenCalled();
  });

  it("tries three times, 1.5 s apart, on server errors and network failures", async () => {
    const { fetch, sleep, result } = run([reply(500), new Error("offline"), reply(502)]);
    expect(await result).toBeNull();
    expect(fetch).toHaveBeenCalledTimes(3);
    expect(sleep.mock.calls).toEqual([[1500], [1500]]);
  });

  it("takes a later good answer", async () => {
    const { result } = run([reply(500), reply(200, { managedUrl: "", anonKey: "", tables: [] })]);
    expect(await result).toEqual({ managedUrl: "", anonKey: "", tables: [] });
  });

  it.each<[string, unknown]>([
    ["tables not a list", { managedUrl: "m", anonKey: "a", tables: "x" }],
    ["no key", { managedUrl: "m", tables: [] }],
    ["not an object", [1]],
  ])("refuses a reply with %s", async (_name, json) => {
    expect(await run([reply(200, json)]).result).toBeNull();
  });

  it("asks nothing without a token", async () => {
    const { fetch, result } = run([], null);
    expect(await result).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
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

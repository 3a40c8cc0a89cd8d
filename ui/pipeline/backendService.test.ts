import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", async (original) => {
  const node = await import("../prompts/testing/nodeServices");
  return { ...node, toBase64: (await original<typeof import("../shell/services")>()).toBase64 };
});

import { useAuthStore } from "../account/authStore";
import {
  createAdminLink,
  deleteBackend,
  deployEdgeFunctions,
  exportBackendData,
  exportStamp,
  fetchDeleteInfo,
  fetchSchemaStatus,
  hasCheckoutUrl,
  heartbeatAll,
  heartbeatPending,
  migrateBackend,
  provisionBackend,
  provisionTimeoutMs,
  savePaymentsConfig,
  sendHeartbeat,
  serviceJsonHeaders,
  throwServiceError,
  connectCustomDomain,
  fetchCheckup,
  fetchCustomDomain,
  fetchHealth,
  fetchMetrics,
  notifySelfHeal,
  repairCheckup,
  saveFunctionSecret,
} from "./backendService";
import { bodies, serviceToken, useFakeService, virtualClock } from "./testing/fakeServiceHarness";

const fake = useFakeService();
const signOut = () => useAuthStore.setState({ nirabToken: null, mode: "local" });

let product: string;
beforeEach(() => {
  product = mkdtempSync(path.join(tmpdir(), "nirab-backend-"));
  heartbeatPending.clear();
});
afterEach(() => rmSync(product, { recursive: true, force: true }));

describe("the shared call rules", () => {
  it("sends the token and the JSON type, and refuses to send anything without a token", async () => {
    expect(serviceJsonHeaders()).toEqual({ "x-api-key": serviceToken, "content-type": "application/json" });
    signOut();
    expect(() => serviceJsonHeaders()).toThrow("Nirab token yok");
    await expect(migrateBackend("c1", "select 1")).rejects.toThrow("Nirab token yok");
    expect(fake.service().requests).toEqual([]);
  });

  it.each([
    ["boom (500)", { status: 500, body: { error: "boom" } }, undefined],
    ["Backend kurulamadı (502)", { status: 502, body: "not json" }, undefined],
    ["provision_rate (429)", { status: 429, body: { error: "provision_rate" } }, undefined],
    ["mapped-code", { status: 409, body: { code: "x" } }, (): string | null => "mapped-code"],
    ["e (409)", { status: 409, body: { error: "e" } }, (): string | null => null],
  ])("throws %j for a failed reply %j", async (expected, reply, mapper) => {
    const response = new Response(typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body), { status: reply.status });
    await expect(throwServiceError(response, "Backend kurulamadı", mapper)).rejects.toThrow(expected);
  });
});

describe("provisioning", () => {
  it("polls every six seconds while the service answers 202, then returns the new backend", async () => {
    fake.service().backend.provisionPolls = 3;
    const clock = virtualClock();
    const backend = await provisionBackend("client-1", { anonymous: true }, "", { clock });
    expect(backend).toEqual({ url: expect.stringMatching(/^https:\/\//), anonKey: expect.any(String), created: true });
    expect(clock.sleeps).toEqual([6000, 6000, 6000]);
    const sent = bodies(fake.service(), "/api/backend/provision");
    expect(sent).toHaveLength(4);
    expect(sent[0]).toEqual({ clientId: "client-1", auth: { anonymous: true }, productName: "" });
    // Asked again later, the same backend is found, not made.
    expect((await provisionBackend("client-1", { anonymous: true }, "my-shop", { clock })).created).toBe(false);
  });

  it("stops polling once the build that asked is no longer current", async () => {
    fake.service().backend.provisionPolls = 5;
    let current = true;
    const clock = virtualClock();
    const asked = provisionBackend("gone", { anonymous: false }, "", {
      clock: { now: clock.now, sleep: async (ms) => { await clock.sleep(ms); current = false; } },
      isCurrent: () => current,
    });
    await expect(asked).rejects.toThrow("provision-stopped");
    expect(bodies(fake.service(), "/api/backend/provision")).toHaveLength(1);
  });

  it("gives up after ten minutes of 202", async () => {
    fake.service().route("POST", "/api/backend/provision", () => ({ status: 202, json: { status: "provisioning" } }));
    const clock = virtualClock();
    await expect(provisionBackend("c", { anonymous: false }, "", { clock })).rejects.toThrow("Backend kurulumu zaman aşımına uğradı");
    // Requests at 0, 6 s, ... 600 s are inside the ten minutes; the one at 606 s is past them.
    expect(clock.sleeps.length).toBe(provisionTimeoutMs / 6000 + 1);
    expect(bodies(fake.service(), "/api/backend/provision")).toHaveLength(provisionTimeoutMs / 6000 + 2);
  });

  it("keeps polling a 2xx reply whose status is not active, within the same deadline", async () => {
    let replies = 0;
    fake.service().route("POST", "/api/backend/provision", () =>
      ++replies < 3 ? { json: { status: "creating" } } : { json: { status: "active", url: "https://a.test", anonKey: "k", created: "yes" } },
    );
    const backend = await provisionBackend("c", { anonymous: false }, "", { clock: virtualClock() });
    expect(backend).toEqual({ url: "https://a.test", anonKey: "k", created: false });
  });

  it.each([
    [{ status: "active", url: "https://a.test" }, "Backend kimlikleri alınamadı"],
    [{ status: "active", anonKey: "k", url: "" }, "Backend kimlikleri alınamadı"],
  ])("an active reply %j without both credentials throws", async (reply, expected) => {
    fake.service().route("POST", "/api/backend/provision", () => ({ json: reply }));
    await expect(provisionBackend("c", { anonymous: false }, "", { clock: virtualClock() })).rejects.toThrow(expected);
  });

  it("throws the service's own code with its status for a refusal", async () => {
    fake.service().route("POST", "/api/backend/provision", () => ({ status: 429, json: { error: "backend_limit" } }));
    await expect(provisionBackend("c", { anonymous: false }, "", { clock: virtualClock() })).rejects.toThrow("backend_limit (429)");
  });

  it("survives six network failures in a row and throws the seventh", async () => {
    const failing = (count: number) => {
      let calls = 0;
      const real = globalThis.fetch;
      return vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init): Promise<Response> => {
        calls += 1;
        if (calls <= count) throw new TypeError(`Failed to fetch #${calls}`);
        return real(input, init);
      });
    };
    failing(6);
    expect((await provisionBackend("net-1", { anonymous: false }, "", { clock: virtualClock() })).url).toMatch(/^https:/);
    failing(7);
    await expect(provisionBackend("net-2", { anonymous: false }, "", { clock: virtualClock() })).rejects.toThrow("Failed to fetch #7");
  });
});

describe("migrations, functions and the heartbeat", () => {
  async function activeBackend(clientId: string) {
    fake.service().backend.provisionPolls = 0;
    return provisionBackend(clientId, { anonymous: false }, "", { clock: virtualClock() });
  }

  it("sends the SQL, and reports a missing backend as its own code", async () => {
    await activeBackend("m1");
    await migrateBackend("m1", "create table notes (id uuid);");
    expect(fake.service().backend.get("m1")?.sql).toEqual(["create table notes (id uuid);"]);
    await expect(migrateBackend("nobody", "select 1")).rejects.toThrow("backend-missing");
  });

  it("falls back to its own text with the status for other failures", async () => {
    fake.service().route("POST", "/api/backend/migrate", () => ({ status: 500, json: {} }));
    await expect(migrateBackend("m1", "select 1")).rejects.toThrow("Şema uygulanamadı (500)");
  });

  it("deploys the collected functions with their required secrets, and never throws", async () => {
    await activeBackend("f1");
    const folder = path.join(product, "supabase/functions/checkout");
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, "index.ts"), 'const k = Deno.env.get("STRIPE_SECRET_KEY");');
    expect(await deployEdgeFunctions("f1", product)).toEqual({ result: "ok", requiredSecrets: ["STRIPE_SECRET_KEY"] });
    expect(fake.service().backend.get("f1")?.functions).toEqual([
      { slug: "checkout", code: 'const k = Deno.env.get("STRIPE_SECRET_KEY");', verifyJwt: true },
    ]);

    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.service().route("POST", "/api/backend/deploy-functions", () => ({ status: 500, json: {} }));
    expect(await deployEdgeFunctions("f1", product)).toEqual({ result: "failed", requiredSecrets: ["STRIPE_SECRET_KEY"] });
    expect(error).toHaveBeenCalledWith("[nirab] edge-function deploy failed", 500);
    fake.service().route("POST", "/api/backend/deploy-functions", () => ({ json: { failed: ["checkout"] } }));
    expect((await deployEdgeFunctions("f1", product)).result).toBe("failed");
    fake.service().route("POST", "/api/backend/deploy-functions", () => ({ status: 404, json: {} }));
    expect((await deployEdgeFunctions("f1", product)).result).toBe("skipped");
    signOut();
    expect(await deployEdgeFunctions("f1", product)).toEqual({ result: "skipped", requiredSecrets: ["STRIPE_SECRET_KEY"] });
    expect(await deployEdgeFunctions("f1", path.join(product, "none"))).toEqual({ result: "skipped", requiredSecrets: [] });
  });

  it("tells a delivered, a refused and an undelivered heartbeat apart", async () => {
    await activeBackend("h1");
    expect(await sendHeartbeat("h1")).toBe("ok");
    expect(await sendHeartbeat("gone")).toBe("permanent");
    vi.spyOn(globalThis, "fetch").mockRejectedValueOnce(new TypeError("Failed to fetch"));
    expect(await sendHeartbeat("h1")).toBe("transient");
  });

  it("retries an undelivered heartbeat once after two seconds and keeps it for the next call", async () => {
    await activeBackend("h2");
    const fetchSpy = vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("Failed to fetch"));
    const clock = virtualClock();
    await heartbeatAll("h2", clock);
    expect(clock.sleeps).toEqual([2000]);
    expect([...heartbeatPending]).toEqual(["h2"]);
    fetchSpy.mockRestore();
    await heartbeatAll("other", clock);
    expect(fake.service().backend.get("h2")?.heartbeats).toBe(1);
    // "other" has no backend: a permanent answer also leaves the set.
    expect([...heartbeatPending]).toEqual([]);
  });

  it("sends no heartbeat without a token and does not remember the id", async () => {
    signOut();
    await heartbeatAll("h3", virtualClock());
    expect(heartbeatPending.size).toBe(0);
    expect(fake.service().requests).toEqual([]);
  });
});

describe("export, deletion and the other calls", () => {
  it("writes the export under a UTC stamp, and names each refusal", async () => {
    // The native side's write, which alone knows the product's runs.
    fake.bridge().handle("data_export_write", (args: { projectDir: string; name: string; data: string }) => {
      writeFileSync(path.join(args.projectDir, args.name), Buffer.from(args.data, "base64"));
      return null;
    });
    fake.service().backend.provisionPolls = 0;
    await provisionBackend("e1", { anonymous: false }, "", { clock: virtualClock() });
    await migrateBackend("e1", "create table if not exists public.orders (id uuid);");
    const name = await exportBackendData("e1", product, () => new Date(Date.UTC(2026, 2, 5, 9, 7, 30)));
    expect(name).toBe("nirab-veri-2026-03-05-0907.json");
    expect(JSON.parse(readFileSync(path.join(product, name), "utf8"))).toEqual({ tables: { orders: [] } });
    // A last check that refuses, with the data in hand, leaves no file.
    const at = () => new Date(Date.UTC(2026, 2, 5, 9, 8, 0));
    await expect(exportBackendData("e1", product, at, async () => Promise.reject(new Error("product-running")))).rejects.toThrow("product-running");
    expect(existsSync(path.join(product, "nirab-veri-2026-03-05-0908.json"))).toBe(false);
    fake.bridge().fail("data_export_write", "product-running:claude");
    await expect(exportBackendData("e1", product, at)).rejects.toThrow("product-running:claude");
    await expect(exportBackendData("nobody", product)).rejects.toThrow("no-backend");
    fake.service().route("POST", "/api/backend/export", () => ({ json: { reason: "too-large" } }));
    await expect(exportBackendData("e1", product)).rejects.toThrow("too-large");
    fake.service().route("POST", "/api/backend/export", () => ({ json: { what: 1 } }));
    await expect(exportBackendData("e1", product)).rejects.toThrow("data-export-failed-shape");
    fake.service().route("POST", "/api/backend/export", () => ({ status: 429, json: {} }));
    await expect(exportBackendData("e1", product)).rejects.toThrow("data-export-failed-429");
    signOut();
    await expect(exportBackendData("e1", product)).rejects.toThrow("signin-required");
  });

  it("stamps the minute in UTC", () => {
    expect(exportStamp(new Date(Date.UTC(2026, 11, 31, 23, 59, 59)))).toBe("2026-12-31-2359");
  });

  it("deletes a backend and tells the founder's sign-in apart from other refusals", async () => {
    fake.service().backend.provisionPolls = 0;
    await provisionBackend("d1", { anonymous: false }, "", { clock: virtualClock() });
    expect(await fetchDeleteInfo("d1")).toEqual({ backend: true, deployed: false });
    await deleteBackend("d1");
    expect(fake.service().backend.get("d1")?.deleted).toBe(true);
    fake.service().backend.setDeleteStatus("d2", 503);
    await expect(deleteBackend("d2")).rejects.toThrow("backend-delete-failed-503");
    fake.service().backend.setDeleteStatus("d2", 401);
    await expect(deleteBackend("d2")).rejects.toThrow("signin-required");
    signOut();
    await expect(deleteBackend("d2")).rejects.toThrow("signin-required");
    expect(await fetchDeleteInfo("d1")).toBeNull();
  });

  it("reads the schema status, null at once for a missing backend and after three tries for a failing one", async () => {
    fake.service().backend.provisionPolls = 0;
    await provisionBackend("s1", { anonymous: false }, "", { clock: virtualClock() });
    await migrateBackend("s1", "create table notes (id uuid); create table tags (id uuid);");
    expect(await fetchSchemaStatus("s1", virtualClock())).toMatchObject({ tables: ["notes", "tags"] });
    const clock = virtualClock();
    expect(await fetchSchemaStatus("nobody", clock)).toBeNull();
    expect(clock.sleeps).toEqual([]);
    fake.service().route("GET", "/api/backend/schema-status", () => ({ status: 500, json: {} }));
    expect(await fetchSchemaStatus("s1", clock)).toBeNull();
    expect(clock.sleeps).toEqual([1500, 1500]);
  });

  it.each([
    [{ status: 404, json: {} }, "no-backend"],
    [{ status: 409, json: {} }, "backend-not-ready"],
    [{ status: 400, json: { code: "stripe_key_invalid" } }, "stripe-key-invalid"],
    [{ status: 502, json: { error: "Invalid API Key provided" } }, "stripe-key-invalid"],
    [{ status: 502, json: { error: "upstream" } }, "upstream (502)"],
  ])("payments configuration answered %j throws %s", async (answer, expected) => {
    fake.service().route("POST", "/api/backend/payments-config", () => answer);
    await expect(savePaymentsConfig("p1", { mode: "test" })).rejects.toThrow(expected);
  });

  it.each([
    [{ status: 409, json: { code: "not_deployed" } }, "not-deployed"],
    [{ status: 409, json: { error: "Publish first" } }, "not-deployed"],
    [{ status: 409, json: { error: "taken" } }, "domain-taken"],
    [{ status: 500, json: {} }, "Alan adı bağlanamadı (500)"],
  ])("a custom domain answered %j throws %s", async (answer, expected) => {
    fake.service().route("POST", "/api/backend/custom-domain", () => answer);
    await expect(connectCustomDomain("p1", "shop.example")).rejects.toThrow(expected);
  });

  it("asks for an admin link with the preview's port", async () => {
    fake.service().route("POST", "/api/backend/admin-link", () => ({ json: { link: "https://admin.test/x" } }));
    expect(await createAdminLink("a1", "preview")).toBe("https://admin.test/x");
    expect(await createAdminLink("a1", "live")).toBe("https://admin.test/x");
    expect(bodies(fake.service(), "/api/backend/admin-link")).toEqual([
      { clientId: "a1", target: "preview", port: 5173 },
      { clientId: "a1", target: "live" },
    ]);
  });

  it.each([
    [404, "feature-unavailable"],
    [409, "backend-not-ready"],
    [500, "Anahtar kaydedilemedi (500)"],
  ])("saving a function secret answered %i throws %s", async (status, expected) => {
    fake.service().route("POST", "/api/backend/function-secrets", () => ({ status, json: {} }));
    await expect(saveFunctionSecret("p1", "STRIPE_SECRET_KEY", "v")).rejects.toThrow(expected);
  });

  it("sends a function secret by name and value", async () => {
    fake.service().route("POST", "/api/backend/function-secrets", () => ({ json: { ok: true } }));
    await saveFunctionSecret("p1", "RESEND_API_KEY", "re_123");
    expect(bodies(fake.service(), "/api/backend/function-secrets")).toEqual([
      { clientId: "p1", secretName: "RESEND_API_KEY", secretValue: "re_123" },
    ]);
  });

  it("reads health, checkup and the custom domain, and never throws from the quiet ones", async () => {
    fake.service().route("GET", "/api/backend/health", () => ({ json: { deployed: true, health: "degraded" } }));
    expect(await fetchHealth("p1")).toEqual({ deployed: true, health: null });
    fake.service().route("GET", "/api/backend/health", () => ({ status: 500, json: {} }));
    expect(await fetchHealth("p1")).toBeNull();
    fake.service().route("GET", "/api/backend/checkup", () => ({ json: { checks: [] } }));
    expect(await fetchCheckup("p1")).toEqual({ checks: [] });
    fake.service().route("POST", "/api/backend/checkup", () => ({ status: 502, json: {} }));
    expect(await repairCheckup("p1")).toBeNull();
    expect(await fetchCustomDomain("p1")).toBeNull();
    fake.service().route("GET", "/api/backend/custom-domain", () => ({ status: 500, json: {} }));
    await expect(fetchCustomDomain("p1")).rejects.toThrow("Alan adı durumu alınamadı (500)");
    await expect(fetchMetrics("nobody")).rejects.toThrow("no_backend (404)");
    fake.service().route("GET", "/api/backend/metrics", () => ({ status: 503, body: "" }));
    await expect(fetchMetrics("p1")).rejects.toThrow("Metrikler alınamadı (503)");
    vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("Failed to fetch"));
    expect(await fetchHealth("p1")).toBeNull();
    expect(await fetchCheckup("p1")).toBeNull();
    await expect(notifySelfHeal("sign-in", true)).resolves.toBeUndefined();
  });

  it("sends the self-heal notice only with a token", async () => {
    fake.service().route("POST", "/api/self-heal/notify", () => ({ status: 204 }));
    await notifySelfHeal("save listing", false);
    expect(bodies(fake.service(), "/api/self-heal/notify")).toEqual([{ flow: "save listing", ok: false }]);
    signOut();
    await notifySelfHeal("save listing", true);
    expect(bodies(fake.service(), "/api/self-heal/notify")).toHaveLength(1);
  });

  it("finds the checkout address in .env.local", async () => {
    expect(await hasCheckoutUrl(product)).toBe(false);
    writeFileSync(path.join(product, ".env.local"), "VITE_SUPABASE_URL=x\nVITE_NIRAB_CHECKOUT_URL=https://pay.test\n");
    expect(await hasCheckoutUrl(product)).toBe(true);
  });
});

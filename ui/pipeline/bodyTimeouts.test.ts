import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fetchServiceConfig, initialAuthState, useAuthStore } from "../account/authStore";
import { fetchBalance } from "../account/balance";
import { revokeNirabToken } from "../account/signOut";
import { installFakeFetch } from "../account/testing/fakeFetch";
import { fetchMessages } from "../workspace/phone/phoneNotes";
import { fetchDecisionStatus } from "./approvals";
import {
  deleteBackend,
  deployEdgeFunctions,
  exportBackendData,
  fetchCheckup,
  fetchHealth,
  fetchMetrics,
  migrateBackend,
  repairCheckup,
  savePaymentsConfig,
} from "./backendService";
import { deployProduct, type DeployDeps } from "../operations/publish/deploy";

vi.mock("../shell/services", () => import("../prompts/testing/nodeServices"));

// The service answers its headers at once, then the body stalls for good or breaks off half-way.
const encoder = new TextEncoder();
const bodies = {
  stalls: () =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode('{"url":"https://sh'));
      },
    }),
  "breaks off": () =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode('{"url":"https://sh'));
        controller.error(new TypeError("network error"));
      },
    }),
};

let root: string;
beforeEach(() => {
  root = mkdtempSync(path.join(tmpdir(), "nirab-body-"));
  useAuthStore.setState({ ...initialAuthState(), mode: "nirab", nirabToken: "nrb_body_1", managedAi: true, authHydrated: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  useAuthStore.setState(initialAuthState());
  rmSync(root, { recursive: true, force: true });
});

function deployWith(fetchFn: typeof fetch): Promise<unknown> {
  const deps: DeployDeps = {
    fetch: fetchFn,
    runBuild: async () => 0,
    collectFiles: async () => [{ path: "index.html", contentBase64: "PGh0bWw+" }],
    deployEdgeFunctions: async () => ({ result: "ok" }),
  };
  return deployProduct({ clientId: "c1", idea: "shop", projectDir: root, slug: null, anonymous: false }, () => {}, deps);
}

function exportWith(fetchFn: typeof fetch): Promise<unknown> {
  vi.stubGlobal("fetch", fetchFn);
  return exportBackendData("c1", root);
}

function metricsWith(fetchFn: typeof fetch): Promise<unknown> {
  vi.stubGlobal("fetch", fetchFn);
  return fetchMetrics("c1");
}

// Health never throws: a stalled reply reads as no answer.
async function healthWith(fetchFn: typeof fetch): Promise<unknown> {
  vi.stubGlobal("fetch", fetchFn);
  if ((await fetchHealth("c1")) === null) throw new Error("no health");
  return "health";
}

describe("a reply body under the call's time limit", () => {
  it.each<[string, (fetchFn: typeof fetch) => Promise<unknown>, number, keyof typeof bodies, string]>([
    ["the upload", deployWith, 120_000, "stalls", "deploy-timeout"],
    ["the upload", deployWith, 120_000, "breaks off", "deploy-network"],
    ["the data export", exportWith, 180_000, "stalls", "data-export-failed-timeout"],
    ["the data export", exportWith, 180_000, "breaks off", "data-export-failed-timeout"],
    ["the metrics", metricsWith, 20_000, "stalls", "metrics-timeout"],
    ["the health", healthWith, 20_000, "stalls", "no health"],
  ])("%s whose body %s… ends with %s", async (_call, call, limitMs, body, code) => {
    vi.useFakeTimers();
    const fetchFn = (async () =>
      new Response(bodies[body](), { status: 200, headers: { "content-type": "application/octet-stream" } })) as typeof fetch;
    const outcome = call(fetchFn).then(
      () => "resolved",
      (failure: Error) => failure.message,
    );
    await vi.advanceTimersByTimeAsync(limitMs - 1);
    if (body === "stalls") {
      // Still waiting one millisecond before the limit: the timer, not the body, ends it.
      let settled = false;
      void outcome.then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe(code);
  });
});

describe("a service that accepts and never answers", () => {
  const settle = (call: () => Promise<unknown>) =>
    call().then(
      (value) => ({ answered: value }),
      (failure: Error) => ({ failed: failure.message }),
    );

  function withFunction(): string {
    mkdirSync(path.join(root, "supabase/functions/checkout"), { recursive: true });
    writeFileSync(path.join(root, "supabase/functions/checkout/index.ts"), "export default () => new Response('ok');");
    return root;
  }

  it.each<[string, () => Promise<unknown>, number, unknown]>([
    ["the configuration query", () => fetchServiceConfig(), 8_000, { answered: undefined }],
    ["the balance", () => fetchBalance(), 30_000, { answered: null }],
    ["the revoke", () => revokeNirabToken(), 5_000, { answered: undefined }],
    ["a spec decision's status", () => fetchDecisionStatus("d-1"), 10_000, { answered: "unknown" }],
    ["the checkup", () => fetchCheckup("c1"), 60_000, { answered: null }],
    ["the checkup's repair", () => repairCheckup("c1"), 60_000, { answered: null }],
    ["a migration", () => migrateBackend("c1", "select 1"), 120_000, { failed: "service-timeout" }],
    ["the edge functions", () => deployEdgeFunctions("c1", withFunction()), 180_000, { answered: { result: "skipped", requiredSecrets: [] } }],
    ["a deletion", () => deleteBackend("c1"), 30_000, { failed: "service-timeout" }],
    ["the payments", () => savePaymentsConfig("c1", {}), 30_000, { failed: "service-timeout" }],
    ["the phone notes", () => fetchMessages("c1"), 30_000, { answered: [] }],
  ])("ends %s after its limit", async (_call, call, limitMs, outcome) => {
    // Only the timers: a call that reads the product folder first needs real turns of the loop
    // before its request leaves.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const net = installFakeFetch();
    let settled: unknown = "pending";
    void settle(call).then((value) => (settled = value));
    const deadline = Date.now() + 10_000;
    while (net.calls.length === 0 && Date.now() < deadline) await new Promise((resolve) => setImmediate(resolve));
    await vi.advanceTimersByTimeAsync(limitMs - 1);
    expect(settled).toBe("pending");
    expect(net.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toEqual(outcome);
  });
});

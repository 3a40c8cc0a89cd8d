import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAuthState, useAuthStore } from "../account/authStore";
import { exportBackendData, fetchHealth, fetchMetrics } from "./backendService";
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

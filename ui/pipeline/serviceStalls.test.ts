// Every client of the web service against the real stand-in on loopback, with the endpoint held
// open: silent (the connection accepted, not a byte back) or dripping (headers at once, then a
// body that never completes). Each call ends within its limit (shortened for the test through the
// setting testRequestLimitMs) with its own outcome, and the poll, sync or drain behind it goes on.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", async () => {
  const node = await import("../prompts/testing/nodeServices");
  const { promises: fs } = await import("node:fs");
  return { ...node, writeFile: (file: string, data: Uint8Array) => fs.writeFile(file, data) };
});

import { fetchServiceConfig, useAuthStore } from "../account/authStore";
import { fetchBalance } from "../account/balance";
import { testConnection } from "../account/probe";
import { revokeNirabToken } from "../account/signOut";
import { createCloudSync, fetchAdoptableProjects, useSyncStatusStore } from "../account/sync";
import { reportLoopTelemetry } from "../agent/loopTelemetry";
import type { AgentRunResult } from "../agent/runTypes";
import { createInvestorGrant, fetchDiscover, fetchProfile, saveProfile } from "../operations/network/networkService";
import { checkSlug, deployProduct, verifyDeploy } from "../operations/publish/deploy";
import type { ProjectRecord } from "../projects/projectsStore";
import { usePreferencesStore } from "../shell/preferences/store";
import { installFakeBridge } from "../shell/testing/fakeBridge";
import { fetchMessages, markMessageRead, postMessageReply } from "../workspace/phone/phoneNotes";
import { createDecision, fetchDecisionStatus, pollDecision, setDecisionStatus, stopDecisionPoll } from "./approvals";
import {
  connectCustomDomain,
  createAdminLink,
  deleteBackend,
  deployEdgeFunctions,
  exportBackendData,
  fetchCheckup,
  fetchCustomDomain,
  fetchDeleteInfo,
  fetchHealth,
  fetchMetrics,
  fetchSchemaStatus,
  migrateBackend,
  notifySelfHeal,
  provisionBackend,
  repairCheckup,
  saveFunctionSecret,
  savePaymentsConfig,
  sendHeartbeat,
} from "./backendService";
import { drainTeardownQueue, isDrainInFlight, useTeardownQueueStore } from "./teardownQueue";
import { useFakeService, virtualClock } from "./testing/fakeServiceHarness";

const fake = useFakeService();

// Every request limit of this file's calls, in place of the shipped ones (8 s to 3 minutes).
function limitRequests(ms: number) {
  installFakeBridge({ config: { serviceBaseUrl: fake.service().url, testRequestLimitMs: ms } });
}

let product: string;
beforeEach(() => {
  product = mkdtempSync(path.join(tmpdir(), "nirab-stalls-"));
  const folder = path.join(product, "supabase/functions/checkout");
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "index.ts"), 'const key = Deno.env.get("STRIPE_SECRET_KEY");');
  usePreferencesStore.getState().setTelemetryConsent(true);
});
afterEach(() => {
  stopDecisionPoll();
  usePreferencesStore.getState().setTelemetryConsent(false);
  rmSync(product, { recursive: true, force: true });
});

const stuckRun: AgentRunResult = {
  ok: false,
  text: "",
  raw: "",
  durationMs: 400_000,
  error: "claude-stuck-loop",
  loopDetail: { reason: "loop", fp: 7, repeatCount: 5 },
};

const deployDeps = {
  runBuild: async () => 0,
  collectFiles: async () => [{ path: "index.html", contentBase64: "PGh0bWw+" }],
  deployEdgeFunctions: async () => ({ result: "ok" as const }),
};

// The outcome of a call as a value: what it answered, or the text it failed with.
const outcomeOf = (call: () => Promise<unknown>) =>
  call().then(
    (value) => ({ answered: value }),
    (failure: Error) => ({ failed: failure.message }),
  );

type Case = [string, string, string, () => Promise<unknown>, { answered: unknown } | { failed: string }];

const cases: Case[] = [
  ["the configuration query", "GET", "/api/config", () => fetchServiceConfig(), { answered: undefined }],
  ["the connection test", "GET", "/api/config", () => testConnection(), { answered: { ok: false, reason: "timeout" } }],
  ["the balance", "GET", "/api/account/balance", () => fetchBalance(), { answered: null }],
  ["the revoke", "POST", "/api/account/revoke", () => revokeNirabToken(), { answered: undefined }],
  ["the adoption list", "GET", "/api/projects/adopt", () => fetchAdoptableProjects(), { answered: null }],
  ["a spec decision's post", "POST", "/api/decisions", () => createDecision({ clientId: "d-1", idea: "Café", spec: "# Café" }), { answered: undefined }],
  ["a spec decision's status", "GET", "/api/decisions/d-1", () => fetchDecisionStatus("d-1"), { answered: "unknown" }],
  ["a spec decision's update", "PATCH", "/api/decisions/d-1", () => setDecisionStatus("d-1", "cancelled"), { answered: undefined }],
  ["provisioning", "POST", "/api/backend/provision", () => provisionBackend("c1", { anonymous: false }, "", { clock: virtualClock() }), { failed: "service-timeout" }],
  ["the schema status", "GET", "/api/backend/schema-status", () => fetchSchemaStatus("c1", virtualClock()), { answered: null }],
  ["a migration", "POST", "/api/backend/migrate", () => migrateBackend("c1", "select 1"), { failed: "service-timeout" }],
  ["the edge functions", "POST", "/api/backend/deploy-functions", () => deployEdgeFunctions("c1", product), { answered: { result: "skipped", requiredSecrets: ["STRIPE_SECRET_KEY"] } }],
  ["a service key", "POST", "/api/backend/function-secrets", () => saveFunctionSecret("c1", "STRIPE_SECRET_KEY", "sk_test_1"), { failed: "service-timeout" }],
  ["the heartbeat", "POST", "/api/backend/heartbeat", () => sendHeartbeat("c1"), { answered: "transient" }],
  ["the data export", "POST", "/api/backend/export", () => exportBackendData("c1", product), { failed: "data-export-failed-timeout" }],
  ["the deletion info", "GET", "/api/backend/delete", () => fetchDeleteInfo("c1"), { answered: null }],
  ["a deletion", "POST", "/api/backend/delete", () => deleteBackend("c1"), { failed: "service-timeout" }],
  ["the payments", "POST", "/api/backend/payments-config", () => savePaymentsConfig("c1", { stripeSecret: "sk_test_1" }), { failed: "service-timeout" }],
  ["a custom domain's connection", "POST", "/api/backend/custom-domain", () => connectCustomDomain("c1", "shop.example.com"), { failed: "service-timeout" }],
  ["a custom domain's status", "GET", "/api/backend/custom-domain", () => fetchCustomDomain("c1"), { failed: "service-timeout" }],
  ["the metrics", "GET", "/api/backend/metrics", () => fetchMetrics("c1"), { failed: "metrics-timeout" }],
  ["the health", "GET", "/api/backend/health", () => fetchHealth("c1"), { answered: null }],
  ["the checkup", "GET", "/api/backend/checkup", () => fetchCheckup("c1"), { answered: null }],
  ["the checkup's repair", "POST", "/api/backend/checkup", () => repairCheckup("c1"), { answered: null }],
  ["the admin link", "POST", "/api/backend/admin-link", () => createAdminLink("c1", "live"), { failed: "service-timeout" }],
  ["the self-heal notice", "POST", "/api/self-heal/notify", () => notifySelfHeal("checkout", true), { answered: undefined }],
  ["the loop report", "POST", "/api/telemetry/loop", () => reportLoopTelemetry(stuckRun, "scaffold", 2), { answered: undefined }],
  ["the phone notes", "GET", "/api/messages", () => fetchMessages("c1"), { answered: [] }],
  ["a phone note's read mark", "PATCH", "/api/messages", () => markMessageRead("m-1"), { answered: undefined }],
  ["a phone note's answer", "POST", "/api/messages", () => postMessageReply("c1", "sys:note"), { answered: undefined }],
  ["the slug check", "GET", "/api/deploy/check", () => checkSlug("cafe", "c1"), { answered: "unknown" }],
  ["the upload", "POST", "/api/deploy", () => deployProduct({ clientId: "c1", idea: "Café", projectDir: product, slug: null, anonymous: false }, () => {}, deployDeps), { failed: "deploy-timeout" }],
  ["the late verification", "POST", "/api/deploy/verify", () => verifyDeploy("c1"), { answered: [] }],
  ["an investor share", "POST", "/api/investor/grants", () => createInvestorGrant({ markdown: "# DD", title: "Café" }), { failed: "grant-timeout" }],
  ["the public profile", "POST", "/api/profile", () => saveProfile({ projectClientId: "c1", pitch: "p", summary: "s", gates: { built: true, test: true, review: true, backend: false, live: true, packaged: false } }), { failed: "profile-timeout" }],
  ["the stored profile", "GET", "/api/profile", () => fetchProfile("c1"), { failed: "profile-get-timeout" }],
  ["the founders' directory", "GET", "/api/discover", () => fetchDiscover(), { failed: "discover-timeout" }],
];

describe.each(["silent", "drip"] as const)("a %s service", (mode) => {
  it.each(cases)("ends %s (%s %s) within its limit", async (_name, method, endpoint, call, outcome) => {
    limitRequests(300);
    fake.service().stall(method, endpoint, mode);
    const managedAi = useAuthStore.getState().managedAi;
    expect(await outcomeOf(call)).toEqual(outcome);
    const held = fake.service().calls(method, endpoint);
    expect(held.length).toBeGreaterThan(0);
    // The caller let go of every held request itself; none was left for the stand-in to drop.
    await vi.waitFor(() => expect(held.every((request) => typeof request.closedAt === "number")).toBe(true), { timeout: 10_000 });
    // A configuration reply that never came changes nothing.
    expect(useAuthStore.getState().managedAi).toBe(managedAi);
  });
});

describe("after a call that never ended", () => {
  beforeEach(() => limitRequests(1500));

  it("the sync reports the failure and the next change is sent", async () => {
    const record = (id: string) => ({ id, idea: `Idea ${id}`, createdAt: 1 }) as unknown as ProjectRecord;
    let projects = [record("a")];
    const sync = createCloudSync({ token: () => useAuthStore.getState().nirabToken, projects: () => projects, appVersion: async () => "0.8.14", now: () => 42 });
    try {
      fake.service().stall("POST", "/api/projects/sync", "silent");
      await sync.syncProjects(projects);
      expect(useSyncStatusStore.getState().status).toBe("error");

      fake.service().stall("POST", "/api/projects/sync", null);
      projects = [record("b"), record("a")];
      await sync.syncProjects(projects);
      expect(useSyncStatusStore.getState()).toMatchObject({ status: "synced", lastSyncedAt: 42 });
      expect(fake.service().calls("POST", "/api/projects/sync")).toHaveLength(2);
      expect(fake.service().state.synced?.projects).toHaveLength(2);
    } finally {
      sync.cancelSyncRetry();
    }
  });

  it("the approval poll asks again and sees an approval from the phone", async () => {
    await createDecision({ clientId: "d-phone", idea: "Café", spec: "# Café" });
    fake.service().stall("GET", "/api/decisions/*", "silent");
    const approved = vi.fn();
    pollDecision("d-phone", { onApproved: approved, onRejected: () => {} });
    await vi.waitFor(() => expect(fake.service().calls("GET", "/api/decisions/d-phone").length).toBeGreaterThanOrEqual(2), { timeout: 20_000, interval: 100 });

    fake.service().stall("GET", "/api/decisions/*", null);
    fake.service().backend.setDecisionStatus("d-phone", "approved");
    await vi.waitFor(() => expect(approved).toHaveBeenCalledTimes(1), { timeout: 20_000, interval: 100 });
  });

  it("the tear-down drain records the attempt and a later drain deletes the backends", async () => {
    const store = useTeardownQueueStore.getState();
    for (const id of ["gone-1", "gone-2"]) store.queue(id);
    try {
      fake.service().stall("POST", "/api/backend/delete", "silent");
      await drainTeardownQueue();
      expect(isDrainInFlight()).toBe(false);
      expect(useTeardownQueueStore.getState()).toMatchObject({ pending: ["gone-1", "gone-2"], attempts: { "gone-1": 1, "gone-2": 1 } });

      fake.service().stall("POST", "/api/backend/delete", null);
      await drainTeardownQueue();
      expect(useTeardownQueueStore.getState().pending).toEqual([]);
      expect(fake.service().calls("POST", "/api/backend/delete")).toHaveLength(4);
    } finally {
      for (const id of ["gone-1", "gone-2"]) useTeardownQueueStore.getState().dequeue(id);
    }
  });

  it("the configuration query takes the next reply", async () => {
    fake.service().setConfig({ managedAi: false, ecosystem: true });
    fake.service().stall("GET", "/api/config", "drip");
    await fetchServiceConfig();
    expect(useAuthStore.getState()).toMatchObject({ managedAi: true, ecosystem: false });
    fake.service().stall("GET", "/api/config", null);
    await fetchServiceConfig();
    expect(useAuthStore.getState()).toMatchObject({ managedAi: false, ecosystem: true });
  });
});

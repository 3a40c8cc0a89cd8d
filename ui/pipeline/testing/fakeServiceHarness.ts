// The shared stand-in web service, started in the test's own process, with the fake bridge
// pointing the interface at it and the auth store holding its token.

import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { initialAuthState, useAuthStore } from "../../account/authStore";
import { installFakeBridge, type FakeBridge } from "../../shell/testing/fakeBridge";
// @ts-expect-error: the stand-in is plain JavaScript shared with the end-to-end suites.
import { startFakeService } from "../../../tests/fakes/service/server.mjs";

export const serviceToken = "nrb_test_9a8b7c6d";

export interface FakeServiceRequest {
  method: string;
  path: string;
  query: string;
  headers: Record<string, string>;
  body: string;
  at: number;
  // When the caller gave up on a stalled request.
  closedAt?: number;
}

export interface FakeService {
  url: string;
  requests: FakeServiceRequest[];
  // What the account endpoints keep: the last synced list among them.
  state: { synced: { projects: unknown[] } | null; [key: string]: unknown };
  setConfig(config: Record<string, unknown>): void;
  backend: {
    provisionPolls: number;
    get(clientId: string): { url: string; anonKey: string; active: boolean; sql: string[]; functions: unknown[]; heartbeats: number; deleted: boolean } | null;
    setDeleteStatus(clientId: string, status: number | null): void;
    decision(id: string): { clientId: string; kind: string; idea: string; spec: string; status: string } | null;
    setDecisionStatus(id: string, status: string): void;
  };
  route(method: string, path: string, answer: (request: FakeServiceRequest) => unknown): void;
  // Every later request of the endpoint is held, "silent" or "drip", until released with null.
  stall(method: string, path: string, mode: "silent" | "drip" | null, timing?: { forMs?: number; everyMs?: number }): string[];
  calls(method?: string, path?: string): FakeServiceRequest[];
  waitFor(predicate: (request: FakeServiceRequest) => boolean, timeout?: number): Promise<FakeServiceRequest>;
  reset(): void;
  close(): Promise<void>;
}

// Starts one service for the file; every test gets a fresh bridge, a signed-in auth store and a
// service without recorded requests, routes or backends.
export function useFakeService(): { service: () => FakeService; bridge: () => FakeBridge } {
  let service: FakeService;
  let bridge: FakeBridge;
  beforeAll(async () => {
    service = await startFakeService({ token: serviceToken, config: { managedAi: true, ecosystem: false } });
  });
  afterAll(async () => {
    await service.close();
  });
  beforeEach(() => {
    service.reset();
    bridge = installFakeBridge({ config: { serviceBaseUrl: service.url } });
    useAuthStore.setState({ ...initialAuthState(), mode: "nirab", nirabToken: serviceToken, managedAi: true, authHydrated: true });
  });
  afterEach(() => {
    useAuthStore.setState(initialAuthState());
  });
  return { service: () => service, bridge: () => bridge };
}

// A clock that never waits: each sleep moves time on by its length.
export function virtualClock(start = 1_700_000_000_000) {
  let now = start;
  const sleeps: number[] = [];
  return {
    now: () => now,
    sleep: async (ms: number) => {
      sleeps.push(ms);
      now += ms;
    },
    advance: (ms: number) => {
      now += ms;
    },
    sleeps,
  };
}

export function bodies(service: FakeService, path: string): Record<string, unknown>[] {
  return service.requests.filter((r) => r.path === path && r.method !== "OPTIONS").map((r) => JSON.parse(r.body || "{}"));
}

// The stand-in service's founder network (tests/fakes/service/network.mjs), as the interface
// tests reach it.

import type { FakeService } from "../../../pipeline/testing/fakeServiceHarness";

export interface FakeNetwork {
  experts: Record<string, unknown>[];
  directory: Record<string, unknown>[];
  approveNext: boolean;
  connectFailure: { status: number; json?: unknown } | null;
  profiles: Map<string, { slug: string; pitch: string; summary: string; gates: Record<string, boolean> }>;
}

export function fakeNetworkOf(service: FakeService): FakeNetwork {
  return (service as unknown as { network: FakeNetwork }).network;
}

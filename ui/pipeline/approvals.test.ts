import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../account/authStore";
import { createDecision, fetchDecisionStatus, pollDecision, polledDecision, setDecisionStatus, stopDecisionPoll } from "./approvals";
import { useFakeService } from "./testing/fakeServiceHarness";

const fake = useFakeService();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => {
  stopDecisionPoll();
  vi.useRealTimers();
});

async function settle() {
  for (let i = 0; i < 50; i++) await new Promise((resolve) => setTimeout(resolve, 2));
}

async function tick() {
  vi.advanceTimersByTime(3000);
  await settle();
}

describe("posting and reading a decision", () => {
  it("posts a spec approval and reads and sets its status", async () => {
    await createDecision({ clientId: "d 1", idea: "Café", spec: "# Café" });
    expect(fake.service().backend.decision("d 1")).toEqual({ clientId: "d 1", kind: "spec_approval", idea: "Café", spec: "# Café", status: "pending" });
    expect(await fetchDecisionStatus("d 1")).toBe("pending");
    await setDecisionStatus("d 1", "cancelled");
    expect(await fetchDecisionStatus("d 1")).toBe("cancelled");
    expect(fake.service().requests.map((r) => r.path)).toContain("/api/decisions/d%201");
  });

  it("reads unknown for a missing decision, an odd status or a failure, and sends nothing without a token", async () => {
    expect(await fetchDecisionStatus("nope")).toBe("unknown");
    fake.service().route("GET", "/api/decisions/odd", () => ({ json: { status: "maybe" } }));
    expect(await fetchDecisionStatus("odd")).toBe("unknown");
    vi.spyOn(globalThis, "fetch").mockRejectedValueOnce(new TypeError("Failed to fetch"));
    expect(await fetchDecisionStatus("x")).toBe("unknown");
    useAuthStore.setState({ nirabToken: null });
    const before = fake.service().requests.length;
    await createDecision({ clientId: "d2", idea: "i", spec: "s" });
    await setDecisionStatus("d2", "approved");
    expect(await fetchDecisionStatus("d2")).toBe("unknown");
    expect(fake.service().requests.length).toBe(before);
  });
});

describe("polling", () => {
  it("asks every three seconds until approved, then calls the approval once and stops", async () => {
    await createDecision({ clientId: "p1", idea: "i", spec: "s" });
    const onApproved = vi.fn();
    const onRejected = vi.fn();
    pollDecision("p1", { onApproved, onRejected });
    await tick();
    await tick();
    expect(onApproved).not.toHaveBeenCalled();
    fake.service().backend.setDecisionStatus("p1", "approved");
    await tick();
    await tick();
    expect(onApproved).toHaveBeenCalledTimes(1);
    expect(onRejected).not.toHaveBeenCalled();
    expect(polledDecision()).toBeNull();
    expect(fake.service().requests.filter((r) => r.path === "/api/decisions/p1")).toHaveLength(3);
  });

  it("resets on a rejection, stops silently on a cancellation and keeps going through failures", async () => {
    await createDecision({ clientId: "p2", idea: "i", spec: "s" });
    const handlers = { onApproved: vi.fn(), onRejected: vi.fn() };
    pollDecision("p2", handlers);
    fake.service().route("GET", "/api/decisions/p2", () => ({ status: 503, json: {} }));
    await tick();
    expect(polledDecision()).toBe("p2");
    fake.service().reset();
    await createDecision({ clientId: "p2", idea: "i", spec: "s" });
    fake.service().backend.setDecisionStatus("p2", "rejected");
    await tick();
    expect(handlers.onRejected).toHaveBeenCalledTimes(1);

    await createDecision({ clientId: "p3", idea: "i", spec: "s" });
    const other = { onApproved: vi.fn(), onRejected: vi.fn() };
    pollDecision("p3", other);
    fake.service().backend.setDecisionStatus("p3", "cancelled");
    await tick();
    expect(polledDecision()).toBeNull();
    expect(other.onApproved).not.toHaveBeenCalled();
    expect(other.onRejected).not.toHaveBeenCalled();
  });

  it("drops an answer that arrives after the poll was replaced", async () => {
    await createDecision({ clientId: "old", idea: "i", spec: "s" });
    await createDecision({ clientId: "new", idea: "i", spec: "s" });
    fake.service().backend.setDecisionStatus("old", "approved");
    const stale = { onApproved: vi.fn(), onRejected: vi.fn() };
    pollDecision("old", stale);
    vi.advanceTimersByTime(3000);
    // The question for "old" is in flight when a new spec's poll replaces it.
    pollDecision("new", { onApproved: vi.fn(), onRejected: vi.fn() });
    await settle();
    expect(stale.onApproved).not.toHaveBeenCalled();
    expect(polledDecision()).toBe("new");
  });
});

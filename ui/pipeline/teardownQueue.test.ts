import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../account/authStore";
import { provisionBackend } from "./backendService";
import {
  drainTeardownQueue,
  isDrainInFlight,
  migrateTeardownQueue,
  teardownFailureAction,
  teardownQueueKey,
  useTeardownQueueStore,
} from "./teardownQueue";
import { useFakeService, virtualClock } from "./testing/fakeServiceHarness";

const fake = useFakeService();
const queue = () => useTeardownQueueStore.getState();

beforeEach(() => {
  useTeardownQueueStore.setState({ pending: [], attempts: {} });
});

describe("the queue", () => {
  it("queues an id once, counts its failures and forgets them when it leaves", () => {
    queue().queue("a");
    queue().queue("b");
    queue().queue("a");
    expect(queue().pending).toEqual(["a", "b"]);
    expect(queue().recordAttempt("a")).toBe(1);
    expect(queue().recordAttempt("a")).toBe(2);
    queue().dequeue("a");
    expect(queue()).toMatchObject({ pending: ["b"], attempts: {} });
  });

  it("is persisted under its key with version 2", () => {
    queue().queue("kept");
    expect(JSON.parse(localStorage.getItem(teardownQueueKey) ?? "null")).toEqual({
      state: { pending: ["kept"], attempts: {} },
      version: 2,
    });
  });

  it.each([
    [{ pending: ["a", "a", 3, "b"], attempts: { a: 2, b: "x" } }, { pending: ["a", "b"], attempts: { a: 2 } }],
    [{ pending: "a" }, { pending: [], attempts: {} }],
    [null, { pending: [], attempts: {} }],
    [{ pending: ["a", "b", "c"], attempts: { a: 1e300, b: -1, c: 3 } }, { pending: ["a", "b", "c"], attempts: { c: 3 } }],
  ])("migrates an older stored value %j to %j", (stored, expected) => {
    expect(migrateTeardownQueue(stored)).toEqual(expected);
  });
});

describe("what a deletion failure means", () => {
  it.each([
    ["signin-required", "keep"],
    ["backend-delete-failed-400", "drop"],
    ["backend-delete-failed-404", "drop"],
    ["backend-delete-failed-410", "drop"],
    ["backend-delete-failed-408", "retry"],
    ["backend-delete-failed-429", "retry"],
    ["backend-delete-failed-500", "retry"],
    ["backend-delete-failed-503", "retry"],
    ["Failed to fetch", "retry"],
  ])("%s: %s", (message, expected) => {
    expect(teardownFailureAction(message)).toBe(expected);
  });
});

describe("draining against the service", () => {
  async function backendFor(clientId: string) {
    fake.service().backend.provisionPolls = 0;
    await provisionBackend(clientId, { anonymous: false }, "", { clock: virtualClock() });
  }

  it("deletes every queued backend and empties the queue", async () => {
    await backendFor("x1");
    await backendFor("x2");
    queue().queue("x1");
    queue().queue("x2");
    await drainTeardownQueue();
    expect(queue().pending).toEqual([]);
    expect(fake.service().backend.get("x1")?.deleted).toBe(true);
    expect(fake.service().backend.get("x2")?.deleted).toBe(true);
  });

  it("gives up a deletion answered 503 after the eighth drain, and drops one answered 404 at once", async () => {
    const log = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.service().backend.setDeleteStatus("busy", 503);
    fake.service().backend.setDeleteStatus("unknown", 404);
    queue().queue("busy");
    queue().queue("unknown");
    await drainTeardownQueue();
    expect(queue()).toMatchObject({ pending: ["busy"], attempts: { busy: 1 } });
    for (let drain = 2; drain <= 7; drain++) await drainTeardownQueue();
    expect(queue()).toMatchObject({ pending: ["busy"], attempts: { busy: 7 } });
    await drainTeardownQueue();
    expect(queue()).toMatchObject({ pending: [], attempts: {} });
    expect(log).toHaveBeenCalledWith("teardown drain:", "busy", 8, "denemede yakınsamadı, vazgeçildi");
  });

  it("keeps a deletion answered 429 or 408 queued, counting it like a server error", async () => {
    fake.service().backend.setDeleteStatus("limited", 429);
    fake.service().backend.setDeleteStatus("slow", 408);
    queue().queue("limited");
    queue().queue("slow");
    await drainTeardownQueue();
    expect(queue()).toMatchObject({ pending: ["limited", "slow"], attempts: { limited: 1, slow: 1 } });
  });

  it("leaves an id untouched when the service asks for sign-in", async () => {
    fake.service().backend.setDeleteStatus("s", 401);
    queue().queue("s");
    queue().recordAttempt("s");
    await drainTeardownQueue();
    expect(queue()).toMatchObject({ pending: ["s"], attempts: { s: 1 } });
  });

  it("sends nothing without a token", async () => {
    useAuthStore.setState({ nirabToken: null });
    queue().queue("x");
    await drainTeardownQueue();
    expect(fake.service().requests).toEqual([]);
    expect(queue().pending).toEqual(["x"]);
  });

  it("runs one drain at a time; a trigger during a drain returns at once", async () => {
    await backendFor("one");
    queue().queue("one");
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const deleted: string[] = [];
    const deps = {
      hasToken: () => true,
      deleteBackend: async (id: string) => {
        await gate;
        deleted.push(id);
      },
      log: () => {},
    };
    const first = drainTeardownQueue(deps);
    expect(isDrainInFlight()).toBe(true);
    await drainTeardownQueue(deps);
    expect(deleted).toEqual([]);
    release();
    await first;
    expect(deleted).toEqual(["one"]);
    expect(isDrainInFlight()).toBe(false);
  });
});

describe("the stored queue as it loads", () => {
  // The same version as the store's own: no migration runs, only the load.
  it.each<[string, unknown, { pending: string[]; attempts: Record<string, number> }]>([
    ["a valid queue", { state: { pending: ["a", "b"], attempts: { a: 2 } }, version: 2 }, { pending: ["a", "b"], attempts: { a: 2 } }],
    ["a pending list that is null", { state: { pending: null, attempts: { a: 1 } }, version: 2 }, { pending: [], attempts: { a: 1 } }],
    ["ids that are not text among valid ones", { state: { pending: ["a", null, 4, "", "b"], attempts: {} }, version: 2 }, { pending: ["a", "b"], attempts: {} }],
    ["counts that are lists or text", { state: { pending: ["a"], attempts: ["a"] }, version: 2 }, { pending: ["a"], attempts: {} }],
    ["a count below one", { state: { pending: ["a", "b"], attempts: { a: 0, b: 3 } }, version: 2 }, { pending: ["a", "b"], attempts: { b: 3 } }],
    ["a state that is text", { state: "a,b", version: 2 }, { pending: [], attempts: {} }],
    ["text that is not JSON", "{", { pending: [], attempts: {} }],
  ])("%s", async (_case, stored, expected) => {
    localStorage.setItem(teardownQueueKey, typeof stored === "string" ? stored : JSON.stringify(stored));
    await useTeardownQueueStore.persist.rehydrate();
    expect({ pending: queue().pending, attempts: queue().attempts }).toEqual(expected);
    queue().queue("new");
    expect(queue().pending).toContain("new");
  });
});

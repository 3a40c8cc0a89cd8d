import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import { watchCloudSync } from "../shell/appHooks/cloudSyncDebounce";
import { installFakeBridge } from "../shell/testing/fakeBridge";
import { initialAuthState, useAuthStore } from "./authStore";
import {
  cloudSyncSource,
  createCloudSync,
  fetchAdoptableProjects,
  useSyncStatusStore,
  webAddressOrNull,
  type CloudSync,
} from "./sync";
import { installFakeFetch, reply } from "./testing/fakeFetch";

const record = (id: string, idea = `idea ${id}`): ProjectRecord => ({ id, idea, projectDir: `/home/f/NirabProjects/${id}` });

let sync: CloudSync;
let stopWatching: () => void;

// The debounce of the application-wide hook over the real projects store, feeding a fresh sync.
function startSyncing() {
  sync = createCloudSync({
    token: () => useAuthStore.getState().nirabToken,
    projects: () => useProjectsStore.getState().projects,
    appVersion: async () => "0.8.14",
    now: () => Date.now(),
  });
  stopWatching = watchCloudSync({ ...cloudSyncSource, syncProjects: sync.syncProjects });
}

const sentIds = (call: { json(): unknown }) => (call.json() as { projects: ProjectRecord[] }).projects.map((p) => p.id);

beforeEach(() => {
  vi.useFakeTimers();
  installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } });
  useAuthStore.setState({ ...initialAuthState(), nirabToken: "tok-1", mode: "nirab" });
  useProjectsStore.setState({ projects: [] });
  useSyncStatusStore.setState({ status: "idle", lastSyncedAt: null });
});

afterEach(() => {
  stopWatching?.();
  sync?.cancelSyncRetry();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the projects sync", () => {
  it("turns three quick changes into one request 1.5 s after the last, with the whole list", async () => {
    const net = installFakeFetch(() => reply(200, {}));
    startSyncing();
    await vi.advanceTimersByTimeAsync(1500); // the sync asked for at start
    expect(net.calls).toHaveLength(1);

    const { add } = useProjectsStore.getState();
    add(record("a"));
    await vi.advanceTimersByTimeAsync(400);
    add(record("b"));
    await vi.advanceTimersByTimeAsync(400);
    add(record("c"));
    await vi.advanceTimersByTimeAsync(1500 - 1);
    expect(net.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls).toHaveLength(2);

    const [call] = net.calls.slice(-1);
    expect(call.url).toBe("https://svc.example/api/projects/sync");
    expect(call.method).toBe("POST");
    expect(call.headers).toMatchObject({ "x-api-key": "tok-1", "content-type": "application/json" });
    expect(call.json()).toEqual({ projects: [record("c"), record("b"), record("a")], full: true, appVersion: "0.8.14" });
    expect(useSyncStatusStore.getState()).toMatchObject({ status: "synced", lastSyncedAt: Date.now() });
  });

  it("sends exactly one follow-up with the newest list for changes made during a request", async () => {
    const net = installFakeFetch();
    startSyncing();
    useProjectsStore.getState().add(record("a"));
    await vi.advanceTimersByTimeAsync(1500);
    expect(net.calls).toHaveLength(1);
    expect(useSyncStatusStore.getState().status).toBe("syncing");

    useProjectsStore.getState().add(record("b"));
    await vi.advanceTimersByTimeAsync(1500);
    useProjectsStore.getState().add(record("c"));
    await vi.advanceTimersByTimeAsync(1500);
    expect(net.calls).toHaveLength(1); // still the first one in flight

    net.calls[0].respond(200);
    await vi.advanceTimersByTimeAsync(0);
    expect(net.calls).toHaveLength(2);
    expect(sentIds(net.calls[1])).toEqual(["c", "b", "a"]);

    net.calls[1].respond(200);
    await vi.advanceTimersByTimeAsync(20_000 * 2);
    expect(net.calls).toHaveLength(2);
    expect(useSyncStatusStore.getState().status).toBe("synced");
  });

  it.each([
    ["a 500", (call: { respond(s: number): void }) => call.respond(500)],
    ["a 401", (call: { respond(s: number): void }) => call.respond(401)],
    ["a network failure", (call: { fail(): void }) => call.fail()],
  ])("after %s shows pending and retries once 20 s later", async (_, answer) => {
    const net = installFakeFetch();
    startSyncing();
    await vi.advanceTimersByTimeAsync(1500);
    answer(net.calls[0] as never);
    await vi.advanceTimersByTimeAsync(0);
    expect(useSyncStatusStore.getState().status).toBe("error");

    // A second failure while the retry waits neither extends nor doubles it.
    sync.scheduleSyncRetry();
    await vi.advanceTimersByTimeAsync(20_000 - 1);
    expect(net.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls).toHaveLength(2);
    net.calls[1].respond(200);
    await vi.advanceTimersByTimeAsync(20_000 * 3);
    expect(net.calls).toHaveLength(2);
    expect(useSyncStatusStore.getState().status).toBe("synced");
  });

  it("keeps retrying every 20 s while the failures last", async () => {
    const net = installFakeFetch(() => reply(503));
    startSyncing();
    await vi.advanceTimersByTimeAsync(1500 + 3 * 20_000);
    expect(net.calls).toHaveLength(4);
  });

  it("lets a local change's sync cancel a waiting retry", async () => {
    const net = installFakeFetch(() => (net.calls.length === 1 ? reply(500) : reply(200)));
    startSyncing();
    await vi.advanceTimersByTimeAsync(1500);
    expect(useSyncStatusStore.getState().status).toBe("error");
    await vi.advanceTimersByTimeAsync(5000);
    useProjectsStore.getState().add(record("a"));
    await vi.advanceTimersByTimeAsync(1500);
    expect(net.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(20_000 * 2);
    expect(net.calls).toHaveLength(2);
  });

  it("sends nothing and keeps the status while signed out", async () => {
    const net = installFakeFetch(() => reply(200));
    useAuthStore.setState({ nirabToken: null, mode: "local" });
    useSyncStatusStore.setState({ status: "error" });
    startSyncing();
    useProjectsStore.getState().add(record("a"));
    await vi.advanceTimersByTimeAsync(1500 + 20_000);
    await sync.syncProjects(useProjectsStore.getState().projects);
    expect(net.calls).toHaveLength(0);
    expect(useSyncStatusStore.getState().status).toBe("error");
  });

  it("sends an empty version when the application cannot tell it", async () => {
    const net = installFakeFetch(() => reply(200));
    const { getAppVersionCached } = await import("./sync");
    installFakeBridge({ config: { serviceBaseUrl: "https://svc.example" } }).fail("app.version", "no app service");
    sync = createCloudSync({ token: () => "tok-1", projects: () => [], appVersion: getAppVersionCached, now: () => 1 });
    await sync.syncProjects([]);
    expect(net.calls[0].json()).toEqual({ projects: [], full: true, appVersion: "" });
  });
});

describe("the products kept on the account", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["a list", reply(200, { projects: [{ id: "p1", idea: "Kahve" }] }), [{ id: "p1", idea: "Kahve" }]],
    ["an empty list", reply(200, { projects: [] }), []],
    ["no list", reply(200, { projects: {} }), null],
    ["an error status", reply(500, { projects: [] }), null],
    ["a page instead of JSON", reply(200, "<html>portal</html>"), null],
    ["no network", new TypeError("Load failed"), null],
  ])("reads %s", async (_, answer, expected) => {
    const net = installFakeFetch(() => answer);
    expect(await fetchAdoptableProjects()).toEqual(expected);
    expect(net.calls[0].url).toBe("https://svc.example/api/projects/adopt");
    expect(net.calls[0].headers["x-api-key"]).toBe("tok-1");
  });

  // The records the service sends back are outside text, as hostile as a damaged store.
  it.each<[string, unknown, unknown]>([
    ["a record with a time no date holds", { id: "p1", idea: "Kahve", createdAt: 1e300, costUsd: -5 }, { id: "p1", idea: "Kahve" }],
    ["a null", null, null],
    ["a number", 7, null],
    ["a list where a record belongs", [{ id: "p1", idea: "Kahve" }], null],
    ["neither id nor idea", { deployUrl: "https://x.nirab.app" }, null],
    ["an id that is a number", { id: 42, idea: "Kahve" }, { id: "", idea: "Kahve" }],
    ["an idea that is an object", { id: "p1", idea: { text: "Kahve" } }, { id: "p1", idea: "" }],
    ["an id too long for one", { id: "p".repeat(201), idea: "Kahve" }, { id: "", idea: "Kahve" }],
    ["an idea of a million characters and one", { id: "p1", idea: "x".repeat(1_000_001) }, { id: "p1", idea: "" }],
    ["an address too long for one", { id: "p1", idea: "Kahve", deployUrl: `https://${"a".repeat(2041)}` }, { id: "p1", idea: "Kahve" }],
    ["a slug that is junk", { id: "p1", idea: "Kahve", liveSlug: { deep: [[]] }, deployUrl: "https://kahve.nirab.app" }, { id: "p1", idea: "Kahve", deployUrl: "https://kahve.nirab.app" }],
  ])("reads %s in the list", async (_, item, expected) => {
    installFakeFetch(() => reply(200, { projects: [item, { id: "p2", idea: "Bisiklet" }] }));
    expect(await fetchAdoptableProjects()).toEqual([...(expected ? [expected] : []), { id: "p2", idea: "Bisiklet" }]);
  });

  it("lists at most a thousand of the account's products", async () => {
    installFakeFetch(() => reply(200, { projects: Array.from({ length: 1500 }, (_, i) => ({ id: `p${i}`, idea: `idea ${i}` })) }));
    const listed = await fetchAdoptableProjects();
    expect(listed).toHaveLength(1000);
    expect(listed?.[999]).toEqual({ id: "p999", idea: "idea 999" });
  });

  it("asks nothing while signed out", async () => {
    const net = installFakeFetch(() => reply(200, { projects: [] }));
    useAuthStore.setState({ nirabToken: null });
    expect(await fetchAdoptableProjects()).toBeNull();
    expect(net.calls).toHaveLength(0);
  });

  it.each([
    ["https://kahve.nirab.app", "https://kahve.nirab.app/"],
    ["http://localhost:5173/x", "http://localhost:5173/x"],
    ["mailto:someone@example.com", null],
    ["file:///etc/passwd", null],
    ["javascript:alert(1)", null],
    ["nirab://auth?token=x", null],
    ["kahve.nirab.app", null],
    ["", null],
    [42, null],
  ])("opens %s as %s", (address, opened) => {
    expect(webAddressOrNull(address)).toBe(opened);
  });
});

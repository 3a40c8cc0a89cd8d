import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";

import { i18n } from "../../i18n";
import { installFakeBridge, type FakeBridge } from "../testing/fakeBridge";
import { watchCloudSync } from "./cloudSyncDebounce";
import { healAfterSwitchDelayMs, healPollIntervalMs, watchSelfHeal, type HealWatchState } from "./selfHealPoller";
import { buildNotifyKind, publishNotifyKind, watchStatusNotifications, type StatusSnapshot } from "./statusNotifications";

describe("which status change is worth a notification", () => {
  it.each([
    ["building", "done", "ready"],
    ["testing", "done", "ready"],
    ["healing", "error", "failed"],
    ["spec", "review-spec", "needs-approval"],
    ["checking", "error", "failed"],
    ["reviewing", "done", "ready"],
    ["building", "interrupted", null],
    ["building", "building", null],
    ["idle", "error", null],
    ["review-spec", "building", null],
    ["done", "idle", null],
  ])("build %s → %s: %s", (previous, next, kind) => {
    expect(buildNotifyKind(previous, next)).toBe(kind);
  });

  it.each([
    ["a held change", true, false, "held"],
    ["a background heal that failed and left the product as it was", false, true, "failed"],
  ])("build building → done with %s: %s", (_name, held, healFailed, kind) => {
    expect(buildNotifyKind("building", "done", held, healFailed)).toBe(kind);
  });

  it.each([
    ["uploading", "done", "published"],
    ["building", "done", "published"],
    ["building", "error", "publish-failed"],
    ["uploading", "idle", null],
    ["idle", "done", null],
    ["done", "error", null],
    ["uploading", "uploading", null],
  ])("publish %s → %s: %s", (previous, next, kind) => {
    expect(publishNotifyKind(previous, next)).toBe(kind);
  });
});

describe("status notifications", () => {
  let bridge: FakeBridge;
  let stop: () => void;
  const build = createStore<StatusSnapshot>()(() => ({ status: "idle", deployStatus: "idle", deployUrl: null }));
  const notified = () => bridge.callsOf("notification.notify").map((call) => call.args);

  beforeEach(async () => {
    await i18n.changeLanguage("en");
    (globalThis as { Notification?: unknown }).Notification = { permission: "granted" };
    build.setState({ status: "idle", deployStatus: "idle", deployUrl: null, runnableHold: null });
    bridge = installFakeBridge().handle("notification.notify", null).handle("window.isFocused", false);
    stop = watchStatusNotifications(build);
  });
  afterEach(() => stop());

  it("tells the founder in the background that the product is ready", async () => {
    build.setState({ status: "building" });
    build.setState({ status: "done" });
    await bridge.settle();
    expect(notified()).toEqual([{ title: "Your product is ready", body: "Come back to Nirab and take a look." }]);
  });

  it("tells the founder that a fix waits for a decision, not that the product is ready, when a heal held its change", async () => {
    build.setState({ status: "building" });
    build.setState({ status: "done", runnableHold: { files: ["package.json"], healFlow: "cart" } });
    await bridge.settle();
    expect(notified()).toEqual([{ title: "A fix is waiting for your decision", body: "Come back to Nirab and look at it — nothing of it runs until you've decided." }]);
  });

  it("stays quiet while the window has the focus, and for changes that do not come from running work", async () => {
    bridge.handle("window.isFocused", true);
    build.setState({ status: "building" });
    build.setState({ status: "done" });
    bridge.handle("window.isFocused", false);
    build.setState({ status: "error" });
    await bridge.settle();
    expect(notified()).toEqual([]);
  });

  it("notifies anyway when the focus cannot be asked", async () => {
    bridge.fail("window.isFocused", "window.isFocused not allowed");
    build.setState({ status: "spec" });
    build.setState({ status: "review-spec" });
    await bridge.settle();
    expect(notified()).toEqual([{ title: "Your plan is ready", body: "I'm waiting for your OK — just pop back into Nirab." }]);
  });

  it("names the live host of a published product, and falls back when the address has none", async () => {
    build.setState({ deployStatus: "uploading" });
    build.setState({ deployStatus: "done", deployUrl: "https://shop-42.nirab.example/welcome" });
    build.setState({ deployStatus: "building" });
    build.setState({ deployStatus: "done", deployUrl: "not an address" });
    build.setState({ deployStatus: "uploading" });
    build.setState({ deployStatus: "error" });
    await bridge.settle();
    expect(notified()).toEqual([
      { title: "Your product is live", body: "Address: shop-42.nirab.example" },
      { title: "Your product is live", body: "You can see the address in Nirab." },
      { title: "I couldn't publish it", body: "Come back to Nirab and we'll sort it out." },
    ]);
  });

  it.each([
    ["https://shop-42.nirab.example:8443/welcome", "en", "Address: shop-42.nirab.example"],
    ["http://127.0.0.1:4173/", "en", "Address: 127.0.0.1"],
    ["https://cafe.nirab.app", "tr", "Adres: cafe.nirab.app"],
    ["https://[::1]:5173/", "en", "Address: [::1]"],
  ])("names %s by its host without the port (%s)", async (deployUrl, lang, body) => {
    await i18n.changeLanguage(lang);
    build.setState({ deployStatus: "uploading" });
    build.setState({ deployStatus: "done", deployUrl });
    await bridge.settle();
    expect(notified().map((n) => n.body)).toEqual([body]);
  });

  it("writes in the founder's current language", async () => {
    await i18n.changeLanguage("tr");
    build.setState({ status: "healing" });
    build.setState({ status: "error" });
    await bridge.settle();
    expect(notified()).toEqual([{ title: "Bir şey takıldı", body: "Nirab'e dön — ne olduğunu ve ne yapabileceğini anlattım." }]);
  });
});

describe("cloud sync debounce", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function projectsSource(hydrated: boolean) {
    const store = createStore<{ projects: string[] }>()(() => ({ projects: [] }));
    const hydrationListeners = new Set<() => void>();
    const synced: string[][] = [];
    return {
      store,
      synced,
      finishHydration: () => {
        hydrated = true;
        hydrationListeners.forEach((listener) => listener());
      },
      source: {
        hasHydrated: () => hydrated,
        onFinishHydration: (listener: () => void) => {
          hydrationListeners.add(listener);
          return () => hydrationListeners.delete(listener);
        },
        subscribe: (listener: () => void) => store.subscribe(listener),
        getProjects: () => store.getState().projects,
        syncProjects: (projects: string[]) => void synced.push(projects),
      },
    };
  }

  it("syncs once 1.5 s after start, and once 1.5 s after the last of ten quick changes", async () => {
    const { store, synced, source } = projectsSource(true);
    const stop = watchCloudSync(source);
    await vi.advanceTimersByTimeAsync(1500);
    expect(synced).toEqual([[]]);
    for (let i = 1; i <= 10; i++) {
      store.setState({ projects: Array.from({ length: i }, (_, n) => `p${n}`) });
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(1500 - 101);
    expect(synced).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(synced).toHaveLength(2);
    expect(synced[1]).toHaveLength(10);
    stop();
  });

  it("waits for the projects store to load before the first sync", async () => {
    const { synced, source, finishHydration } = projectsSource(false);
    const stop = watchCloudSync(source);
    await vi.advanceTimersByTimeAsync(10 * 1500);
    expect(synced).toEqual([]);
    finishHydration();
    await vi.advanceTimersByTimeAsync(1500);
    expect(synced).toEqual([[]]);
    stop();
  });

  it("cancels the waiting sync and stops watching on teardown", async () => {
    const { store, synced, source } = projectsSource(true);
    const stop = watchCloudSync(source);
    await vi.advanceTimersByTimeAsync(1500);
    store.setState({ projects: ["a"] });
    stop();
    store.setState({ projects: ["a", "b"] });
    await vi.advanceTimersByTimeAsync(10 * 1500);
    expect(synced).toEqual([[]]);
  });
});

describe("self-heal poller timing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function healSource(look: (isTornDown: () => boolean) => Promise<void> = async () => {}) {
    const store = createStore<HealWatchState>()(() => ({ status: "idle", currentProjectId: null }));
    const looks: number[] = [];
    return {
      store,
      looks,
      source: {
        getState: store.getState,
        subscribe: store.subscribe,
        look: async (isTornDown: () => boolean) => {
          looks.push(Date.now());
          await look(isTornDown);
        },
      },
    };
  }

  it("looks 20 s after start and then every 10 minutes", async () => {
    const { looks, source } = healSource();
    const start = Date.now();
    const stop = watchSelfHeal(source);
    await vi.advanceTimersByTimeAsync(20_000 - 1);
    expect(looks).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(2 * healPollIntervalMs);
    expect(looks.map((at) => at - start)).toEqual([20_000, healPollIntervalMs, 2 * healPollIntervalMs]);
    stop();
  });

  it.each<[string, { firstMs: number; intervalMs: number; afterSwitchMs: number } | undefined, number[], number]>([
    ["the standard timing", undefined, [20_000, 600_000], 4_000],
    ["the test build's shortened timing", { firstMs: 1_000, intervalMs: 1_500, afterSwitchMs: 500 }, [1_000, 1_500, 3_000, 4_500], 500],
  ])("keeps %s", async (_name, timers, firstLooks, afterSwitch) => {
    const { looks, store, source } = healSource();
    const start = Date.now();
    const stop = watchSelfHeal({ ...source, timers });
    await vi.advanceTimersByTimeAsync(firstLooks.at(-1)!);
    expect(looks.map((at) => at - start)).toEqual(firstLooks);
    looks.length = 0;
    const switched = Date.now();
    store.setState({ status: "done", currentProjectId: "p2" });
    await vi.advanceTimersByTimeAsync(afterSwitch);
    expect(looks.map((at) => at - switched)).toContain(afterSwitch);
    stop();
  });

  it("looks 4 s after switching to another finished product, not after coming back to the same one", async () => {
    const { store, looks, source } = healSource();
    const stop = watchSelfHeal(source);
    const start = Date.now();
    // The switch replaces the pending first look.
    store.setState({ status: "done", currentProjectId: "a" });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(looks.map((at) => at - start)).toEqual([healAfterSwitchDelayMs]);

    store.setState({ status: "done", currentProjectId: "a" });
    store.setState({ status: "building", currentProjectId: "b" });
    await vi.advanceTimersByTimeAsync(healAfterSwitchDelayMs * 2);
    expect(looks).toHaveLength(1);

    store.setState({ status: "done", currentProjectId: "b" });
    store.setState({ status: "done", currentProjectId: "c" });
    await vi.advanceTimersByTimeAsync(healAfterSwitchDelayMs);
    expect(looks).toHaveLength(2);
    stop();
  });

  it("runs one look at a time and tells a running look about the teardown", async () => {
    let release!: () => void;
    const seen: boolean[] = [];
    const { store, looks, source } = healSource(
      (isTornDown) =>
        new Promise<void>((resolve) => {
          release = () => {
            seen.push(isTornDown());
            resolve();
          };
        }),
    );
    const stop = watchSelfHeal(source);
    await vi.advanceTimersByTimeAsync(20_000);
    store.setState({ status: "done", currentProjectId: "x" });
    await vi.advanceTimersByTimeAsync(healAfterSwitchDelayMs);
    expect(looks).toHaveLength(1);
    stop();
    release();
    await vi.advanceTimersByTimeAsync(healPollIntervalMs);
    expect(seen).toEqual([true]);
    expect(looks).toHaveLength(1);
  });
});

import { describe, expect, it } from "vitest";

import { createBuildStore } from "../../pipeline/buildStore";
import { NoCaptureError } from "./browser";
import { installStoreAssetActions, type StoreAssetDeps } from "./storeActions";

function setup(overrides: Partial<StoreAssetDeps> = {}) {
  const asked: string[] = [];
  const deps: StoreAssetDeps = {
    runStoreListing: async () => "## App name\nKafe",
    saveListing: async () => {},
    captureStoreScreenshots: async (url) => {
      asked.push(url);
      return { paths: ["/p/store-assets/screenshot-1.png", "/p/store-assets/screenshot-2.png"], multiScreen: false };
    },
    makeStoreIcon: async () => true,
    makeFeatureGraphic: async () => {},
    ...overrides,
  };
  const store = createBuildStore({ killProcess: async () => {}, clearResume: () => {}, loadResume: () => null, updateProject: () => {} });
  installStoreAssetActions(store, deps);
  store.setState({ status: "done", projectDir: "/p" });
  return { store, asked };
}

describe("store assets", () => {
  it("shoots the development server's own address, not the web-edit proxy's", async () => {
    const t = setup();
    t.store.setState({ previewStatus: "running", previewUrl: "http://127.0.0.1:7000", previewDevUrl: "http://localhost:5173", previewHasEditor: true });
    await t.store.getState().generateStoreScreenshots!();
    expect(t.asked).toEqual(["http://localhost:5173"]);
    expect(t.store.getState()).toMatchObject({ screenshotStatus: "ready", screenshotCount: 2, screenshotMultiScreen: false });
  });

  it.each([
    ["no running preview", { previewStatus: "idle" as const }, {}, "no-preview"],
    ["no browser", {}, { captureStoreScreenshots: async () => Promise.reject(new NoCaptureError()) }, "no-tool"],
    ["a browser stopped at its time limit", {}, { captureStoreScreenshots: async () => Promise.reject(new Error("capture-failed")) }, "failed"],
  ])("ends in an error for %s, never generating", async (_name, state, overrides, error) => {
    const t = setup(overrides);
    t.store.setState({ previewStatus: "running", previewUrl: "http://127.0.0.1:7000", previewDevUrl: "http://127.0.0.1:5173", ...state });
    await t.store.getState().generateStoreScreenshots!();
    expect(t.store.getState()).toMatchObject({ screenshotStatus: "error", screenshotError: error });
  });

  it("drops a result that arrives for another product", async () => {
    let finish!: () => void;
    const t = setup({ makeStoreIcon: () => new Promise((resolve) => (finish = () => resolve(true))) });
    const running = t.store.getState().generateStoreIcon!();
    t.store.setState({ projectDir: "/other", iconStatus: "idle" });
    finish();
    await running;
    expect(t.store.getState().iconStatus).toBe("idle");
  });

  it.each([
    ["the same product opened again", (t: ReturnType<typeof setup>) => t.store.setState({ listingStatus: "idle", currentProjectId: "a" })],
    ["another product with the same folder", (t: ReturnType<typeof setup>) => t.store.setState({ listingStatus: "idle", currentProjectId: "b" })],
  ])("applies only the newest listing run's result, after %s", async (_name, reopen) => {
    const answers: ((markdown: string) => void)[] = [];
    const t = setup({ runStoreListing: () => new Promise((resolve) => answers.push(resolve)) });
    t.store.setState({ currentProjectId: "a" });
    const first = t.store.getState().generateStoreListing!("en");
    reopen(t);
    const second = t.store.getState().generateStoreListing!("en");
    answers[0]("## Old listing");
    await first;
    expect(t.store.getState()).toMatchObject({ listingStatus: "generating", listingMarkdown: null });
    answers[1]("## New listing");
    await second;
    expect(t.store.getState()).toMatchObject({ listingStatus: "ready", listingMarkdown: "## New listing" });
  });

  it("drops late screenshots of an earlier run once the product was opened again", async () => {
    const finishes: (() => void)[] = [];
    const t = setup({
      captureStoreScreenshots: () =>
        new Promise((resolve) => finishes.push(() => resolve({ paths: ["/p/store-assets/screenshot-1.png"], multiScreen: true }))),
    });
    t.store.setState({ currentProjectId: "a", previewStatus: "running", previewUrl: "http://127.0.0.1:7000" });
    const first = t.store.getState().generateStoreScreenshots!();
    t.store.setState({ screenshotStatus: "idle", currentProjectId: "b" });
    const second = t.store.getState().generateStoreScreenshots!();
    finishes[0]();
    await first;
    expect(t.store.getState()).toMatchObject({ screenshotStatus: "generating", screenshotCount: 0 });
    finishes[1]();
    await second;
    expect(t.store.getState()).toMatchObject({ screenshotStatus: "ready", screenshotCount: 1 });
  });

  it("keeps a listing whose file could not be written, and tells a failed run in the founder's language", async () => {
    const unsaved = setup({ saveListing: async () => Promise.reject(new Error("EACCES")) });
    await unsaved.store.getState().generateStoreListing!("en");
    expect(unsaved.store.getState()).toMatchObject({ listingStatus: "ready", listingSaved: false, listingMarkdown: "## App name\nKafe" });

    const failed = setup({ runStoreListing: async () => Promise.reject(new Error("Mağaza metni üretilemedi.")) });
    await failed.store.getState().generateStoreListing!("tr");
    expect(failed.store.getState().listingStatus).toBe("error");
  });

  it.each([
    ["a listing that was written", false, 0.3],
    ["a failed run, paid for too", true, 0.3],
  ])("adds what the listing's agent run cost to the total for %s", async (_name, fails, listed) => {
    const t = setup({
      runStoreListing: async (_dir, _lang, onCost) => {
        onCost?.(0.3);
        if (fails) throw new Error("Could not generate store listing.");
        return "## App name\nKafe";
      },
    });
    t.store.setState({ costUsd: 2 });
    await t.store.getState().generateStoreListing!("en");
    expect(t.store.getState().costUsd).toBeCloseTo(2 + listed, 10);
    expect(t.store.getState().workCostUsd.listing).toBe(fails ? undefined : 0.3);
  });

  it("makes neither the shots nor the feature graphic while the other drives the browser, nor anything while packaging", async () => {
    const t = setup();
    t.store.setState({ previewStatus: "running", previewDevUrl: "http://127.0.0.1:5173", featureStatus: "generating" });
    await t.store.getState().generateStoreScreenshots!();
    expect(t.asked).toEqual([]);
    t.store.setState({ featureStatus: "idle", nativeStatus: "packaging" });
    await t.store.getState().generateStoreIcon!();
    expect(t.store.getState().iconStatus).toBe("idle");
  });
});

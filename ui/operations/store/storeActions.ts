// The build store's store-asset actions. Each asset has its own status; none starts during a build
// or a packaging run, the screenshots and the feature graphic exclude each other (both drive the
// browser), and a result is applied only while the same product is in hand, its asset is still
// "generating" and no newer run of the same asset has started (the documents' ticket rule).

import type { BuildState, BuildStoreHook, Lang } from "../../pipeline/buildStore";
import { errorTextOr } from "../../agent/errors";
import { takeDocumentTicket, ticketIsCurrent, type DocumentTicket } from "../documents/lateResult";
import { runStoreListing } from "../../prompts/storeListingPrompt";
import { mkdir, writeTextFile } from "../../shell/services";
import { NoCaptureError } from "./browser";
import { makeFeatureGraphic, makeStoreIcon } from "./graphics";
import { captureStoreScreenshots, storeAssetsDir } from "./screenshots";

export const listingFileName = "play-listing.md";
export const listingErrorText = {
  tr: "Mağaza metnini oluşturamadım. Tekrar deneyebilirsin.",
  en: "I couldn't generate the store listing. You can try again.",
};

export interface StoreAssetDeps {
  runStoreListing(projectDir: string, lang: Lang, onCost?: (costUsd: number) => void): Promise<string>;
  saveListing(projectDir: string, markdown: string): Promise<void>;
  captureStoreScreenshots(previewUrl: string, projectDir: string): Promise<{ paths: string[]; multiScreen: boolean }>;
  makeStoreIcon(projectDir: string): Promise<boolean>;
  makeFeatureGraphic(projectDir: string): Promise<void>;
}

export const storeAssetDeps: StoreAssetDeps = {
  runStoreListing,
  saveListing: async (projectDir, markdown) => {
    const dir = `${projectDir.replace(/\/+$/, "")}/${storeAssetsDir}`;
    await mkdir(dir, { recursive: true });
    await writeTextFile(`${dir}/${listingFileName}`, markdown.endsWith("\n") ? markdown : `${markdown}\n`);
  },
  captureStoreScreenshots,
  makeStoreIcon,
  makeFeatureGraphic,
};

function builtAndFree(state: BuildState): boolean {
  return !!state.projectDir && state.status === "done" && state.nativeStatus !== "packaging";
}

function publishing(state: BuildState): boolean {
  return state.deployStatus === "building" || state.deployStatus === "uploading";
}

export function installStoreAssetActions(store: BuildStoreHook, deps: StoreAssetDeps = storeAssetDeps): void {
  type AssetField = "listingStatus" | "screenshotStatus" | "iconStatus" | "featureStatus";
  // Taken as a run starts, just before its asset shows as generating.
  const ticketFor = (field: AssetField) => takeDocumentTicket(store, field) as DocumentTicket;
  // Still the same product, this asset still waiting, and this run the newest of it.
  const stillFor = (ticket: DocumentTicket) => ticketIsCurrent(store, ticket);

  const generateStoreListing = async (lang: Lang): Promise<void> => {
    const state = store.getState();
    if (!builtAndFree(state) || state.listingStatus === "generating" || publishing(state)) return;
    const folder = state.projectDir as string;
    const ticket = ticketFor("listingStatus");
    store.setState({ listingStatus: "generating", listingMarkdown: null, listingSaved: false });
    let spent = 0;
    // The agent's cost joins the total while the product is in hand, even when the run failed.
    const addCost = (costUsd: number) => {
      spent += costUsd;
      const now = store.getState();
      if (now.projectDir === ticket.projectDir && (now.currentProjectId ?? null) === ticket.projectId) store.setState({ costUsd: now.costUsd + costUsd });
    };
    try {
      const markdown = await deps.runStoreListing(folder, lang, addCost);
      if (!stillFor(ticket)) return;
      let saved = false;
      try {
        await deps.saveListing(folder, markdown);
        saved = true;
      } catch (failure) {
        console.warn("[nirab] store listing not written", failure);
      }
      if (!stillFor(ticket)) return;
      store.setState({
        listingStatus: "ready",
        listingMarkdown: markdown,
        listingSaved: saved,
        workCostUsd: { ...store.getState().workCostUsd, listing: spent },
      });
    } catch (failure) {
      console.warn("[nirab] store listing failed", failure);
      if (stillFor(ticket))
        store.setState({ listingStatus: "error", error: errorTextOr(failure, lang, listingErrorText) });
    }
  };

  const generateStoreScreenshots = async (): Promise<void> => {
    const state = store.getState();
    if (!builtAndFree(state) || state.screenshotStatus === "generating" || state.featureStatus === "generating") return;
    const folder = state.projectDir as string;
    // The development server's own address: the web-edit proxy's pages carry the reporter panel.
    const address = state.previewStatus === "running" ? (state.previewDevUrl ?? state.previewUrl) : null;
    if (!address) {
      store.setState({ screenshotStatus: "error", screenshotError: "no-preview" });
      return;
    }
    const ticket = ticketFor("screenshotStatus");
    store.setState({ screenshotStatus: "generating", screenshotError: null, screenshotCount: 0, screenshotMultiScreen: false });
    try {
      const { paths, multiScreen } = await deps.captureStoreScreenshots(address, folder);
      if (!stillFor(ticket)) return;
      store.setState({ screenshotStatus: "ready", screenshotCount: paths.length, screenshotMultiScreen: multiScreen });
    } catch (failure) {
      console.warn("[nirab] store screenshots failed", failure);
      if (stillFor(ticket))
        store.setState({ screenshotStatus: "error", screenshotError: failure instanceof NoCaptureError ? "no-tool" : "failed" });
    }
  };

  const generateStoreIcon = async (): Promise<void> => {
    const state = store.getState();
    if (!builtAndFree(state) || state.iconStatus === "generating" || publishing(state)) return;
    const folder = state.projectDir as string;
    const ticket = ticketFor("iconStatus");
    store.setState({ iconStatus: "generating", iconError: null });
    try {
      const found = await deps.makeStoreIcon(folder);
      if (!stillFor(ticket)) return;
      store.setState(found ? { iconStatus: "ready" } : { iconStatus: "error", iconError: "not-found" });
    } catch (failure) {
      console.warn("[nirab] store icon failed", failure);
      if (stillFor(ticket)) store.setState({ iconStatus: "error", iconError: "failed" });
    }
  };

  const generateStoreFeatureGraphic = async (): Promise<void> => {
    const state = store.getState();
    if (!builtAndFree(state) || state.featureStatus === "generating" || state.screenshotStatus === "generating" || publishing(state)) return;
    const folder = state.projectDir as string;
    const ticket = ticketFor("featureStatus");
    store.setState({ featureStatus: "generating", featureError: null });
    try {
      await deps.makeFeatureGraphic(folder);
      if (!stillFor(ticket)) return;
      store.setState({ featureStatus: "ready" });
    } catch (failure) {
      console.warn("[nirab] feature graphic failed", failure);
      if (stillFor(ticket))
        store.setState({ featureStatus: "error", featureError: failure instanceof NoCaptureError ? "no-tool" : "failed" });
    }
  };

  store.setState({ generateStoreListing, generateStoreScreenshots, generateStoreIcon, generateStoreFeatureGraphic });
}


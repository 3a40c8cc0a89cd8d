// What the Grow tab shows, as pure functions of the build state: which buttons, whether the phone
// app section is busy, and which status line each asset has.

import type { BuildState } from "../../pipeline/buildState";
import { aabOutputDir, apkOutputDir } from "../../operations/android/packaging";

export type NativeView = Pick<BuildState, "nativeStatus" | "nativeArtifact" | "nativeApkPath" | "nativeAabPath" | "deployStatus">;

export type AssetView = Pick<
  BuildState,
  | "listingStatus"
  | "listingSaved"
  | "screenshotStatus"
  | "screenshotMultiScreen"
  | "screenshotError"
  | "iconStatus"
  | "iconError"
  | "featureStatus"
  | "featureError"
>;

export function missingSecretCount(required: readonly string[], provided: readonly string[]): number {
  return required.filter((name) => !provided.includes(name)).length;
}

export function packagingBusy(view: Pick<NativeView, "nativeStatus" | "deployStatus">): boolean {
  return view.nativeStatus === "packaging" || view.deployStatus === "building" || view.deployStatus === "uploading";
}

// An unsaved listing is not a file in the folder.
export function hasStoreFile(view: AssetView): boolean {
  return (
    (view.listingStatus === "ready" && view.listingSaved) ||
    view.screenshotStatus === "ready" ||
    view.iconStatus === "ready" ||
    view.featureStatus === "ready"
  );
}

// The packaged artifact's output folder, when the artifact is known.
export function artifactFolder(
  view: Omit<NativeView, "deployStatus">,
  projectDir: string,
): string | null {
  if (view.nativeStatus !== "ready") return null;
  const folder = projectDir.replace(/\/+$/, "");
  if (view.nativeArtifact === "aab" && view.nativeAabPath) return `${folder}/${aabOutputDir}`;
  if (view.nativeArtifact === "apk" && view.nativeApkPath) return `${folder}/${apkOutputDir}`;
  return null;
}

export function screenshotLineKey(view: AssetView): string | null {
  if (view.screenshotStatus === "ready") return view.screenshotMultiScreen ? "build.native.shotsReady" : "build.native.shotsReadyOne";
  if (view.screenshotStatus !== "error") return null;
  if (view.screenshotError === "no-preview") return "build.native.shotsNoPreview";
  if (view.screenshotError === "no-tool") return "build.native.shotsNoTool";
  return "build.native.shotsError";
}

export function iconLineKey(view: AssetView): string | null {
  if (view.iconStatus === "ready") return "build.native.iconReady";
  if (view.iconStatus !== "error") return null;
  return view.iconError === "not-found" ? "build.native.iconNotFound" : "build.native.iconError";
}

export function featureLineKey(view: AssetView): string | null {
  if (view.featureStatus === "ready") return "build.native.featureReady";
  if (view.featureStatus !== "error") return null;
  return view.featureError === "no-tool" ? "build.native.shotsNoTool" : "build.native.featureError";
}

// The Yours tab's two downloads. Each writes its file into the product folder and then opens the
// folder; a file that was written counts as written even when the folder cannot be opened (the
// line then names where it lies instead of saying it was opened).

import { useBuildStore } from "../../pipeline/buildStore";
import { failureText } from "../../agent/process";
import { isLeavingSecretRefusal } from "../../operations/android/leavingPasswords";
import { exportBackendData } from "../../pipeline/backendService";
import { exportSourceZip } from "../../operations/exports/sourceZip";
import { openPath } from "../../shell/kit";
import type { ScreenStore } from "../screenState";
import { dataExportFailureState } from "./exportStates";
import { worksInStore, worksOfRefusal, type RunningWork } from "./runningWorks";

async function opened(folder: string): Promise<boolean> {
  try {
    await openPath(folder);
    return true;
  } catch {
    return false;
  }
}

let zipRuns = 0;

// The zip's line belongs to the product it was asked for and to the newest zip: a product switched
// meanwhile has reset the line, and a late zip neither changes it nor opens the other product's
// folder.
export async function downloadSource(screen: ScreenStore, clientId: string | null, projectDir: string): Promise<void> {
  const run = ++zipRuns;
  const current = () => {
    const state = useBuildStore.getState();
    return run === zipRuns && state.currentProjectId === clientId && state.projectDir === projectDir;
  };
  screen.getState().set({ sourceZip: "zipping", sourceZipRefusal: null });
  try {
    await exportSourceZip(projectDir);
  } catch (failure) {
    const text = failureText(failure);
    console.error("[nirab] source zip:", text);
    // A refusal that names the file to fix is told as it is; any other failure is the one line.
    if (current()) screen.getState().set({ sourceZip: "error", sourceZipRefusal: isLeavingSecretRefusal(text) ? text : null });
    return;
  }
  if (!current()) return;
  const shown = await opened(projectDir);
  if (current()) screen.getState().set({ sourceZip: shown ? "done" : "saved" });
}

// The export holds the customers' data, and a run of the product covers it only when it is there
// as the run starts: so it is written only while no run of the product goes on, which the native
// side alone knows for sure (its refusal names the programs). The page stops the preview first
// and refuses at once while work it started there goes on; the founder is told which work to wait
// for.
async function noProductRuns(projectDir: string): Promise<void> {
  const state = useBuildStore.getState();
  if (state.projectDir !== projectDir) return;
  if (worksInStore(state).length > 0) throw new Error("product-running");
  if (state.previewStatus !== "idle") await state.stopPreview?.();
  const after = useBuildStore.getState();
  if (after.previewStatus !== "idle" || worksInStore(after).length > 0) throw new Error("product-running");
}

function worksToWaitFor(refusal: string): RunningWork[] {
  const state = useBuildStore.getState();
  const known = worksInStore(state);
  if (known.length > 0) return known;
  // A preview that would not stop.
  if (state.previewStatus !== "idle") return [{ key: "preview" }];
  const found = worksOfRefusal(refusal);
  return found.length > 0 ? found : [{ key: "run" }];
}

// The state and file name belong to the product they were asked for: a product switched meanwhile
// has reset them, and a late answer leaves them alone.
export async function downloadData(screen: ScreenStore, clientId: string, projectDir: string): Promise<void> {
  const current = () => useBuildStore.getState().currentProjectId === clientId;
  screen.getState().set({ dataExport: "working", exportedFile: null, dataExportWorks: [] });
  let file: string;
  try {
    file = await exportBackendData(clientId, projectDir, undefined, () => noProductRuns(projectDir));
  } catch (failure) {
    if (!current()) return;
    const text = failureText(failure);
    const state = dataExportFailureState(text);
    screen.getState().set({ dataExport: state, dataExportWorks: state === "running" ? worksToWaitFor(text) : [] });
    return;
  }
  if (!current()) return;
  const shown = await opened(projectDir);
  if (current()) screen.getState().set({ dataExport: shown ? "done" : "saved", exportedFile: file });
}

// Removing a product from the projects list. The product folder on disk is never touched; what
// can be deleted is the product's cloud backend (and its published copy), through the service.
// Whenever a backend may exist and cannot be deleted now, its id goes to the tear-down queue,
// which retries once the service can be reached (or the founder signs in).

import type { ProjectRecord } from "../projects/projectsStore";
import type { DeleteInfo } from "../pipeline/backendService";
import { removalName } from "./screenRules";

export type RemovalQuestion =
  | "build.projects.removeSigninRequired"
  | "build.projects.removeConfirmDraftLocal"
  | "build.projects.removeConfirm"
  | "build.projects.removeConfirmDraft"
  | "build.projects.removeConfirmUnknown"
  | "build.projects.removeAnyway";

export type RemovalOkLabel = "build.projects.removeConfirmOk" | "build.projects.removeKeepListOk" | "build.projects.removeAnywayOk";

export interface RemovalDeps {
  hasToken(): boolean;
  // The warning dialog with the question (its `name` filled in) and the confirm button; true
  // when confirmed.
  ask(question: RemovalQuestion, name: string, okLabel: RemovalOkLabel): Promise<boolean>;
  fetchDeleteInfo(id: string): Promise<DeleteInfo | null>;
  deleteBackend(id: string): Promise<void>;
  queueTeardown(id: string): void;
  remove(id: string): void;
}

// A record without a backend flag may still have cloud state the service keeps for it: its
// published copy. Without a token there is no asking the service, so either counts.
function mayHaveCloudState(record: ProjectRecord): boolean {
  return !!record.hasBackend || !!record.deployUrl;
}

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

// The whole removal; declining any question leaves record and backend as they are. Failures of
// the dialogs end it silently (nothing changed).
export async function removeProject(record: ProjectRecord, deps: RemovalDeps): Promise<void> {
  const name = removalName(record.idea ?? "");
  const keepListAndQueue = async () => {
    if (!(await deps.ask("build.projects.removeSigninRequired", name, "build.projects.removeKeepListOk"))) return;
    deps.queueTeardown(record.id);
    deps.remove(record.id);
  };

  try {
    if (!deps.hasToken()) {
      if (mayHaveCloudState(record)) {
        await keepListAndQueue();
        return;
      }
      if (await deps.ask("build.projects.removeConfirmDraftLocal", name, "build.projects.removeConfirmOk")) deps.remove(record.id);
      return;
    }

    const info = await deps.fetchDeleteInfo(record.id).catch(() => null);
    const question: RemovalQuestion =
      info === null
        ? "build.projects.removeConfirmUnknown"
        : info.backend || info.deployed
          ? "build.projects.removeConfirm"
          : "build.projects.removeConfirmDraft";
    if (!(await deps.ask(question, name, "build.projects.removeConfirmOk"))) return;

    try {
      await deps.deleteBackend(record.id);
    } catch (failure) {
      if (messageOf(failure) === "signin-required") {
        await keepListAndQueue();
        return;
      }
      if (!(await deps.ask("build.projects.removeAnyway", name, "build.projects.removeAnywayOk"))) return;
      deps.queueTeardown(record.id);
      deps.remove(record.id);
      return;
    }
    deps.remove(record.id);
  } catch (failure) {
    console.error("[nirab] product removal stopped:", failure);
  }
}

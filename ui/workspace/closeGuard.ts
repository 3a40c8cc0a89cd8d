// Closing the window while a build or a fix run works would leave the agent writing into a
// half-built product: the close is held and the founder asked. Every other status closes at once.

import type { BuildStatus } from "../pipeline/buildState";
import type { CloseRequestedEvent } from "../shell/services";

export interface CloseGuardDeps {
  status(): BuildStatus;
  // The confirmation dialog; true when the founder confirms stopping.
  confirmStop(): Promise<boolean>;
  cancelBuild(): void;
  destroyWindow(): Promise<void>;
}

export function guardsClose(status: BuildStatus): boolean {
  return status === "building" || status === "healing";
}

export async function handleCloseRequest(event: CloseRequestedEvent, deps: CloseGuardDeps): Promise<void> {
  // The status at the moment of the request decides, not the one the screen last rendered.
  if (!guardsClose(deps.status())) return;
  event.preventDefault();
  try {
    if (!(await deps.confirmStop())) return;
    deps.cancelBuild();
    await deps.destroyWindow();
  } catch (failure) {
    // A dialog that cannot be shown, or a window that would not go: the founder asked to close,
    // so the build stops and the window goes all the same.
    console.error("[nirab] close guard:", failure);
    deps.cancelBuild();
    await deps.destroyWindow().catch(() => {});
  }
}

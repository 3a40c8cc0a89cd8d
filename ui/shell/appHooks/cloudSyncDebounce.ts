// Keeps the cloud copy of the projects list current: one sync 1.5 s after the projects store has
// loaded, and one 1.5 s after the last of every burst of changes.

import { useEffect } from "react";

export const syncDebounceMs = 1500;

export interface CloudSyncSource<Projects = unknown> {
  // The projects store's persisted state has been loaded.
  hasHydrated(): boolean;
  onFinishHydration(listener: () => void): () => void;
  // Every change of the projects store.
  subscribe(listener: () => void): () => void;
  getProjects(): Projects;
  // Serialises syncs itself and does nothing without a service token.
  syncProjects(projects: Projects): unknown;
}

export function watchCloudSync<Projects>(source: CloudSyncSource<Projects>): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let unsubscribe: (() => void) | null = null;
  let stopped = false;
  const schedule = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void Promise.resolve()
        .then(() => source.syncProjects(source.getProjects()))
        .catch((error) => console.error("[nirab] projects sync failed:", error));
    }, syncDebounceMs);
  };
  const begin = () => {
    if (stopped || unsubscribe) return;
    schedule();
    unsubscribe = source.subscribe(schedule);
  };
  let stopWaiting: (() => void) | null = null;
  if (source.hasHydrated()) begin();
  else stopWaiting = source.onFinishHydration(begin);
  return () => {
    stopped = true;
    stopWaiting?.();
    unsubscribe?.();
    if (timer) clearTimeout(timer);
  };
}

export function useCloudSyncDebounce(source: CloudSyncSource | null): void {
  useEffect(() => (source ? watchCloudSync(source) : undefined), [source]);
}

// The cloud copy of the projects list: the whole list goes to the service whenever it changes,
// one request at a time with at most one follow-up, failures retried in the background every
// 20 s. Only the project records travel; code never leaves the machine.

import { create } from "zustand";

import { useProjectsStore, type ProjectRecord } from "../projects/projectsStore";
import { storedRecordLimits } from "../projects/storedProjects";
import { isPlainObject, isTextWithin } from "../shell/persistence/fields";
import type { CloudSyncSource } from "../shell/appHooks/cloudSyncDebounce";
import { getAppVersion } from "../shell/services";
import { useAuthStore } from "./authStore";
import { serviceCall } from "./serviceCall";

export const syncRetryMs = 20_000;

export type SyncState = "idle" | "syncing" | "synced" | "error";

export interface SyncStatusStore {
  status: SyncState;
  lastSyncedAt: number | null;
  setStatus(status: SyncState): void;
  setSynced(at: number): void;
}

// In memory: every start begins at "idle".
export const useSyncStatusStore = create<SyncStatusStore>()((set) => ({
  status: "idle",
  lastSyncedAt: null,
  setStatus: (status) => set({ status }),
  setSynced: (at) => set({ status: "synced", lastSyncedAt: at }),
}));

export interface CloudSyncDeps {
  token(): string | null;
  projects(): ProjectRecord[];
  appVersion(): Promise<string>;
  now(): number;
}

export interface CloudSync {
  syncProjects(projects: ProjectRecord[]): Promise<void>;
  scheduleSyncRetry(): void;
  cancelSyncRetry(): void;
}

export function createCloudSync(deps: CloudSyncDeps): CloudSync {
  let inFlight = false;
  let queued = false;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;

  const status = () => useSyncStatusStore.getState();

  function cancelSyncRetry() {
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = null;
  }

  // One pending retry at most; a failure while one waits neither extends nor doubles it.
  function scheduleSyncRetry() {
    if (retryTimer !== null) return;
    retryTimer = setTimeout(() => {
      retryTimer = null;
      void syncProjects(deps.projects());
    }, syncRetryMs);
  }

  // A request the service never answers ends at the service call's limit as a failure, so the
  // in-flight flag clears and the next change is still sent.
  async function send(token: string, projects: ProjectRecord[]): Promise<boolean> {
    try {
      const appVersion = await deps.appVersion();
      const response = await serviceCall("projects/sync", { method: "POST", token, json: { projects, full: true, appVersion } });
      return response.status >= 200 && response.status <= 299;
    } catch {
      return false;
    }
  }

  // Signed out: nothing is sent and the status stays where it was. During a request the list
  // passed is dropped; the follow-up sends the list current when the request ends.
  async function syncProjects(projects: ProjectRecord[]): Promise<void> {
    const token = deps.token();
    if (!token) return;
    if (inFlight) {
      queued = true;
      return;
    }
    cancelSyncRetry();
    inFlight = true;
    status().setStatus("syncing");
    if (await send(token, projects)) {
      status().setSynced(deps.now());
    } else {
      status().setStatus("error");
      scheduleSyncRetry();
    }
    inFlight = false;
    if (queued) {
      queued = false;
      void syncProjects(deps.projects());
    }
  }

  return { syncProjects, scheduleSyncRetry, cancelSyncRetry };
}

let cachedVersion: Promise<string> | null = null;

// Asked once; a failure is cached as "".
export function getAppVersionCached(): Promise<string> {
  cachedVersion ??= getAppVersion().then(
    (version) => (typeof version === "string" ? version : ""),
    () => "",
  );
  return cachedVersion;
}

const cloudSync = createCloudSync({
  token: () => useAuthStore.getState().nirabToken,
  projects: () => useProjectsStore.getState().projects,
  appVersion: getAppVersionCached,
  now: () => Date.now(),
});

export const { syncProjects, scheduleSyncRetry, cancelSyncRetry } = cloudSync;

export function syncCurrentProjects(): Promise<void> {
  return syncProjects(useProjectsStore.getState().projects);
}

// What the application-wide debounce watches: the projects store, once it has loaded.
export const cloudSyncSource: CloudSyncSource<ProjectRecord[]> = {
  hasHydrated: () => useProjectsStore.persist.hasHydrated(),
  onFinishHydration: (listener) => useProjectsStore.persist.onFinishHydration(listener),
  subscribe: (listener) => useProjectsStore.subscribe(listener),
  getProjects: () => useProjectsStore.getState().projects,
  syncProjects,
};

// A product kept on the account, as the account panel lists it.
export interface AdoptableProject {
  id: string;
  idea: string;
  deployUrl?: string | null;
  liveSlug?: string | null;
}

// At most this many of the account's products are listed.
export const adoptableListMax = 1000;

// One product of the account's list as the service sent it: the fields the panel reads, each of
// the kind and size a stored record may hold; an entry with neither an id nor an idea names
// nothing and is left out.
export function adoptableProject(value: unknown): AdoptableProject | null {
  if (!isPlainObject(value)) return null;
  const id = isTextWithin(value.id, storedRecordLimits.idChars) ? value.id : "";
  const idea = isTextWithin(value.idea, storedRecordLimits.textChars) ? value.idea : "";
  if (id === "" && idea === "") return null;
  const project: AdoptableProject = { id, idea };
  if (isTextWithin(value.deployUrl, storedRecordLimits.addressChars)) project.deployUrl = value.deployUrl;
  if (isTextWithin(value.liveSlug, storedRecordLimits.idChars)) project.liveSlug = value.liveSlug;
  return project;
}

// Null without a token, for a failing or unreadable answer, or one without a list.
export async function fetchAdoptableProjects(): Promise<AdoptableProject[] | null> {
  const token = useAuthStore.getState().nirabToken;
  if (!token) return null;
  try {
    const response = await serviceCall("projects/adopt", { token });
    if (response.status < 200 || response.status > 299) return null;
    const reply: unknown = await response.json();
    const projects = isPlainObject(reply) ? reply.projects : undefined;
    if (!Array.isArray(projects)) return null;
    const listed: AdoptableProject[] = [];
    for (const item of projects) {
      if (listed.length >= adoptableListMax) break;
      const project = adoptableProject(item);
      if (project) listed.push(project);
    }
    return listed;
  } catch {
    return null;
  }
}

// The adoption list comes from the service; only a web address may become a link the desktop
// opens (a mailto: or any other scheme from a reply is not followed).
export function webAddressOrNull(address: unknown): string | null {
  if (typeof address !== "string" || address === "") return null;
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

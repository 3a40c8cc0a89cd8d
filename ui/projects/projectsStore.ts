// The founder's products, newest first, kept across restarts in local storage.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { isPlainObject } from "../shell/persistence/fields";
import { savedJsonStorage, setAsideUnreadable } from "../shell/persistence/savedStorage";
import { completeStoredRecord, readStoredProjects, storedListRecord } from "./storedProjects";

export type TestStatus = "pass" | "fail" | "skipped";
export type RegressionSignal = "ok" | "hollow";
// "failed": the review run itself did not finish, so nothing was reviewed.
export type ReviewVerdict = "clean" | "issues" | "unknown" | "failed";
export type ReviewSeverity = "critical" | "high" | "low";

// Why an unattended heal stopped before running the product's code, when it was not a file it
// changed: this machine cannot make the sandbox the code would run in, or the product's packages
// are not installed and cannot be installed without the network.
export type HoldReason = "sandbox" | "packages";

// Whose run was held: the background check's (nobody asked for it), the founder's own "Fix it"
// of an error the health panel offered, or the founder's problem report beside the visitors'
// errors.
export type HoldOrigin = "background" | "founder" | "report";

// Files an unattended heal changed that can run code on this machine (its agent's settings,
// package scripts, git hooks, build configuration), waiting for the founder to look: nothing
// runs them unasked meanwhile. `healFlow` is the automatic heal to finish once the founder goes on.
export interface RunnableHold {
  files: string[];
  healFlow: string | null;
  // What the held files were before the heal, by path below the product folder, for the undo;
  // a held file missing here was added by the heal. Absent where the heal cannot be undone (an
  // older record, copies that could not be made, what an undo could not put back).
  saved?: Record<string, HeldEntry>;
  reason?: HoldReason;
  // Why each file an undo could not put back stayed held, by path; absent before any undo.
  unplaced?: Record<string, UndoBlock>;
  // Absent in records made before it was kept: a hold of a flow's heal was then the background
  // check's, one without a flow a report's.
  by?: HoldOrigin;
}

export function holdOrigin(hold: Pick<RunnableHold, "by" | "healFlow">): HoldOrigin {
  return hold.by ?? (hold.healFlow ? "background" : "report");
}

// What the founder's undo of a held heal put back. The heal's other edits stay in the folder,
// untested and not live, until the founder's next checks run (the held heal's, or a change's).
export interface HealUndone {
  files: string[];
  healFlow: string | null;
}

// A heal plan as a saved failure keeps it, for its retry: the errors it heals, their cost.
export interface SavedHealPlan {
  targets: { flow: string; message: string; count: number }[];
  estimateUsd: number;
  auto: boolean;
  signature: string;
}

// A heal that failed on its own (its sandbox could not start, its agent or the backend failed),
// the background check's or the founder's "Fix it": kept with the product until a heal of it ends
// otherwise, so that a reopen or a restart tells it again, with the plan its retry heals.
export interface SavedHealFailure {
  flow: string;
  error: string;
  by: "background" | "founder";
  plan?: SavedHealPlan;
}

// A runnable file as an unattended heal found it: a file, whose copy lies in the application's
// own folder under its SHA-256; a link (its text, and where the file it names lies inside the
// product with no link on the way, that file's path below the product folder, `named`, and the
// digest of its copy); or something that could not be kept.
// Why Undo left a held file as it was: it lies outside the product folder or where the snapshot
// does not look, it is reached through a folder link, it lies under a covered name (the signing
// files, the data exports), a folder stands at its name, or what was kept of it is gone or no
// longer matches.
export const undoBlocks = ["outside", "throughLink", "covered", "folder", "changed"] as const;
export type UndoBlock = (typeof undoBlocks)[number];

export type HeldEntry = { kind: "file"; digest: string } | { kind: "link"; target: string; digest?: string; named?: string } | { kind: "unknown" };

export interface Feature {
  name: string;
  status: "done" | "planned";
}

// Every field but `id`, `idea` and `projectDir` may be missing in older records; readers apply
// the defaults noted beside them.
export interface ProjectRecord {
  id: string;
  kind?: "audit";
  idea: string;
  projectDir: string;
  spec?: string | null;
  summary?: string | null;
  testStatus?: TestStatus | null;
  // What the done view showed of red tests: the line that says what does not work.
  testFailingLine?: string;
  regressionSignal?: RegressionSignal | null; // default null
  reviewVerdict?: ReviewVerdict;
  reviewSummary?: string;
  reviewSeverity?: ReviewSeverity | null;
  costUsd?: number;
  createdAt?: number;
  features?: Feature[]; // default []
  specUpdatedAt?: number;
  hasBackend?: boolean; // the six flags default to false
  hasStorage?: boolean;
  hasPayments?: boolean;
  isPwa?: boolean;
  isMultiplayer?: boolean;
  isAdmin?: boolean;
  appliedMigrations?: string[];
  deployUrl?: string;
  deployStale?: boolean; // default false
  providedSecrets?: string[]; // default []
  edgePayments?: boolean; // default false
  shipGateOverride?: "security" | "test";
  healLog?: number[]; // default []
  runnableHold?: RunnableHold;
  healUndone?: HealUndone;
  healFailure?: SavedHealFailure;
}

export interface ProjectsState {
  projects: ProjectRecord[];
}

export interface ProjectsActions {
  add(record: ProjectRecord): void;
  update(id: string, patch: Partial<ProjectRecord>): void;
  remove(id: string): void;
  recordHealSuccess(id: string): void;
}

export type ProjectsStore = ProjectsState & ProjectsActions;

export const projectsStorageKey = "nirab.projects";
export const healLogCap = 200;
export const healLogMaxAgeMs = 90 * 24 * 60 * 60 * 1000;

// Entries newer than 90 days, then now, cut to the newest 200.
export function appendHealSuccess(log: readonly number[] | undefined, now: number): number[] {
  const recent = (log ?? []).filter((at) => at > now - healLogMaxAgeMs);
  return [...recent, now].slice(-healLogCap);
}

// The ids of the records read back whose checks beyond what the products list shows are still to
// run (`finishStoredProjectChecks`).
let uncheckedIds = new Set<string>();

// Set while those checks land in the store: the stored list stays as it was until the next change
// saves the store, as when every check ran before the first screen.
let keepStoredList = false;
const savedProjects = savedJsonStorage<Pick<ProjectsState, "projects">>(undefined, { keepUnreadable: true });

export const useProjectsStore = create<ProjectsStore>()(
  persist(
    (set) => ({
      projects: [],
      add: (record) => set((state) => ({ projects: [record, ...state.projects.filter((p) => p.id !== record.id)] })),
      update: (id, patch) =>
        set((state) =>
          state.projects.some((p) => p.id === id)
            ? { projects: state.projects.map((p) => (p.id === id ? { ...p, ...patch } : p)) }
            : state,
        ),
      remove: (id) => set((state) => ({ projects: state.projects.filter((p) => p.id !== id) })),
      recordHealSuccess: (id) =>
        set((state) =>
          state.projects.some((p) => p.id === id)
            ? {
                projects: state.projects.map((p) =>
                  p.id === id ? { ...p, healLog: appendHealSuccess(p.healLog, Date.now()) } : p,
                ),
              }
            : state,
        ),
    }),
    {
      name: projectsStorageKey,
      version: 1,
      // A list or a record that cannot be read is set aside under its own key before the next
      // write, never dropped: the founder's products are what this application is for.
      storage: {
        ...savedProjects,
        setItem: (key, value) => {
          if (!keepStoredList) savedProjects.setItem(key, value);
        },
      },
      partialize: (state) => ({ projects: state.projects }),
      // Another version's list is read like this one's: record by record. Before the first screen
      // only what the products list shows is checked; the rest waits for
      // `finishStoredProjectChecks`.
      migrate: (stored) => stored as ProjectsState,
      merge: (stored, current) => {
        const { records, unreadable } = isPlainObject(stored)
          ? readStoredProjects(stored.projects, storedListRecord)
          : { records: [], unreadable: stored == null ? [] : [stored] };
        setAsideUnreadable(projectsStorageKey, unreadable.map((item) => JSON.stringify(item) ?? String(item)));
        uncheckedIds = new Set(records.map((record) => record.id));
        return { ...current, projects: records };
      },
    },
  ),
);

// The checks of the records read back that the products list did not need, once its first screen
// stands (or at once, for a reader that needs more of a record before then): each field that does
// not fit is left out then, as it would have been at the start. A record changed since is checked
// all the same: what this version wrote into it fits.
export function finishStoredProjectChecks(): void {
  const ids = uncheckedIds;
  if (ids.size === 0) return;
  uncheckedIds = new Set();
  const { projects } = useProjectsStore.getState();
  let changed = false;
  const checked = projects.map((record) => {
    if (!ids.has(record.id)) return record;
    const complete = completeStoredRecord(record);
    if (complete !== record) changed = true;
    return complete;
  });
  if (!changed) return;
  keepStoredList = true;
  try {
    useProjectsStore.setState({ projects: checked });
  } finally {
    keepStoredList = false;
  }
}

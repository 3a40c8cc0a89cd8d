// Keeps the founder's papers with their product. A paper that turns ready with new content is
// written to the product folder (the dossier writes its own file); its outdated mark and its run's
// cost go to the folder's paper index as the store changes them; and opening a saved product reads
// the papers back without blocking, applied only while the same product is in hand and only to
// papers this session has not touched. A change run that started while they were read marks them
// outdated as it would have, had they been in the store already. The file work of one folder runs
// in order, one step at a time, so the index is never written from two readings at once.

import { simHistoryCap } from "../../pipeline/buildState";
import {
  isRunningStatus,
  paperKeys,
  type BuildState,
  type BuildStoreHook,
  type CostedWork,
  type GenerationStatus,
  type PaperKey,
} from "../../pipeline/buildStore";
import {
  paperFileDeps,
  paperFileNames,
  paperIndexFile,
  readPaperFileText,
  readPaperIndex,
  readPapers,
  writePaper,
  writePaperIndex,
  type PaperFileDeps,
  type SavedPapers,
  type SavedSimulation,
} from "./paperFiles";

type StatusField = "ddStatus" | "bcStatus" | "pricingStatus" | "marketStatus" | "founderPackageStatus";
type ContentField = "ddMarkdown" | "bcMarkdown" | "pricingPlan" | "marketMarkdown" | "founderPackageMarkdown";

const documentFields: readonly { key: Exclude<PaperKey, "sim">; status: StatusField; content: ContentField }[] = [
  { key: "dd", status: "ddStatus", content: "ddMarkdown" },
  { key: "business", status: "bcStatus", content: "bcMarkdown" },
  { key: "pricing", status: "pricingStatus", content: "pricingPlan" },
  { key: "market", status: "marketStatus", content: "marketMarkdown" },
  { key: "founderPackage", status: "founderPackageStatus", content: "founderPackageMarkdown" },
];

type ProductView = Pick<BuildState, "projectDir" | "currentProjectId">;

const sameProduct = (a: ProductView, b: ProductView) => a.projectDir === b.projectDir && (a.currentProjectId ?? null) === (b.currentProjectId ?? null);

function simulationOf(state: BuildState): SavedSimulation {
  return {
    result: (state.simResult as SavedSimulation["result"]) ?? null,
    panel: (state.simPanel as SavedSimulation["panel"]) ?? null,
    history: (state.simHistory as SavedSimulation["history"]) ?? [],
  };
}

// What the read-back papers change in the store: a paper the session has not touched (idle,
// without content) takes the saved one as ready, with the saved outdated mark and cost; after a
// change run started (`changed`), each one taken is outdated too. The simulation's parts count
// one by one: a lens run started before the file was read leaves the saved panel to be taken, and
// the saved history goes before the entries the session added, so the next write of the file
// keeps what was paid for.
export function restoredPatch(state: BuildState, saved: SavedPapers, changed = false): Partial<BuildState> {
  const patch: Partial<BuildState> = {};
  const taken: PaperKey[] = [];
  const untouched = (status: GenerationStatus, content: unknown) => status === "idle" && content == null;
  for (const { key, status, content } of documentFields) {
    const value = saved[key];
    if (value == null || !untouched(state[status], state[content])) continue;
    Object.assign(patch, { [status]: "ready", [content]: value });
    taken.push(key);
  }
  if (saved.dd != null && taken.includes("dd") && state.projectDir) patch.ddPath = `${state.projectDir.replace(/\/+$/, "")}/${paperFileNames.dd}`;
  const sim = saved.sim;
  if (sim) {
    const result = sim.result !== null && untouched(state.simStatus, state.simResult);
    const panel = sim.panel !== null && untouched(state.simPanelStatus, state.simPanel);
    if (result) Object.assign(patch, { simStatus: "ready", simResult: sim.result });
    if (panel) Object.assign(patch, { simPanelStatus: "ready", simPanel: sim.panel, simPanelDone: sim.panel!.length });
    if (sim.history.length > 0) patch.simHistory = [...sim.history, ...state.simHistory].slice(-simHistoryCap);
    if (result || panel) taken.push("sim");
  }
  if (taken.length === 0) return patch;
  const outdated = new Set([...state.outdatedPapers, ...saved.outdated.filter((key) => taken.includes(key)), ...(changed ? taken : [])]);
  patch.outdatedPapers = paperKeys.filter((key) => outdated.has(key));
  const costs: Partial<Record<CostedWork, number>> = { ...state.workCostUsd };
  for (const key of taken) if (saved.costUsd[key] !== undefined && costs[key] === undefined) costs[key] = saved.costUsd[key];
  patch.workCostUsd = costs;
  return patch;
}

// How the index changes from one state of a product to the next: the papers a change marked
// outdated, and the papers made again (no longer outdated, with their runs' cost). Nothing else
// touches it: opening a product afresh or a reset puts the store back to its defaults, which says
// nothing about the papers in the folder.
export function indexChange(
  state: BuildState,
  previous: BuildState,
  fresh: readonly PaperKey[],
): { mark: PaperKey[]; unmark: PaperKey[]; costs: Partial<Record<PaperKey, number>> } | null {
  const mark = state.outdatedPapers.filter((key) => !previous.outdatedPapers.includes(key) && !fresh.includes(key));
  const costs: Partial<Record<PaperKey, number>> = {};
  for (const key of fresh) costs[key] = state.workCostUsd[key] ?? 0;
  if (mark.length === 0 && fresh.length === 0) return null;
  return { mark, unmark: [...fresh], costs };
}

// A change run has just begun on the product in hand: it shows as building in the change lane
// with a start time of its own.
function changeRunStarted(state: BuildState, previous: BuildState): boolean {
  return state.runLane === "iterate" && isRunningStatus(state.status) && state.buildStartedAt !== null && state.buildStartedAt !== previous.buildStartedAt;
}

export interface PaperKeeping {
  // Resolves once the file work queued so far has ended (for tests and the test build's hooks).
  settled(): Promise<void>;
}

export function installPaperKeeping(store: BuildStoreHook, deps: PaperFileDeps = paperFileDeps): PaperKeeping {
  const queues = new Map<string, Promise<void>>();
  const enqueue = (folder: string, step: () => Promise<void>) => {
    const next = (queues.get(folder) ?? Promise.resolve()).then(step).catch((failure) => console.warn("[nirab] keeping a paper failed", failure));
    queues.set(folder, next);
  };
  // While the read-back papers are applied, the change is the folder's own and goes nowhere.
  let quiet = false;
  // Change runs started so far on each product, so that a reading can tell whether one began on
  // its product while it ran.
  const changeStarts = new Map<string, number>();
  const productKey = (state: ProductView) => `${state.projectDir}\u0000${state.currentProjectId ?? ""}`;
  const startsOf = (state: ProductView) => changeStarts.get(productKey(state)) ?? 0;

  const updateIndex = (folder: string, change: NonNullable<ReturnType<typeof indexChange>>) =>
    enqueue(folder, async () => {
      const index = readPaperIndex(await readPaperFileText(folder, paperIndexFile, deps));
      const outdated = paperKeys.filter((key) => (index.outdated.includes(key) || change.mark.includes(key)) && !change.unmark.includes(key));
      await writePaperIndex(folder, outdated, { ...index.costUsd, ...change.costs }, deps);
    });

  store.subscribe((state, previous) => {
    if (changeRunStarted(state, previous)) changeStarts.set(productKey(state), startsOf(state) + 1);
    if (quiet || !state.projectDir || !sameProduct(state, previous)) return;
    const folder = state.projectDir;
    const fresh: PaperKey[] = [];
    for (const { key, status, content } of documentFields) {
      const value = state[content];
      if (value == null || value === previous[content] || state[status] !== "ready") continue;
      fresh.push(key);
      if (key !== "dd") enqueue(folder, () => writePaper(folder, key, value as string, deps));
    }
    const simFields = ["simResult", "simPanel", "simHistory"] as const;
    if (simFields.some((field) => state[field] !== previous[field]) && (state.simResult != null || state.simPanel != null)) {
      if ((state.simResult != null && state.simResult !== previous.simResult) || (state.simPanel != null && state.simPanel !== previous.simPanel))
        fresh.push("sim");
      // The one file holds all of the simulation: it is written as the store holds it when its
      // turn comes, after the saved one was read back into the store, while the product is in hand.
      const simulation = simulationOf(state);
      enqueue(folder, () => {
        const now = store.getState();
        const current = sameProduct(now, state) && (now.simResult != null || now.simPanel != null);
        return writePaper(folder, "sim", current ? simulationOf(now) : simulation, deps);
      });
    }
    const change = indexChange(state, previous, fresh);
    if (change) updateIndex(folder, change);
  });

  const restorePapers = () => {
    const opened = store.getState();
    const folder = opened.projectDir;
    if (!folder) return;
    const startsAtOpen = startsOf(opened);
    enqueue(folder, async () => {
      const saved = await readPapers(folder, deps);
      const now = store.getState();
      if (!sameProduct(now, opened)) return;
      const patch = restoredPatch(now, saved, startsOf(now) !== startsAtOpen);
      if (Object.keys(patch).length === 0) return;
      quiet = true;
      try {
        store.setState(patch);
      } finally {
        quiet = false;
      }
      // The marks the change gave these papers belong in the folder's index like any other.
      const mark = (patch.outdatedPapers ?? []).filter((key) => !now.outdatedPapers.includes(key) && !saved.outdated.includes(key));
      if (mark.length > 0) updateIndex(folder, { mark, unmark: [], costs: {} });
    });
  };
  store.setState({ restorePapers } as Partial<BuildState>);

  return {
    settled: async () => {
      // A step may queue another (a restore that applies, a write that follows a mark): wait until
      // the queues stop growing.
      for (;;) {
        const pending = [...queues.values()];
        await Promise.all(pending);
        if ([...queues.values()].every((queue, index) => queue === pending[index])) return;
      }
    },
  };
}

// The in-memory store of the product in hand. This file holds the state, the small actions and
// the agent line handler; the long actions (spec, build and change runs, preview, publishing,
// packaging, documents) join it from their own modules and guard themselves with the predicates
// of buildState.ts and the run counters below.

import { create, type StateCreator, type StoreApi, type UseBoundStore } from "zustand";
import { clearBuildResume, loadBuildResume } from "./buildResume";
import { loadIdeaDraft, saveIdeaDraft } from "./ideaDraft";
import {
  buildDefaults,
  buildLogCap,
  isRunningStatus,
  type BuildState,
  type BuildQuality,
  type HealPlanInput,
  type HealSummary,
  type PublishOptions,
  type PublishOutcome,
  type ProjectType,
  type ReviewResult,
} from "./buildState";
import { setDecisionStatus, stopDecisionPoll } from "./approvals";
import { listRequiredSecrets } from "./edgeFunctions";
import { drainTeardownQueue, queueTeardown } from "./teardownQueue";
import type { SimFinding } from "../prompts/simResult";
import { readChangelogFile, readSpecFile } from "../prompts/productFiles";
import type { SimPersona } from "../prompts/simPrompt";
import { parseFeatures } from "../prompts/specBlock";
import { LineBatch } from "./lineBatch";
import { killProcess } from "../agent/process";
import { useProjectsStore, type Feature, type HoldOrigin, type ProjectRecord } from "../projects/projectsStore";
import type { AgentActivity, AgentStream } from "../agent/runTypes";
import { parsePlanStepMarker, streamLineToLogEntry } from "../agent/streamEvents";

export * from "./buildState";

export type Lang = "tr" | "en";

export interface IterateOptions {
  resumeOf?: string;
  healFlow?: string | null;
  healKind?: "autoheal" | "report" | null;
  healSummary?: HealSummary | null;
  images?: string[];
  onOutcome?: (outcome: string) => void;
  // "edit" for a heal nobody asked for: its request quotes text the product's users wrote, so its
  // agents get the file tools only (no shell, no web).
  toolScope?: "edit" | "full";
  // A run nobody asked for (the background heal): what its agents write that can run code on this
  // machine waits for the founder before anything runs it (`runnableHold`).
  unattended?: boolean;
  // A run the founder started whose request quotes what the product's users wrote (their "Fix
  // it", a problem report beside the visitors' errors): held like a run nobody asked for, its
  // network kept.
  held?: boolean;
  // What the content policy judges when the request wraps outside text in fixed words of its own
  // (a heal's error messages, a report's founder text); the request itself otherwise.
  policyText?: string;
  // A run that fails leaves the product's page as it was and tells this instead: its failure is the
  // caller's to report (a heal's, where heals are).
  onFailed?: (error: string) => void;
  // Called once the run's agent has run and come back (whatever it answered); never for a run
  // whose agent did not start (its sandbox could not be made), which changed nothing.
  onAgentRan?: () => void;
  // Whose fix the run carries on, where it is not the one who started it: the checks of a held
  // fix stay the fix of whoever made it.
  by?: HoldOrigin;
}

// A founder document or simulation made as part of another run (the simulation's materials, the
// package's dossier) gets that run's signal and stops with it.
export interface DocumentRunOptions {
  within?: AbortSignal;
}

// What the small actions need from the rest of the application. The process, resume and projects
// pieces exist here; the decision service, product-file readers and the secrets query come from
// their own modules and are optional until they are wired in.
export interface BuildStoreDeps {
  killProcess(pid: number): Promise<void>;
  clearResume(): void;
  loadResume(): Partial<BuildState> | null;
  updateProject(id: string, patch: Partial<ProjectRecord>): void;
  stopDecisionPolling?(): void;
  setDecisionStatus?(clientId: string, status: "cancelled"): Promise<unknown>;
  readSpecFile?(projectDir: string): Promise<string>;
  readChangelogFile?(projectDir: string): Promise<string>;
  parseFeatures?(spec: string): Feature[];
  requiredSecretNames?(projectDir: string): Promise<string[]>;
  // A backend made for a build that is reset or cancelled before it was saved is deleted.
  queueTeardown?(clientId: string): void;
  // The idea typed on the home view, kept across restarts (ideaDraft.ts).
  loadIdeaDraft?(): string;
  saveIdeaDraft?(idea: string): void;
}

export interface BuildActions {
  setIdea(idea: string): void;
  // From a setup view back to the home view, with the idea and the choices made with it as they
  // were.
  backToIdea(): void;
  setReferenceImages(paths: string[]): void;
  setReferenceUrl(url: string): void;
  setBrandImages(paths: string[]): void;
  setProjectType(type: ProjectType | null): void;
  setBuildQuality(quality: BuildQuality): void;
  dismissSimilarPrompt(): void;
  reset(): void;
  cancelBuild(): void;
  retryFromNoNode(language: Lang): Promise<void>;
  openSaved(record: ProjectRecord): void;
  markSecretsProvided(names: string[]): void;
  // Activity, plan step and build-log entry of one agent line. The lines of a task turn are applied
  // in one update, at the end of the turn or before any other update of the store, whichever
  // comes first (`flushAgentLines` applies them at once). Called without a stream for a note of
  // the application itself.
  onAgentLine(activity: AgentActivity | null, line: string, stream?: AgentStream, event?: unknown): void;
  // Added by the spec, build and change runs.
  startSpec?(language: Lang, options?: { skipSimilar?: boolean }): Promise<void>;
  confirmBuild?(language: Lang, options?: { remote?: boolean }): Promise<void>;
  iterate?(request: string, language: Lang, options?: IterateOptions): Promise<void>;
  resumeIterate?(language: Lang): Promise<void>;
  // The founder has looked at a held change (`runnableHold`): its checks run as the founder's own.
  continueHeldChange?(language: Lang): Promise<void>;
  // Or puts the held files back as the heal found them (`undoHeldFiles`).
  undoHeldChange?(): Promise<void>;
  // Added by the preview launcher and by publishing.
  startPreview?(): Promise<void>;
  stopPreview?(): Promise<void>;
  publish?(slug?: string | null, options?: PublishOptions): Promise<PublishOutcome>;
  dismissShipGate?(): void;
  // Added by Android packaging and the store assets.
  packageAndroid?(language: Lang, force?: boolean): Promise<void>;
  packageAndroidAab?(language: Lang, force?: boolean): Promise<void>;
  cancelPackaging?(): void;
  // The keys moved aside that wait for the founder: read again, used, or left aside for a new one.
  loadSigningKeys?(language: Lang): Promise<void>;
  chooseSigningKey?(language: Lang, name: string, choice: "use" | "new"): Promise<void>;
  generateStoreListing?(language: Lang): Promise<void>;
  generateStoreScreenshots?(): Promise<void>;
  generateStoreIcon?(): Promise<void>;
  generateStoreFeatureGraphic?(): Promise<void>;
  // Added by the founder documents.
  generateBusinessCase?(language: Lang, options?: DocumentRunOptions): Promise<void>;
  generatePricing?(language: Lang, options?: DocumentRunOptions): Promise<void>;
  generateMarketBrief?(language: Lang, options?: DocumentRunOptions): Promise<void>;
  setFinancialMarkdown?(text: string | null): void;
  generateFounderPackage?(language: Lang, options?: DocumentRunOptions): Promise<void>;
  exportDueDiligence?(language: Lang, options?: DocumentRunOptions): Promise<void>;
  // Reads the papers kept in the product folder back into the store, without blocking; added by
  // the documents and called whenever a saved product is opened.
  restorePapers?(): void;
  // Added by the investor simulation.
  setSimPersona?(persona: SimPersona): void;
  runInvestorSimulation?(language: Lang): Promise<void>;
  runInvestorPanel?(language: Lang): Promise<void>;
  fixSimFinding?(finding: SimFinding, language: Lang): Promise<void>;
  // Added by self-heal: a heal plan or the founder's own problem report made into a change run,
  // and the end of a heal (republish, heal log, result, notice to the service).
  healProd?(plan: HealPlanInput, language: Lang, options?: { unattended?: boolean }): Promise<boolean>;
  finishHeal?(flow: string, options?: { unattended?: boolean }): Promise<void>;
  reportBug?(text: string, language: Lang, options?: { onOutcome?: (outcome: string) => void }): Promise<void>;
}

export type BuildStore = BuildState & BuildActions;

// Kept outside the state: they never render anything, they only tell a long action whether it
// was superseded while it awaited.
export interface BuildCounters {
  runGeneration: number;
  packagingGeneration: number;
  publishGeneration: number;
  isIterateStarting: boolean;
}

export type BuildStoreHook = UseBoundStore<StoreApi<BuildStore>> & {
  counters: BuildCounters;
  flushAgentLines(): void;
};

function stopProcess(deps: BuildStoreDeps, pid: number | null): void {
  if (pid === null) return;
  deps.killProcess(pid).catch(() => {
    // Already gone: nothing left to stop.
  });
}

// A build that wanted a backend and was never saved as a product leaves a backend (or a request
// for one) behind; its id goes to the tear-down queue. A saved product keeps its backend.
function tearDownUnsaved(deps: BuildStoreDeps, state: BuildState): void {
  const id = state.buildClientId;
  if (!id || !state.hasBackend || !deps.queueTeardown) return;
  if (useProjectsStore.getState().projects.some((project) => project.id === id)) return;
  deps.queueTeardown(id);
}

function reviewFromRecord(record: ProjectRecord): ReviewResult | null {
  if (!record.reviewVerdict) return null;
  const review: ReviewResult = { verdict: record.reviewVerdict, summary: record.reviewSummary ?? "" };
  if (record.reviewSeverity != null) review.severity = record.reviewSeverity;
  return review;
}

export function createBuildStore(deps: BuildStoreDeps): BuildStoreHook {
  const counters: BuildCounters = {
    runGeneration: 0,
    packagingGeneration: 0,
    publishGeneration: 0,
    isIterateStarting: false,
  };

  const lines = new LineBatch(buildLogCap);
  let linesDue = false;
  let flushAgentLines = () => {};
  // Every other update of the store comes after the lines that arrived before it, as if each line
  // had been applied on arrival.
  const afterLines =
    (creator: StateCreator<BuildStore>): StateCreator<BuildStore> =>
    (rawSet, get, api) => {
      flushAgentLines = () => {
        linesDue = false;
        const patch = lines.take(get());
        if (patch) rawSet(patch);
      };
      const set = ((...args: Parameters<typeof rawSet>) => {
        flushAgentLines();
        rawSet(...args);
      }) as typeof rawSet;
      api.setState = set;
      return creator(set, get, api);
    };

  const store = create<BuildStore>()(afterLines((set, get) => ({
    ...buildDefaults(),
    idea: deps.loadIdeaDraft?.() ?? "",
    ...(deps.loadResume() ?? {}),

    setIdea: (idea) => {
      set({ idea, similarPrompt: null });
      deps.saveIdeaDraft?.(idea);
    },
    backToIdea: () => {
      if (isRunningStatus(get().status)) return;
      set({ status: "idle", error: null, similarPrompt: null });
    },
    setReferenceImages: (referenceImages) => set({ referenceImages }),
    setReferenceUrl: (referenceUrl) => set({ referenceUrl }),
    setBrandImages: (brandImages) => set({ brandImages }),
    setProjectType: (projectType) => set({ projectType }),
    setBuildQuality: (buildQuality) => set({ buildQuality }),
    dismissSimilarPrompt: () => set({ similarPrompt: null }),

    // The agent of a running build is left alone; its run notices the raised generation.
    reset: () => {
      const state = get();
      stopProcess(deps, state.previewPid);
      if (state.decisionClientId && state.status === "review-spec")
        deps.setDecisionStatus?.(state.decisionClientId, "cancelled")?.catch(() => {});
      deps.stopDecisionPolling?.();
      counters.runGeneration += 1;
      deps.clearResume();
      tearDownUnsaved(deps, state);
      set(buildDefaults());
      deps.saveIdeaDraft?.("");
    },

    cancelBuild: () => {
      const state = get();
      stopProcess(deps, state.buildPid);
      stopProcess(deps, state.previewPid);
      // A spec still waiting for the phone is withdrawn there too.
      if (state.decisionClientId && state.status === "review-spec")
        deps.setDecisionStatus?.(state.decisionClientId, "cancelled")?.catch(() => {});
      deps.stopDecisionPolling?.();
      counters.runGeneration += 1;
      deps.clearResume();
      tearDownUnsaved(deps, state);
      set({ ...buildDefaults(), idea: state.idea });
    },

    retryFromNoNode: async (language) => {
      const state = get();
      if (state.phaseMode !== "iterate") {
        await state.confirmBuild?.(language);
        return;
      }
      const last = state.lastIterate;
      if (last && last.healKind !== "autoheal" && last.projectDir === state.projectDir) {
        set({ status: "done" });
        await get().iterate?.(last.request, language, {
          healFlow: last.healFlow,
          healKind: last.healKind,
          healSummary: state.selfHealSummary,
          images: last.images,
        });
        return;
      }
      set({ status: "done" });
    },

    openSaved: (record) => {
      stopProcess(deps, get().previewPid);
      deps.stopDecisionPolling?.();
      const live = record.deployUrl && !record.deployStale ? record.deployUrl : null;
      set({
        ...buildDefaults(),
        status: "done",
        idea: record.idea,
        projectDir: record.projectDir,
        spec: record.spec ?? null,
        summary: record.summary ?? null,
        testStatus: record.testStatus ?? null,
        testFailingLine: record.testStatus === "fail" ? (record.testFailingLine ?? null) : null,
        regressionSignal: record.regressionSignal ?? null,
        reviewResult: reviewFromRecord(record),
        costUsd: record.costUsd ?? 0,
        currentProjectId: record.id,
        buildClientId: record.id,
        deployUrl: live,
        deployStatus: live ? "done" : "idle",
        features: record.features ?? [],
        hasBackend: record.hasBackend ?? false,
        hasStorage: record.hasStorage ?? false,
        hasPayments: record.hasPayments ?? false,
        isPwa: record.isPwa ?? false,
        isMultiplayer: record.isMultiplayer ?? false,
        isAdmin: record.isAdmin ?? false,
        providedSecrets: record.providedSecrets ?? [],
        edgePayments: record.edgePayments ?? false,
        runnableHold: record.runnableHold ?? null,
        heldUndone: record.healUndone ?? null,
        selfHealResult: record.healFailure ? { ...record.healFailure, ok: false, publish: null, publishError: null } : null,
      });

      // The files may be newer than the record (the agent keeps them); read them without blocking
      // and apply them only while the same product is still in hand.
      const stillInHand = () => get().currentProjectId === record.id;
      const { readSpecFile, readChangelogFile, parseFeatures, requiredSecretNames } = deps;
      if (readSpecFile && readChangelogFile) {
        void Promise.all([
          readSpecFile(record.projectDir).catch(() => ""),
          readChangelogFile(record.projectDir).catch(() => ""),
        ]).then(([spec, changelog]) => {
          if (!stillInHand()) return;
          const patch: Partial<BuildState> = { changelog: changelog || null };
          if (spec) {
            patch.spec = spec;
            if (parseFeatures) patch.features = parseFeatures(spec);
          }
          set(patch);
        });
      }
      if (record.hasBackend && requiredSecretNames) {
        void requiredSecretNames(record.projectDir)
          .catch(() => [] as string[])
          .then((requiredSecrets) => {
            if (stillInHand()) set({ requiredSecrets });
          });
      }
      get().restorePapers?.();
    },

    markSecretsProvided: (names) => {
      const state = get();
      if (!state.currentProjectId || names.length === 0) return;
      const providedSecrets = [...state.providedSecrets];
      for (const name of names) if (!providedSecrets.includes(name)) providedSecrets.push(name);
      set({ providedSecrets });
      deps.updateProject(state.currentProjectId, { providedSecrets });
    },

    onAgentLine: (activity, line, stream, event) => {
      lines.add(activity, parsePlanStepMarker(line), streamLineToLogEntry(line, stream, event));
      if (linesDue) return;
      linesDue = true;
      queueMicrotask(flushAgentLines);
    },
  })));

  // The saved record keeps the product's total: whatever an agent run of the product in hand adds
  // to the cost (a paper, a simulation, a change that failed midway) is there when it is opened
  // again. Opening another product, a reset or a new build change the product and are no growth.
  store.subscribe((state, previous) => {
    const id = state.currentProjectId;
    if (id && id === previous.currentProjectId && state.costUsd > previous.costUsd) deps.updateProject(id, { costUsd: state.costUsd });
  });

  return Object.assign(store, { counters, flushAgentLines: () => flushAgentLines() });
}

export const useBuildStore = createBuildStore({
  killProcess,
  clearResume: clearBuildResume,
  loadResume: () => loadBuildResume(queueTeardown),
  updateProject: (id, patch) => useProjectsStore.getState().update(id, patch),
  stopDecisionPolling: stopDecisionPoll,
  setDecisionStatus,
  readSpecFile,
  readChangelogFile,
  parseFeatures: (spec) => parseFeatures(spec) ?? [],
  requiredSecretNames: listRequiredSecrets,
  loadIdeaDraft,
  saveIdeaDraft,
  queueTeardown: (clientId) => {
    queueTeardown(clientId);
    void drainTeardownQueue();
  },
});

export function isIterateStarting(): boolean {
  return useBuildStore.counters.isIterateStarting;
}

export function savedDeployUrl(projectId: string): string | null {
  return useProjectsStore.getState().projects.find((p) => p.id === projectId)?.deployUrl ?? null;
}

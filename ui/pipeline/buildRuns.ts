// From an idea to a saved product: the spec run (the agent writes a short spec with its
// machine-readable block and the founder, or a remote approval, confirms it) and the build run
// (backend, scaffold passes within a budget, migrations, edge functions, the product's own build
// and tests with fix runs, an independent review with one fix, the test census, the secret scan,
// and the saved ProjectRecord). Both are long actions of the build store: every awaited step is
// followed by a check that the run is still the current one, and a superseded run stops without
// touching the state.

import {
  fetchServiceConfig,
  hasServiceToken,
  hydrateCredentials,
  isAiReady,
  signInRequiredMessage,
  useAuthStore,
} from "../account/authStore";
import { deployEdgeFunctions, heartbeatAll, migrateBackend, provisionBackend } from "./backendService";
import { createDecision, pollDecision, setDecisionStatus, stopDecisionPoll } from "./approvals";
import { isPaymentSecret } from "./edgeFunctions";
import { copyPickedPictures } from "./pickedPictures";
import { applySecretFindings, scanProductSecrets } from "./secretScan";
import { drainTeardownQueue, queueTeardown } from "./teardownQueue";
import {
  createProductFolder,
  errorLogFile,
  listMigrations,
  parseAuthNeeds,
  parseFeasibility,
  parseFeatures,
  parsePlan,
  parseSpecFlags,
  readChangelogFile,
  readMigrationFiles,
  readSpecFile,
  runFixBuild,
  reviewRun,
  runFixReview,
  runScaffold,
  runSpec,
  stripSpecBlocks,
  writeEnvLocal,
  type ReviewFlags,
  type ScaffoldBackend,
  type SpecFlags,
} from "../prompts";
import { writeTextFile } from "../shell/services";
import { canContinueScaffold, clearBuildResume, maxScaffoldPasses, saveBuildResume, scaffoldBudgetFor } from "./buildResume";
import { clearIdeaDraft } from "./ideaDraft";
import { failingLine } from "./testFailure";
import {
  buildDefaults,
  isRunningStatus,
  type ActivityKey,
  type BuildState,
  type BuildStoreHook,
  type Lang,
  type ReviewResult,
} from "./buildStore";
import { checkContentPolicy } from "../agent/contentPolicy";
import { errorTextOr } from "../agent/errors";
import { reportLoopTelemetry } from "../agent/loopTelemetry";
import { installFromCache, packagesMissing, runBuildAndTests, type TestOutcome } from "../agent/npmRunner";
import { founderRunOptions, unattendedAgentSandbox, unattendedRunOptions, type ProductRunOptions } from "../agent/sandbox";
import { detectAgent, detectNode } from "../agent/presence";
import { failureText, killProcess } from "../agent/process";
import { useProjectsStore, type HoldReason } from "../projects/projectsStore";
import {
  defaultModel,
  isSafeWorkDir,
  otherModel,
  strongModel,
  unsafeFolderError,
  type AgentEventCallback,
  type AgentRunResult,
  type ChangeToolScope,
} from "../agent/runner";
import { currentLang, findSimilarProject, newClientId } from "../agent/similarity";
import { isHollowCensus, testCensus } from "../agent/testCensus";

export const strongRetryBudgetShare = 0.5;
export const maxTestFixRuns = 2;
export const maxReviewFixRuns = 1;

// One retry of a stuck pass on the stronger model, only while it is affordable: below half the
// budget and with a pass left, and never for a build that already uses that model.
export function canRetryStronger(model: string, spentUsd: number, passes: number, budgetUsd: number): boolean {
  return model !== strongModel && spentUsd < budgetUsd * strongRetryBudgetShare && passes < maxScaffoldPasses;
}

const texts = {
  needsAccount: { tr: "Veri/giriş için Nirab hesabı gerekli.", en: "Data/sign-in needs a Nirab account." },
  backendFailed: {
    tr: "Veri tabanını kuramadım. Tekrar deneyebilirsin.",
    en: "I couldn't set up the database. You can try again.",
  },
  noMigrations: {
    tr: "Veri yapısı üretilemedi, tekrar deneyin.",
    en: "Data structure was not generated, please retry.",
  },
  pictureUnreadable: {
    tr: "[görsel] {path} okunamadı (yok, dosya değil ya da 20 MB'tan büyük): ajana verilmedi.",
    en: "[picture] {path} could not be read (missing, not a file or larger than 20 MB): not given to the agent.",
  },
  strongRetry: {
    tr: "[model] daha güçlü bir modelle yeniden deneniyor…",
    en: "[model] retrying with a stronger model…",
  },
  hollow: {
    tr: "[regresyon] kalkan yok: üründe test bulunamadı (yalnız derleme doğrulanıyor).",
    en: "[regression] no shield: no tests found in the app (only the build is verified).",
  },
  reviewFailed: {
    tr: "[inceleme] inceleme çalışamadı: ",
    en: "[review] the review could not run: ",
  },
};

const say = (text: { tr: string; en: string }, lang: Lang) => (lang === "tr" ? text.tr : text.en);

export interface StartSpecOptions {
  skipSimilar?: boolean;
}

export interface ConfirmBuildOptions {
  remote?: boolean;
}

export interface HealResult {
  smoke: TestOutcome;
  // What the loop's agent runs (fixes and reviews) reported; the caller adds it to the total.
  healCost: number;
  // The loop stopped before running anything, at the run's guard (`RunContext.mayRun`), or, for an
  // unattended run, because the product's code could not run as such a run must (`heldFor`).
  held?: boolean;
  heldFor?: HoldReason;
}

export interface ReviewAndFixResult extends HealResult {
  review: ReviewResult;
}

// How a loop reports on the store while it runs, and how it learns that it was superseded.
export interface RunContext {
  isCurrent(): boolean;
  toolScope?: ChangeToolScope;
  // Asked before the product's build and tests run after an agent wrote: false when what it wrote
  // must wait for the founder (an unattended heal's guard). The loop then stops, `held`.
  mayRun?(): Promise<boolean>;
  // Every event of the loop's agent runs, for the guard's record of what they wrote.
  onAgentEvent?(event: unknown): void;
  // Told once the loop itself installed the locked packages from npm's cache: the guard then
  // compares the installed dependencies from what that install made.
  installed?(): Promise<void>;
  // Nobody asked for the run: the product's code runs in the sandbox without network, and not at
  // all where that cannot be made.
  unattended?: boolean;
}

export interface BuildRuns {
  startSpec(lang: Lang, options?: StartSpecOptions): Promise<void>;
  confirmBuild(lang: Lang, options?: ConfirmBuildOptions): Promise<void>;
  testAndHeal(folder: string, lang: Lang, model: string, context?: RunContext): Promise<HealResult>;
  reviewAndFix(
    spec: string,
    folder: string,
    lang: Lang,
    flags: ReviewFlags,
    smoke: TestOutcome,
    model: string,
    context?: RunContext,
  ): Promise<ReviewAndFixResult>;
  regressionShield(folder: string, lang: Lang, onNote: (text: string) => void): Promise<"ok" | "hollow">;
}

// The review as the build store keeps it: a severity only when one applies.
export function storedReview(review: { verdict: ReviewResult["verdict"]; summary: string; severity?: string; count?: number }): ReviewResult {
  const kept: ReviewResult = { verdict: review.verdict, summary: review.summary };
  if (review.severity === "critical" || review.severity === "high" || review.severity === "low") kept.severity = review.severity;
  if (typeof review.count === "number") kept.count = review.count;
  return kept;
}

function errorLog(step: "provision" | "writeEnvLocal", failure: unknown): string {
  const error = failure instanceof Error ? failure : null;
  return [
    `step=${step}`,
    `name=${error?.name ?? typeof failure}`,
    `message=${failureText(failure)}`,
    `stack=${error?.stack ?? ""}`,
  ]
    .map((line) => `${line}\n`)
    .join("");
}

// True when the run's guard holds what its agents wrote for the founder; a run without a guard
// goes on.
async function heldBack(context: RunContext): Promise<boolean> {
  return context.mayRun ? !(await context.mayRun()) : false;
}

function isSavedProduct(id: string): boolean {
  return useProjectsStore.getState().projects.some((project) => project.id === id);
}

// A backend made for a build that will never finish is deleted rather than left to cost a slot.
function tearDownUnfinished(clientId: string): void {
  if (isSavedProduct(clientId)) return;
  queueTeardown(clientId);
  void drainTeardownQueue();
}

export function createBuildRuns(store: BuildStoreHook): BuildRuns {
  const get = store.getState;
  const set = (patch: Partial<BuildState>) => store.setState(patch);
  let specRunSerial = 0;
  let confirmStarting = false;

  function lineHandler(context: RunContext): AgentEventCallback {
    return (activity, line, stream, event) => {
      context.onAgentEvent?.(event);
      if (context.isCurrent()) get().onAgentLine(activity, line, stream, event);
    };
  }

  // A pid that comes after its run was given up (a cancel that landed while the program was
  // starting found nothing to stop) is stopped at once.
  function pidHandler(context: RunContext): (pid: number) => void {
    return (pid) => {
      if (context.isCurrent()) set({ buildPid: pid });
      else killProcess(pid).catch(() => {});
    };
  }

  function note(text: string): void {
    get().onAgentLine(null, text);
  }

  // ---- spec run -------------------------------------------------------------------------------

  async function startSpec(lang: Lang, options: StartSpecOptions = {}): Promise<void> {
    const state = get();
    const idea = state.idea.trim();
    if (!idea || isRunningStatus(state.status)) return;

    if (state.decisionClientId && state.status === "review-spec") void setDecisionStatus(state.decisionClientId, "cancelled");
    stopDecisionPoll();

    if (!options.skipSimilar) {
      const similar = findSimilarProject(idea, useProjectsStore.getState().projects);
      if (similar) {
        set({ similarPrompt: similar });
        return;
      }
    }
    set({ similarPrompt: null });

    // A newer start, a reset or a cancel supersedes this run; so does a second start that raced
    // it through the checks below before either had set a running status.
    const serial = ++specRunSerial;
    const generation = store.counters.runGeneration;
    const current = () => serial === specRunSerial && generation === store.counters.runGeneration;

    if (!useAuthStore.getState().authHydrated) await hydrateCredentials();
    await fetchServiceConfig();
    if (!current()) return;
    if (!isAiReady()) {
      set({ status: "error", error: signInRequiredMessage(lang) });
      return;
    }

    const verdict = checkContentPolicy(idea);
    if (verdict.verdict === "block") {
      const previewPid = get().previewPid;
      if (previewPid !== null) killProcess(previewPid).catch(() => {});
      set({ ...buildDefaults(), idea: get().idea, status: "blocked", blockedCategory: verdict.category });
      return;
    }

    // A new spec replaces an unfinished build for good (its resume record goes below); a backend
    // made for that build would be left behind.
    const replaced = get();
    if (replaced.buildClientId && replaced.hasBackend) tearDownUnfinished(replaced.buildClientId);

    set({
      status: "checking",
      error: null,
      spec: null,
      feasibility: "full",
      feasibilityNote: "",
      plan: [],
      planStep: 0,
      summary: null,
      costUsd: 0,
      blockedCategory: null,
      buildClientId: null,
      decisionClientId: null,
      scaffoldResult: null,
      scaffoldPartial: false,
      scaffoldCostUsd: 0,
      scaffoldPasses: 0,
      backendProvisioned: false,
      migrationsApplied: false,
      buildQuality: "standard",
      disclosureCategory: verdict.verdict === "flag" ? verdict.category : null,
    });
    clearBuildResume();

    const agent = await detectAgent();
    if (!current()) return;
    if (!agent.installed) {
      set({ status: "no-claude" });
      return;
    }
    set({ claudeVersion: agent.version ?? null });

    let folder: string;
    try {
      folder = await createProductFolder(idea);
    } catch (failure) {
      if (current()) set({ status: "error", error: failureText(failure) });
      return;
    }
    if (!current()) return;
    if (!isSafeWorkDir(folder)) {
      set({ status: "error", error: unsafeFolderError(folder) });
      return;
    }
    set({ projectDir: folder, status: "spec" });

    const result = await runSpec(lang, { idea, cwd: folder, projectType: get().projectType });
    if (!current()) return;
    if (!result.ok) {
      set({ status: "error", error: result.error || "Spec üretilemedi.", costUsd: result.costUsd ?? 0 });
      return;
    }
    const spec = result.text;
    const { feasibility, note: feasibilityNote } = parseFeasibility(spec);
    set({
      spec,
      plan: parsePlan(spec),
      feasibility,
      feasibilityNote,
      costUsd: result.costUsd ?? 0,
      status: "review-spec",
    });

    if (hasServiceToken() && feasibility !== "no") {
      const decisionId = newClientId();
      set({ decisionClientId: decisionId });
      void createDecision({ clientId: decisionId, idea, spec: stripSpecBlocks(spec) });
      pollDecision(decisionId, {
        onApproved: () => void confirmBuild(currentLang(), { remote: true }),
        onRejected: () => get().reset(),
      });
    }
  }

  // ---- verification loops ---------------------------------------------------------------------

  const always: RunContext = { isCurrent: () => true };

  // The loop's agent runs narrow their sandbox as the loop does: an unattended one's may not run
  // outside one.
  const agentNarrowing = (context: RunContext) => (context.unattended ? { sandbox: unattendedAgentSandbox } : {});

  // How the loop runs the product's code: in the founder's sandbox, or in the unattended one with
  // the packages installed from npm's cache when they are missing (an unattended run has no
  // network, and its agents cannot install); a reason to hold when an unattended run cannot go on.
  async function productRun(folder: string, context: RunContext, onPid: (pid: number) => void): Promise<ProductRunOptions | HoldReason> {
    if (!context.unattended) return founderRunOptions();
    const run = await unattendedRunOptions();
    if (!run) return "sandbox";
    if (!(await packagesMissing(folder))) return run;
    if (!(await installFromCache(folder, run.sandbox, onPid))) return "packages";
    await context.installed?.();
    return run;
  }

  async function testAndHeal(folder: string, lang: Lang, model: string, context: RunContext = always): Promise<HealResult> {
    const onPid = pidHandler(context);
    let healCost = 0;
    const skipped: TestOutcome = { status: "skipped" };
    if (await heldBack(context)) return { smoke: skipped, healCost, held: true };
    set({ status: "testing", buildActivityKey: "test" });
    const run = await productRun(folder, context, onPid);
    if (typeof run === "string") return { smoke: skipped, healCost, held: true, heldFor: run };
    const { sandbox } = run;
    let smoke = await runBuildAndTests(folder, onPid, {}, sandbox);
    for (let fixes = 0; smoke.status === "fail" && fixes < maxTestFixRuns; fixes++) {
      if (!context.isCurrent()) break;
      // The tests ran the product's code, which writes the folder: the fix is an agent run and
      // would load what they wrote.
      if (await heldBack(context)) return { smoke, healCost, held: true };
      set({ status: "healing", buildActivityKey: "heal", buildStartedAt: Date.now(), buildLog: [] });
      const fix = await runFixBuild(lang, {
        output: smoke.detail,
        kind: smoke.kind,
        cwd: folder,
        model,
        onEvent: lineHandler(context),
        onPid,
        scope: context.toolScope,
        ...agentNarrowing(context),
      });
      healCost += fix.costUsd ?? 0;
      if (!context.isCurrent()) break;
      // A fix that failed may have written too, and a review runs next.
      if (await heldBack(context)) return { smoke, healCost, held: true };
      if (!fix.ok) break;
      set({ status: "testing", buildActivityKey: "test" });
      smoke = await runBuildAndTests(folder, onPid, {}, sandbox);
    }
    return { smoke, healCost };
  }

  async function reviewAndFix(
    spec: string,
    folder: string,
    lang: Lang,
    flags: ReviewFlags,
    smoke: TestOutcome,
    model: string,
    context: RunContext = always,
  ): Promise<ReviewAndFixResult> {
    const reviewModel = otherModel(model);
    let healCost = 0;
    // The review is an agent run too: its cost counts with the fixes'.
    // A review that could not run says why in the build log; its verdict keeps it unreviewed.
    const review = async () => {
      const run = await reviewRun(lang, { ...flags, spec, cwd: folder, model: reviewModel, ...agentNarrowing(context) });
      healCost += run.costUsd;
      if (run.error !== undefined && context.isCurrent()) note(say(texts.reviewFailed, lang) + run.error);
      return run.review;
    };
    // The review is an agent run of its own: the agent's settings it would load are checked first.
    if (await heldBack(context)) return { review: { verdict: "unknown", summary: "" }, smoke, healCost: 0, held: true };
    set({ status: "reviewing", buildActivityKey: "review" });
    let result = storedReview(await review());
    let last = smoke;
    for (let fixes = 0; result.verdict === "issues" && fixes < maxReviewFixRuns; fixes++) {
      if (!context.isCurrent()) break;
      set({ status: "healing", buildActivityKey: "heal", buildStartedAt: Date.now(), buildLog: [] });
      const fix = await runFixReview(lang, {
        summary: result.summary,
        cwd: folder,
        model,
        onEvent: lineHandler(context),
        onPid: pidHandler(context),
        scope: context.toolScope,
        ...agentNarrowing(context),
      });
      healCost += fix.costUsd ?? 0;
      if (!fix.ok || !context.isCurrent()) break;
      const healed = await testAndHeal(folder, lang, model, context);
      last = healed.smoke;
      healCost += healed.healCost;
      if (healed.held) return { review: result, smoke: last, healCost, held: true, ...(healed.heldFor ? { heldFor: healed.heldFor } : {}) };
      if (!context.isCurrent()) break;
      // The next review is an agent run after the tests ran again.
      if (await heldBack(context)) return { review: result, smoke: last, healCost, held: true };
      set({ status: "reviewing", buildActivityKey: "review" });
      result = storedReview(await review());
    }
    return { review: result, smoke: last, healCost };
  }

  async function regressionShield(folder: string, lang: Lang, onNote: (text: string) => void): Promise<"ok" | "hollow"> {
    if (!isHollowCensus(await testCensus(folder))) return "ok";
    onNote(say(texts.hollow, lang));
    return "hollow";
  }

  // ---- build run ------------------------------------------------------------------------------

  async function confirmBuild(lang: Lang, options: ConfirmBuildOptions = {}): Promise<void> {
    const start = get();
    const { spec, projectDir, decisionClientId } = start;
    if (!spec || !projectDir || isRunningStatus(start.status) || confirmStarting) return;
    // The approve button and a remote approval may both arrive before the status turns running;
    // only the first gets past here.
    confirmStarting = true;
    try {
      await runBuild(lang, options, spec, projectDir, decisionClientId);
    } finally {
      confirmStarting = false;
    }
  }

  async function runBuild(
    lang: Lang,
    options: ConfirmBuildOptions,
    spec: string,
    projectDir: string,
    decisionClientId: string | null,
  ): Promise<void> {
    const generation = store.counters.runGeneration;
    const beforeStart = () => generation === store.counters.runGeneration;

    const agent = await detectAgent();
    if (!beforeStart()) return;
    if (!agent.installed) {
      set({ status: "no-claude" });
      return;
    }
    set({ claudeVersion: agent.version ?? null });
    const node = await detectNode();
    if (!beforeStart()) return;
    if (!node.installed) {
      set({ status: "no-node", phaseMode: "build" });
      return;
    }

    stopDecisionPoll();
    if (!options.remote && decisionClientId) void setDecisionStatus(decisionClientId, "approved");

    const runId = get().buildClientId ?? newClientId();
    const current = () => get().buildClientId === runId;
    try {
      await buildSteps(lang, spec, projectDir, runId, current);
    } catch (failure) {
      if (current()) set({ status: "error", error: failureText(failure) });
    }
  }

  async function buildSteps(lang: Lang, spec: string, projectDir: string, runId: string, current: () => boolean): Promise<void> {
    const context: RunContext = { isCurrent: current };
    const flags: SpecFlags = parseSpecFlags(spec);
    const state = get();
    let model = state.buildQuality === "best" ? strongModel : defaultModel;
    const budget = scaffoldBudgetFor(state.buildQuality);
    const backendWish: ScaffoldBackend | null = flags.backend
      ? { url: "", anonKey: "", entities: flags.entities, storage: flags.storage, payments: flags.payments }
      : null;

    set({
      buildClientId: runId,
      status: "building",
      phaseMode: "build",
      runLane: "build",
      error: null,
      decisionClientId: null,
      buildActivityKey: "start",
      buildStartedAt: Date.now(),
      buildLog: [],
      planStep: state.plan.length === 0 ? 0 : state.scaffoldResult ? state.plan.length + 1 : 1,
      hasBackend: flags.backend,
      hasStorage: flags.storage,
      hasPayments: flags.payments,
      isPwa: flags.pwa,
      isMultiplayer: flags.multiplayer,
      isAdmin: flags.admin,
    });
    const save = () => saveBuildResume(get());
    const activity = (key: ActivityKey) => set({ buildActivityKey: key });
    save();

    // -- backend
    if (flags.backend && !get().backendProvisioned) {
      if (!hasServiceToken()) {
        set({ status: "error", error: say(texts.needsAccount, lang) });
        return;
      }
      activity("provision");
      let step: "provision" | "writeEnvLocal" = "provision";
      try {
        const anonymous = parseAuthNeeds(spec).anonymous || flags.multiplayer;
        const backend = await provisionBackend(runId, { anonymous }, "", { isCurrent: current });
        if (!current()) {
          tearDownUnfinished(runId);
          return;
        }
        step = "writeEnvLocal";
        await writeEnvLocal(projectDir, { url: backend.url, anonKey: backend.anonKey });
        if (!current()) return;
        set({ backendProvisioned: true });
        save();
      } catch (failure) {
        if (!current()) {
          // Cancelled while the service was still making it.
          tearDownUnfinished(runId);
          return;
        }
        await writeTextFile(`${projectDir}/${errorLogFile}`, errorLog(step, failure)).catch(() => {});
        if (!current()) return;
        set({ status: "error", error: errorTextOr(failure, lang, texts.backendFailed) });
        return;
      }
    }

    // -- scaffold
    const budgetReached = () => {
      clearBuildResume();
      set({ status: "error", error: "claude-budget-reached" });
      if (flags.backend) tearDownUnfinished(runId);
    };
    if (!get().scaffoldResult) {
      let spent = get().scaffoldCostUsd;
      let passes = get().scaffoldPasses;
      if (get().scaffoldPartial && !canContinueScaffold(spent, passes, budget)) {
        budgetReached();
        return;
      }
      // The sandbox hides where the founder's pictures lie: the agent gets copies in the product.
      const picked = await copyPickedPictures(projectDir, get().referenceImages, get().brandImages);
      if (!current()) return;
      for (const path of picked.unreadable) note(say(texts.pictureUnreadable, lang).replace("{path}", path));
      const pass = async (passModel: string, partial = get().scaffoldPartial): Promise<AgentRunResult> => {
        const now = get();
        const result = await runScaffold(lang, {
          spec,
          cwd: projectDir,
          backend: backendWish,
          archetype: flags.archetype,
          pwa: flags.pwa,
          multiplayer: flags.multiplayer,
          referenceImages: picked.referenceImages,
          referenceUrl: now.referenceUrl,
          brandImages: picked.brandImages,
          partial,
          plan: now.plan,
          model: passModel,
          onEvent: lineHandler(context),
          onPid: pidHandler(context),
        });
        if (!current()) return result;
        spent += result.costUsd ?? 0;
        passes += 1;
        // Into the total at once: a build that stops after this pass still shows what it cost.
        set({
          costUsd: get().costUsd + (result.costUsd ?? 0),
          scaffoldCostUsd: spent,
          scaffoldPasses: passes,
          ...(!result.ok && result.error === "claude-max-turns" ? { scaffoldPartial: true } : {}),
        });
        save();
        return result;
      };

      let result = await pass(model);
      if (!current()) return;
      while (!result.ok && result.error === "claude-max-turns" && canContinueScaffold(spent, passes, budget)) {
        result = await pass(model);
        if (!current()) return;
      }
      if (!result.ok && result.error === "claude-stuck-loop") {
        void reportLoopTelemetry(result, "scaffold", passes);
        if (canRetryStronger(model, spent, passes, budget)) {
          note(say(texts.strongRetry, lang));
          const retry = await pass(strongModel, true);
          if (!current()) return;
          if (retry.ok) {
            result = retry;
            model = strongModel;
          } else if (retry.error === "claude-max-turns") {
            result = retry;
          }
        }
      }
      if (!result.ok) {
        if (result.error === "claude-max-turns" && !canContinueScaffold(spent, passes, budget)) budgetReached();
        else set({ status: "error", error: result.error || "Prototip kurulamadı." });
        return;
      }
      set({ scaffoldResult: { text: result.text, costUsd: spent }, scaffoldPartial: false });
      save();
    }

    // -- migrations
    let appliedMigrations: string[] = [];
    if (flags.backend) {
      const listed = await listMigrations(projectDir);
      const migrations = await readMigrationFiles(projectDir, listed);
      if (!current()) return;
      if (!get().migrationsApplied) {
        if (migrations.sql !== "") {
          activity("schema");
          try {
            await migrateBackend(runId, migrations.sql);
          } catch (failure) {
            if (current()) set({ status: "error", error: failureText(failure) });
            return;
          }
          if (!current()) return;
          set({ migrationsApplied: true });
          save();
        } else if (flags.entities.length > 0) {
          set({ status: "error", error: say(texts.noMigrations, lang) });
          return;
        } else {
          set({ migrationsApplied: true });
          save();
        }
      }
      // Every listed file counts as known, also one skipped as unsafe: the change runs send only
      // files missing from this list, so leaving an unsafe one out would make each of them try
      // (and refuse) it again. Files the fix runs below add are not listed yet and go with the
      // next change.
      appliedMigrations = listed;

      // -- edge functions
      const deployed = await deployEdgeFunctions(runId, projectDir);
      if (!current()) return;
      set({ requiredSecrets: deployed.requiredSecrets, edgePayments: deployed.requiredSecrets.some(isPaymentSecret) });
    }

    const plan = get().plan;
    if (plan.length > 0) set({ planStep: plan.length + 1 });

    // -- verification
    const healed = await testAndHeal(projectDir, lang, model, context);
    if (!current()) return;
    set({ costUsd: get().costUsd + healed.healCost });
    const reviewed = await reviewAndFix(
      spec,
      projectDir,
      lang,
      {
        hasBackend: flags.backend,
        hasStorage: flags.storage,
        hasPayments: flags.payments,
        isMultiplayer: flags.multiplayer,
        isAdmin: flags.admin,
      },
      healed.smoke,
      model,
      context,
    );
    if (!current()) return;
    set({ costUsd: get().costUsd + reviewed.healCost });

    const [specFile, changelog] = await Promise.all([readSpecFile(projectDir), readChangelogFile(projectDir)]);
    if (!current()) return;
    const finalSpec = specFile || spec;
    const features = parseFeatures(finalSpec) ?? [];
    const regressionSignal = await regressionShield(projectDir, lang, note);
    if (!current()) return;
    const findings = await scanProductSecrets(projectDir).catch(() => [] as string[]);
    if (!current()) return;
    const review = applySecretFindings(reviewed.review, findings, lang);

    const done = get();
    const costUsd = done.costUsd;
    const smoke = reviewed.smoke;
    const testFailingLine = smoke.status === "fail" ? failingLine(smoke.detail) : null;
    set({
      status: "done",
      spec: finalSpec,
      summary: done.scaffoldResult?.text ?? null,
      costUsd,
      testStatus: smoke.status,
      testDetail: smoke.status === "fail" ? smoke.detail : null,
      testFailingLine,
      regressionSignal,
      reviewResult: review,
      features,
      changelog: changelog || null,
      backendProvisioned: false,
      scaffoldResult: null,
      scaffoldPartial: false,
      scaffoldCostUsd: 0,
      scaffoldPasses: 0,
      migrationsApplied: false,
      buildPid: null,
    });
    clearBuildResume();

    const now = Date.now();
    useProjectsStore.getState().add({
      id: runId,
      idea: done.idea,
      projectDir,
      spec: finalSpec,
      summary: done.scaffoldResult?.text ?? null,
      testStatus: smoke.status,
      ...(testFailingLine ? { testFailingLine } : {}),
      regressionSignal,
      reviewVerdict: review.verdict,
      reviewSummary: review.summary,
      reviewSeverity: review.severity ?? null,
      costUsd,
      createdAt: now,
      specUpdatedAt: now,
      features,
      hasBackend: flags.backend,
      hasStorage: flags.storage,
      hasPayments: flags.payments,
      isPwa: flags.pwa,
      isMultiplayer: flags.multiplayer,
      isAdmin: flags.admin,
      ...(get().edgePayments ? { edgePayments: true } : {}),
      appliedMigrations: flags.backend ? appliedMigrations : [],
    });
    set({ currentProjectId: runId });
    // The idea is a product now: the home view starts empty next time.
    clearIdeaDraft();
    if (flags.backend) void heartbeatAll(runId);
  }

  return { startSpec, confirmBuild, testAndHeal, reviewAndFix, regressionShield };
}

// The runs join the store, so that the workspace and the store's own retries reach them there.
export function attachBuildRuns(store: BuildStoreHook): BuildRuns {
  const runs = createBuildRuns(store);
  store.setState({ startSpec: runs.startSpec, confirmBuild: runs.confirmBuild });
  return runs;
}

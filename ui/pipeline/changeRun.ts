// Change runs: every change to a product after its first build (a typed request, a web-edit or
// phone note, a bug report, a heal). `iterate` runs the change prompt, brings the backend in line
// with any new migration (provisioning one when the product had none), redeploys the edge
// functions, and closes with the build run's test-and-heal and review-and-fix loops.
//
// A run is current while the store's run generation is the one it raised; after every awaited
// step it checks, and stops without touching the state once a cancel, a reset or a later change
// run has superseded it.
//
// A run nobody asked for (the background heal) quotes text that anyone using the live product can
// write, and what its agents write is run afterwards: by the next agent run (the agent's settings
// and hooks), by the product's build and tests (package scripts, build configuration), by git
// (hooks). Before anything runs again, its guard compares those files with the state the run
// found; when they changed, the run stops there and holds the change for the founder
// (`runnableHold`), who may then run the checks as their own (`continueHeldChange`) or put the
// held files back as the run found them (`undoHeldChange`, from the copies its guard took).

import type { LocalisedText } from "../agent/errors";
import type { BuildState, BuildStoreHook, IterateOptions, LastIterate, Lang, ReviewResult } from "./buildStore";
import { scaffoldBudgetUsd } from "./buildResume";
import { buildDefaults, isStoreWorkBusy, outdatePapers } from "./buildState";
import type { ContentVerdict, FlagCategory } from "../agent/contentPolicy";
import type { TestOutcome } from "../agent/npmRunner";
import type { Presence } from "../agent/presence";
import { holdOrigin, type Feature, type HealUndone, type HeldEntry, type HoldReason, type ProjectRecord, type RegressionSignal, type RunnableHold, type UndoBlock } from "../projects/projectsStore";
import type { AgentEventCallback, AgentRunResult, ChangeToolScope } from "../agent/runTypes";
import { defaultModel, strongModel } from "../agent/runTypes";
import type { Sandbox } from "../agent/process";
import { unattendedAgentSandbox } from "../agent/sandbox";
import { rebasedOnInstall, runnableChanges, runnableWrites, writtenPaths, type RunnableSnapshot } from "../agent/runnableFiles";
import { savedFor } from "../agent/heldCopies";
import { quotedFlow } from "../prompts/healPrompts";
import { sandboxStartPattern } from "../agent/errors";
import { failingLine } from "./testFailure";

// "held": the product waits for the founder's decision on a held change (`heldGate.ts`), and
// nothing of the request ran.
export type IterateOutcome = "started" | "busy" | "held" | "no-auth" | "no-claude" | "no-node" | "aup-blocked" | "invalid" | "error";

// A request the change run took up: it started, or it waits for a missing program that the setup
// view installs, after which the very same request runs. Whoever asked is done with its text.
export function iterateTakenUp(outcome: string): boolean {
  return outcome === "started" || outcome === "no-claude" || outcome === "no-node";
}

// Half of the scaffold budget (the same share a stuck build pass may spend before its stronger
// try): a stuck change run that cost more is not worth a second, stronger try.
export const strongRetryCostLimitUsd = scaffoldBudgetUsd * 0.5;
export const recentHistoryLines = 6;

export const texts = {
  strongRetry: { tr: "[model] daha güçlü bir modelle yeniden deneniyor…", en: "[model] retrying with a stronger model…" },
  changeFailed: "Değişiklik uygulanamadı.",
  noProjectRecord: {
    tr: "Yeni veri yapısı uygulanamadı (proje kaydı yok).",
    en: "Could not apply the new data structure (no project record).",
  },
  invalidMigration: {
    tr: "Yeni veri yapısı okunamadı (geçersiz migration dosyası).",
    en: "Could not read the new data structure (invalid migration file).",
  },
  needsAccount: { tr: "Veri/giriş için Nirab hesabı gerekli.", en: "Data/sign-in needs a Nirab account." },
  couldNotApply: {
    tr: "Yeni veri yapısını uygulayamadım. Tekrar deneyebilirsin.",
    en: "I couldn't apply the new data structure. You can try again.",
  },
} as const;

const pick = (text: LocalisedText, lang: Lang) => (lang === "tr" ? text.tr : text.en);

export interface BackendFlags {
  hasBackend: boolean;
  hasStorage: boolean;
  hasPayments: boolean;
  isMultiplayer: boolean;
  isAdmin: boolean;
}

export interface RunContext {
  isCurrent(): boolean;
  // The tools the run's agents get; an unattended heal keeps to the file tools.
  toolScope?: ChangeToolScope;
  // An unattended run's guard: asked before anything runs after an agent wrote; false holds the run.
  mayRun?(): Promise<boolean>;
  // Every event of the run's agents, for the guard's record of what they wrote.
  onAgentEvent?(event: unknown): void;
  // After the loop's own install of the locked packages: the guard compares them from there.
  installed?(): Promise<void>;
  // Nobody asked for the run: the product's code runs in the sandbox without network, and not at
  // all where that cannot be made (the loops then hold, `heldFor`).
  unattended?: boolean;
}

interface RunnableGuard {
  context: Pick<RunContext, "mayRun" | "onAgentEvent" | "installed">;
  // The files found changed by the last `mayRun`.
  held(): string[];
  // What the runnable files were when the run began, where copies of them could be made.
  saved: Record<string, HeldEntry> | null;
}

// One change run in hand: what its steps share.
interface ChangeInHand {
  folder: string;
  productId: string | null;
  // The store's live address as it was before the run cleared it.
  liveUrl: string | null;
  lang: Lang;
  options: IterateOptions;
  context: RunContext;
  guard: RunnableGuard | null;
  current(): void;
  fail(error: string): void;
  onEvent: AgentEventCallback;
  note(text: string): void;
  // Each agent run's cost joins the product's total, and this run's, as soon as it is reported,
  // so that a change that fails later still counts what it spent.
  spend(reported: number | undefined): void;
}

// What the agent's change leaves for the steps after it.
interface AgentChange {
  // The change run's own words, the product's summary.
  summary: string;
  model: string;
  // The migration files known before the change.
  known: readonly string[];
  // The spec when the agent did not keep NIRAB-SPEC.md.
  specFallback: string;
}

interface ChangeRead {
  spec: string;
  features: Feature[];
  changelog: string | null;
}

export interface ProvisionedBackend {
  url: string;
  anonKey: string;
  created: boolean;
}

// Everything a change run asks of the rest of the application.
export interface ChangeRunDeps {
  credentialsRead(): boolean;
  readCredentials(): Promise<void>;
  fetchServiceConfig(): Promise<void>;
  aiReady(): boolean;
  signInRequiredMessage(lang: Lang): string;
  hasServiceToken(): boolean;
  heartbeatAll(clientId: string): Promise<void>;
  detectAgent(): Promise<Presence>;
  detectNode(): Promise<Presence>;
  clearStoreAssets(projectDir: string): Promise<void>;
  checkContentPolicy(request: string): ContentVerdict;

  readSpecFile(projectDir: string): Promise<string>;
  readChangelogFile(projectDir: string): Promise<string>;
  listMigrations(projectDir: string): Promise<string[]>;
  readMigrations(projectDir: string, names: readonly string[]): Promise<string>;
  isSafeMigrationName(name: string): boolean;
  readEnvSupabaseUrl(projectDir: string): Promise<string | null>;
  writeEnvLocal(projectDir: string, backend: { url: string; anonKey: string }): Promise<void>;
  parseFeatures(spec: string): Feature[] | null;
  anonymousSignIn(spec: string): boolean;

  runChange(
    lang: Lang,
    run: {
      request: string;
      spec: string;
      cwd: string;
      onEvent: AgentEventCallback;
      recentChanges: string;
      hasBackend: boolean;
      onPid: (pid: number) => void;
      model: string;
      isMultiplayer: boolean;
      images: readonly string[];
      isAdmin: boolean;
      scope: ChangeToolScope;
      sandbox?: Sandbox;
    },
  ): Promise<AgentRunResult>;
  reportLoopTelemetry(result: AgentRunResult, phase: "iterate", passes: number): Promise<void>;
  // Stops a process group that is still running (a pid that came after its run was given up).
  killProcess(pid: number): Promise<void>;

  provisionBackend(clientId: string, auth: { anonymous: boolean }, productName: string): Promise<ProvisionedBackend>;
  migrateBackend(clientId: string, sql: string): Promise<void>;
  deployEdgeFunctions(clientId: string, projectDir: string): Promise<{ requiredSecrets: string[] }>;
  isPaymentSecret(name: string): boolean;
  liveSlugOf(address: string | null | undefined): string;

  // The runnable files of the folder (agent settings, package scripts, hooks, build configuration).
  snapshotRunnableFiles(folder: string): Promise<RunnableSnapshot>;
  // Copies of them outside the folder, what they were, and the undo that puts them back; the
  // undo answers each file it could not put back with why.
  saveHeldCopies(productId: string, folder: string, snapshot: RunnableSnapshot): Promise<Record<string, HeldEntry> | null>;
  forgetHeldCopies(productId: string): Promise<void>;
  undoHeldFiles(productId: string, folder: string, hold: RunnableHold): Promise<Record<string, UndoBlock>>;

  // `context` tells the loops when this run was superseded, so that they stop writing the store,
  // and holds them at its guard (`held`).
  testAndHeal(
    folder: string,
    lang: Lang,
    model: string,
    context: RunContext,
  ): Promise<{ smoke: TestOutcome; healCost: number; held?: boolean; heldFor?: HoldReason }>;
  reviewAndFix(
    spec: string,
    folder: string,
    lang: Lang,
    flags: BackendFlags,
    smoke: TestOutcome,
    model: string,
    context: RunContext,
  ): Promise<{ review: ReviewResult; smoke: TestOutcome; healCost: number; held?: boolean; heldFor?: HoldReason }>;
  regressionShield(folder: string, lang: Lang, onNote: (text: string) => void): Promise<RegressionSignal>;
  scanProductSecrets(projectDir: string): Promise<string[]>;
  applySecretFindings(review: ReviewResult, findings: readonly string[], lang: Lang): ReviewResult;
  usesAdminTable(projectDir: string): Promise<boolean>;
  sameBackendAddress(a: string, b: string): boolean;

  project(id: string): ProjectRecord | undefined;
  updateProject(id: string, patch: Partial<ProjectRecord>): void;
  errorTextOr(failure: unknown, lang: Lang, fallback: LocalisedText): string;
  continuePrefix(lang: Lang, request: string): string;
  finishHeal?(flow: string): Promise<void> | void;
}

// The fields a change run puts back to their defaults when it starts. The founder's papers are
// not among them: `outdatePapers` keeps them, marked outdated.
const resetOnChange = [
  "deployStatus", "deployUrl", "deployError", "shipGateAsk",
  "deployWarning", "nativeStatus", "nativeArtifact", "nativeApkPath", "nativeAabPath", "nativeError",
  "nativeErrorDetail", "nativeSdkBlocked", "nativePrereqIssue", "listingStatus", "listingMarkdown", "listingSaved", "screenshotStatus",
  "screenshotCount", "screenshotMultiScreen", "screenshotError", "iconStatus", "iconError", "featureStatus",
  "featureError", "previewStatus", "previewUrl", "previewDevUrl", "previewHasEditor", "previewPid",
] as const satisfies readonly (keyof BuildState)[];

// What the product's page shows that a run nobody asked for changes as it goes; when such a run
// fails, these go back to what they were, since nothing of the product changed for the founder
// (the preview, which the run stopped, stays stopped).
const pageOfProduct = [
  ...resetOnChange.filter((key) => !key.startsWith("preview")),
  "status", "phaseMode", "runLane", "error", "buildActivityKey", "buildStartedAt", "buildLog", "buildPid", "runCostUsd",
  "iterateBlockedCategory", "disclosureCategory", "selfHealSummary", "lastIterate", "spec", "summary", "features",
  "changelog", "testStatus", "testDetail", "regressionSignal", "reviewResult", "requiredSecrets", "edgePayments",
] as const satisfies readonly (keyof BuildState)[];

// An agent run that never started: its sandbox could not be made, or the folder was refused before
// anything ran. Nothing of the product changed, and no agent spent anything.
export function agentNeverStarted(result: AgentRunResult): boolean {
  if (result.ok) return false;
  const error = result.error ?? "";
  return sandboxStartPattern.test(error) || (result.durationMs === 0 && error.startsWith("Güvenlik: "));
}

export function lastNonEmptyLines(text: string, count: number): string {
  return text
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .slice(-count)
    .join("\n");
}

// The spec after a change the agent did not write into NIRAB-SPEC.md itself.
export function specWithChange(spec: string, lang: Lang, request: string, healFlow: string | null | undefined): string {
  const heading = lang === "tr" ? "## Değişiklik" : "## Change";
  // A flow name comes from the product's users: quoted and cleaned like every log line, since
  // the spec goes into later prompts.
  const flow = healFlow ? quotedFlow(healFlow, lang) : "";
  const line = healFlow
    ? lang === "tr"
      ? `(otomatik düzeltme: ${flow} akışındaki bir sorun)`
      : `(auto-fix: an issue in the ${flow} flow)`
    : request;
  return `${spec}\n\n${heading}\n- ${line}`;
}

// The saved product's review, for a change nothing of which was reviewed.
const notReviewed = { reviewVerdict: undefined, reviewSummary: undefined, reviewSeverity: null } satisfies Partial<ProjectRecord>;

class Superseded extends Error {}

export function installChangeRunActions(store: BuildStoreHook, deps: ChangeRunDeps): void {
  const { counters } = store;
  const get = store.getState;
  const set = store.setState;

  const iterate = async (request: string, lang: Lang, options: IterateOptions = {}): Promise<void> => {
    let reported = false;
    const outcome = (value: IterateOutcome) => {
      if (reported) return;
      reported = true;
      options.onOutcome?.(value);
    };

    const start = get();
    const folder = start.projectDir;
    if (!folder || !request.trim()) return outcome("invalid");
    // Only a request that is taken up (or stops for a missing program, which "retry" repeats)
    // becomes the one "continue" repeats; a refused note must not replace the change that failed.
    const last: LastIterate = {
      request: options.resumeOf ?? request,
      projectDir: folder,
      healFlow: options.healFlow ?? null,
      healKind: options.healKind ?? null,
      images: options.images ?? [],
      toolScope: options.toolScope ?? "full",
      ...(options.held || options.unattended ? { held: true } : {}),
    };
    if (isStoreWorkBusy(start) || counters.isIterateStarting) return outcome("busy");
    // A run nobody asked for does not take over the product's page: what stops it is its own. Nor
    // does one whose failure its caller reports (a heal's, in the health panel).
    const unattended = options.unattended === true;
    const keepsPage = unattended || options.onFailed !== undefined;

    const generation = ++counters.runGeneration;
    const productId = start.currentProjectId;
    let flagged: FlagCategory | null = null;
    let page: Partial<BuildState> = {};

    counters.isIterateStarting = true;
    try {
      if (!deps.credentialsRead()) await deps.readCredentials();
      await deps.fetchServiceConfig();
      if (!deps.aiReady()) {
        if (!unattended) set({ status: "error", error: deps.signInRequiredMessage(lang) });
        return outcome("no-auth");
      }
      if (productId && get().hasBackend) void deps.heartbeatAll(productId).catch(() => {});
      if (!(await deps.detectAgent()).installed) {
        if (!unattended) set({ status: "no-claude", lastIterate: last });
        return outcome("no-claude");
      }
      if (!(await deps.detectNode()).installed) {
        if (!unattended) set({ status: "no-node", phaseMode: "iterate", lastIterate: last });
        return outcome("no-node");
      }
      void deps.clearStoreAssets(folder).catch(() => {});
      // Heals too: a heal's request carries text that the product's users wrote.
      const verdict = deps.checkContentPolicy(options.policyText ?? request);
      if (verdict.verdict === "block") {
        set({ iterateBlockedCategory: verdict.category });
        return outcome("aup-blocked");
      }
      if (verdict.verdict === "flag") flagged = verdict.category;

      // A reset or a switch of product while the checks ran: nothing of this request is started.
      const superseded = () => generation !== counters.runGeneration || get().projectDir !== folder;
      if (superseded()) return outcome("busy");
      // The lane stays held while the preview stops, until the run shows as building: a request
      // arriving meanwhile is refused (and keeps its text) instead of replacing this one. The
      // preview would show files half changed; the founder is told it was stopped.
      const previewWasOn = ["installing", "starting", "running"].includes(get().previewStatus);
      await get().stopPreview?.();
      if (superseded()) return outcome("busy");

      if (keepsPage) {
        const keys = [...pageOfProduct, ...(Object.keys(outdatePapers(get())) as (keyof BuildState)[])];
        page = Object.fromEntries(keys.map((key) => [key, get()[key]])) as Partial<BuildState>;
      }
      const defaults: Partial<BuildState> = {};
      const initial = buildDefaults();
      for (const key of resetOnChange) (defaults as Record<string, unknown>)[key] = initial[key];
      set({
        ...defaults,
        ...outdatePapers(get()),
        previewStoppedForChange: previewWasOn || get().previewStoppedForChange,
        runCostUsd: 0,
        status: "building",
        phaseMode: "iterate",
        runLane: "iterate",
        error: null,
        buildActivityKey: "start",
        buildStartedAt: Date.now(),
        buildLog: [],
        iterateBlockedCategory: null,
        selfHealResult: null,
        selfHealFlow: options.healFlow ?? null,
        selfHealSummary: options.healSummary ?? null,
        disclosureCategory: flagged ?? get().disclosureCategory,
        lastIterate: last,
        // The run's checks test whatever an undone heal left in the folder too.
        heldUndone: null,
      });
      if (productId && deps.project(productId)?.healUndone) deps.updateProject(productId, { healUndone: undefined });
    } catch (failure) {
      outcome("error");
      throw failure;
    } finally {
      counters.isIterateStarting = false;
    }
    outcome("started");

    const isCurrent = () => generation === counters.runGeneration;
    const fail = (error: string) => {
      if (!keepsPage) return set({ status: "error", phaseMode: "build", error });
      options.onFailed?.(error);
      set(page);
    };

    const guarded = options.unattended || options.held;
    try {
      // Taken before the agent writes anything, so that the first comparison has a baseline.
      const guard = guarded ? await guardRunnableFiles(folder, productId) : null;
      const context: RunContext = {
        isCurrent,
        toolScope: options.toolScope ?? "full",
        ...(options.unattended ? { unattended: true } : {}),
        ...guard?.context,
      };
      const run = inHand(folder, productId, start.deployUrl, lang, options, context, guard, fail);
      run.current();
      await runChange(run, request);
    } catch (failure) {
      if (failure instanceof Superseded || !isCurrent()) return;
      fail(failure instanceof Error ? failure.message : String(failure));
    } finally {
      // Copies that no hold needs.
      if (guarded && productId && !deps.project(productId)?.runnableHold) void deps.forgetHeldCopies(productId).catch(() => {});
    }
  };

  function inHand(
    folder: string,
    productId: string | null,
    liveUrl: string | null,
    lang: Lang,
    options: IterateOptions,
    context: RunContext,
    guard: RunnableGuard | null,
    fail: (error: string) => void,
  ): ChangeInHand {
    return {
      folder,
      productId,
      liveUrl,
      lang,
      options,
      context,
      guard,
      fail,
      current: () => {
        if (!context.isCurrent()) throw new Superseded();
      },
      onEvent: (activity, line, stream, event) => {
        context.onAgentEvent?.(event);
        if (context.isCurrent()) get().onAgentLine(activity, line, stream, event);
      },
      note: (text) => {
        if (context.isCurrent()) get().onAgentLine(null, text);
      },
      spend: (reported) => {
        const amount = reported ?? 0;
        if (!(amount > 0) || !context.isCurrent()) return;
        const state = get();
        set({ costUsd: state.costUsd + amount, runCostUsd: state.runCostUsd + amount });
      },
    };
  }

  // An unattended run's guard over the runnable files: their state when the run began and every
  // write its agents reported. `mayRun` answers false, and keeps the files, once they differ.
  async function guardRunnableFiles(folder: string, productId: string | null): Promise<RunnableGuard> {
    let before = await deps.snapshotRunnableFiles(folder);
    const saved = productId ? await deps.saveHeldCopies(productId, folder, before).catch(() => null) : null;
    const written = new Set<string>();
    let changed: string[] = [];
    return {
      context: {
        onAgentEvent: (event) => {
          for (const path of writtenPaths(event)) written.add(path);
        },
        mayRun: async () => {
          changed = runnableChanges(before, await deps.snapshotRunnableFiles(folder), runnableWrites(folder, written));
          return changed.length === 0;
        },
        // Asked only right after a `mayRun` that let the run go on, so nothing else wrote since.
        installed: async () => {
          before = rebasedOnInstall(before, await deps.snapshotRunnableFiles(folder));
        },
      },
      held: () => changed,
      saved,
    };
  }

  // True unless the run's guard holds what its agents wrote.
  async function mayGoOn(run: ChangeInHand): Promise<boolean> {
    if (!run.context.mayRun) return true;
    const clear = await run.context.mayRun();
    run.current();
    return clear;
  }

  // The agent's change, with one stronger try for a stuck run.
  async function runChange(run: ChangeInHand, request: string): Promise<void> {
    const { folder, productId, lang, options, current, spend } = run;
    const before = get();

    // The folder differs from what is live once the agent has started writing it, not before: a
    // run whose agent never started leaves the product as live as it was.
    let started = false;
    const agentStarted = () => {
      if (started) return;
      started = true;
      if (productId) deps.updateProject(productId, { deployStale: true });
    };
    const onEvent: AgentEventCallback = (activity, line, stream, event) => {
      if (stream === "stdout" && event !== undefined) agentStarted();
      run.onEvent(activity, line, stream, event);
    };

    const recentChanges = lastNonEmptyLines(await deps.readChangelogFile(folder), recentHistoryLines);
    current();
    const hadBackend = before.hasBackend;
    const record = productId ? deps.project(productId) : undefined;
    const known = record?.appliedMigrations ?? (await deps.listMigrations(folder));
    current();

    let model = defaultModel;
    const changeRun = (chosen: string) =>
      deps.runChange(lang, {
        request,
        spec: before.spec ?? "",
        cwd: folder,
        onEvent,
        recentChanges,
        hasBackend: hadBackend,
        // A cancel that landed while the agent was starting found no pid to stop: the pid that
        // comes after it is stopped here, or the agent would go on writing the folder.
        onPid: (pid) => {
          if (run.context.isCurrent()) set({ buildPid: pid });
          else deps.killProcess(pid).catch(() => {});
        },
        model: chosen,
        isMultiplayer: before.isMultiplayer,
        images: options.images ?? [],
        isAdmin: before.isAdmin,
        scope: run.context.toolScope ?? "full",
        ...(run.context.unattended ? { sandbox: unattendedAgentSandbox } : {}),
      });

    let result = await changeRun(model);
    spend(result.costUsd);
    if (!agentNeverStarted(result)) agentStarted();
    current();
    if (started) options.onAgentRan?.();
    let changeCost = result.costUsd ?? 0;
    const change = (): AgentChange => ({
      summary: result.text,
      model,
      known,
      specFallback: specWithChange(before.spec ?? "", lang, options.resumeOf ?? request, options.healFlow),
    });
    if (result.error === "claude-stuck-loop") {
      void deps.reportLoopTelemetry(result, "iterate", 1).catch(() => {});
      const wroteMigration = (await deps.listMigrations(folder)).some((name) => !known.includes(name));
      current();
      if (!wroteMigration && changeCost < strongRetryCostLimitUsd) {
        // The stronger try is an agent run too, and would load what the first one wrote.
        if (!(await mayGoOn(run))) return hold(run, change());
        run.note(pick(texts.strongRetry, lang));
        const retry = await changeRun(strongModel);
        spend(retry.costUsd);
        current();
        changeCost += retry.costUsd ?? 0;
        if (retry.ok) {
          result = retry;
          model = strongModel;
        }
      }
    }
    // Also after a failed run: what it wrote stays in the folder for the founder's next action.
    if (!(await mayGoOn(run))) return hold(run, change());
    if (!result.ok) return run.fail(result.error || texts.changeFailed);
    await afterAgent(run, change());
  }

  // The spec, features and changelog as the change left them on disk.
  async function readChange(run: ChangeInHand, specFallback: string): Promise<ChangeRead> {
    const specFile = await deps.readSpecFile(run.folder);
    run.current();
    const spec = specFile || specFallback;
    const features = deps.parseFeatures(spec) ?? [];
    const changelog = await deps.readChangelogFile(run.folder);
    run.current();
    return { spec, features, changelog: changelog || null };
  }

  // After the agent: the backend follows the change, then the checks, the review and the record.
  async function afterAgent(run: ChangeInHand, change: AgentChange): Promise<void> {
    const { folder, productId, lang, current } = run;
    const added = (await deps.listMigrations(folder)).filter((name) => !change.known.includes(name));
    current();
    if (added.length > 0) {
      if (!productId) return run.fail(pick(texts.noProjectRecord, lang));
      const applied = await applyNewMigrations(folder, productId, run.liveUrl, added, lang, current, run.fail);
      if (!applied) return;
    }

    if (productId && get().hasBackend) {
      const edge = await deps.deployEdgeFunctions(productId, folder);
      current();
      const patch: Partial<BuildState> = { requiredSecrets: edge.requiredSecrets };
      if (edge.requiredSecrets.some((name) => deps.isPaymentSecret(name))) {
        patch.edgePayments = true;
        deps.updateProject(productId, { edgePayments: true });
      }
      set(patch);
    }

    const read = await readChange(run, change.specFallback);
    const { spec, features, changelog } = read;

    const tested = await deps.testAndHeal(folder, lang, change.model, run.context);
    run.spend(tested.healCost);
    current();
    if (tested.held) return hold(run, change, read, tested.heldFor);
    let isAdmin = get().isAdmin;
    if (!isAdmin && (await deps.usesAdminTable(folder).catch(() => false))) {
      isAdmin = true;
      set({ isAdmin });
    }
    current();
    const state = get();
    const reviewed = await deps.reviewAndFix(
      spec,
      folder,
      lang,
      {
        hasBackend: state.hasBackend,
        hasStorage: state.hasStorage,
        hasPayments: state.hasPayments,
        isMultiplayer: state.isMultiplayer,
        isAdmin,
      },
      tested.smoke,
      change.model,
      run.context,
    );
    run.spend(reviewed.healCost);
    current();
    // A review fix that failed may still have written; a publish would run the build next.
    if (reviewed.held || !(await mayGoOn(run))) return hold(run, change, read, reviewed.heldFor);
    const regressionSignal = await deps.regressionShield(folder, lang, run.note);
    current();
    const findings = await deps.scanProductSecrets(folder).catch(() => [] as string[]);
    current();
    const review = deps.applySecretFindings(reviewed.review, findings, lang);

    const smoke = reviewed.smoke;
    const testFailingLine = smoke.status === "fail" ? failingLine(smoke.detail) : null;
    const costUsd = get().costUsd;
    set({
      status: "done",
      phaseMode: "build",
      spec,
      summary: change.summary,
      costUsd,
      testStatus: smoke.status,
      testDetail: smoke.status === "fail" ? smoke.detail : null,
      testFailingLine,
      regressionSignal,
      reviewResult: review,
      features,
      changelog,
    });
    if (productId)
      deps.updateProject(productId, {
        spec,
        summary: change.summary,
        testStatus: smoke.status,
        testFailingLine: testFailingLine ?? undefined,
        regressionSignal,
        reviewVerdict: review.verdict,
        reviewSummary: review.summary,
        reviewSeverity: review.severity && (review.severity as string) !== "none" ? review.severity : null,
        costUsd,
        deployStale: true,
        features,
        specUpdatedAt: Date.now(),
        isAdmin,
      });
  }

  // The run stops before anything runs what its agents wrote: the product shows the change as it
  // stands on disk, not yet tested, and the saved product keeps the hold until the founder goes on.
  async function hold(run: ChangeInHand, change: AgentChange, read?: ChangeRead, reason?: HoldReason): Promise<void> {
    const { spec, features, changelog } = read ?? (await readChange(run, change.specFallback));
    const { options, productId } = run;
    const files = run.guard?.held() ?? [];
    const saved = run.guard?.saved;
    const runnableHold: RunnableHold = {
      files,
      healFlow: options.healKind === "autoheal" ? (options.healFlow ?? null) : null,
      by: options.by ?? (options.unattended ? "background" : options.healKind === "report" ? "report" : "founder"),
      // A hold for a reason of its own (no sandbox, no packages) with no held file has nothing to undo.
      ...(saved && files.length > 0 ? { saved: savedFor(saved, files) } : {}),
      ...(reason ? { reason } : {}),
    };
    const summary = change.summary || get().summary;
    const costUsd = get().costUsd;
    set({
      status: "done",
      phaseMode: "build",
      spec,
      summary,
      costUsd,
      testStatus: null,
      testDetail: null,
      testFailingLine: null,
      regressionSignal: null,
      reviewResult: null,
      features,
      changelog,
      runnableHold,
    });
    if (productId)
      deps.updateProject(productId, {
        spec,
        summary,
        costUsd,
        testStatus: null,
        testFailingLine: undefined,
        regressionSignal: null,
        // Nothing of the change was reviewed either: an older verdict would read as this one's.
        ...notReviewed,
        deployStale: true,
        features,
        specUpdatedAt: Date.now(),
        runnableHold,
      });
  }

  // The founder chose to run the checks of what the hold kept back: it has done its job. Nothing
  // else ends a hold; while it stands, no run starts in the product (`heldGate.ts`).
  function clearHold(productId: string | null): void {
    if (get().runnableHold || get().heldGateFor || get().heldUndone) set({ runnableHold: null, heldGateFor: null, heldUndoLeft: false, heldUndone: null });
    const record = productId ? deps.project(productId) : undefined;
    if (productId && record?.healUndone) deps.updateProject(productId, { healUndone: undefined });
    if (productId && record?.runnableHold) {
      deps.updateProject(productId, { runnableHold: undefined });
      void deps.forgetHeldCopies(productId).catch(() => {});
    }
  }

  // Step by step the backend follows the change: re-provisioned (a service may have re-created
  // it) or provisioned for the first time, then sent the new migrations, or all of them when the
  // backend is fresh. Answers false when the run ended in an error.
  async function applyNewMigrations(
    folder: string,
    productId: string,
    liveUrl: string | null,
    added: string[],
    lang: Lang,
    current: () => void,
    fail: (error: string) => void,
  ): Promise<boolean> {
    const newSql = await deps.readMigrations(folder, added);
    current();
    if (!newSql) {
      fail(pick(texts.invalidMigration, lang));
      return false;
    }
    const state = get();
    const anonymous = deps.anonymousSignIn(state.spec ?? "") || state.isMultiplayer;
    // The store's live address as it was before this run cleared it, else the saved one.
    const productName = deps.liveSlugOf(liveUrl ?? deps.project(productId)?.deployUrl ?? null);
    const markBackend = () => {
      set({ hasBackend: true });
      deps.updateProject(productId, { hasBackend: true });
    };
    const provisionFresh = async () => {
      const backend = await deps.provisionBackend(productId, { anonymous }, productName);
      current();
      await deps.writeEnvLocal(folder, backend);
      current();
      markBackend();
    };

    try {
      let fresh = false;
      if (state.hasBackend) {
        let backend: ProvisionedBackend | null = null;
        try {
          backend = await deps.provisionBackend(productId, { anonymous }, productName);
        } catch (failure) {
          console.warn("[nirab] re-provisioning before the migration failed:", failure);
        }
        current();
        if (backend) {
          const embedded = await deps.readEnvSupabaseUrl(folder);
          current();
          const moved = embedded !== null && !deps.sameBackendAddress(embedded, backend.url);
          if (backend.created || embedded === null || moved) {
            await deps.writeEnvLocal(folder, backend);
            current();
            markBackend();
          }
          if (backend.created || moved) {
            fresh = true;
            deps.updateProject(productId, { appliedMigrations: [] });
          }
        }
      } else {
        if (!deps.hasServiceToken()) {
          fail(pick(texts.needsAccount, lang));
          return false;
        }
        set({ buildActivityKey: "provision" });
        await provisionFresh();
        fresh = true;
      }

      set({ buildActivityKey: "schema" });
      const inFolder = await deps.listMigrations(folder);
      current();
      const all = inFolder.filter((name) => deps.isSafeMigrationName(name));
      const sendAll = async () => {
        const sql = await deps.readMigrations(folder, all);
        current();
        await deps.migrateBackend(productId, sql);
        current();
      };
      if (fresh) {
        await sendAll();
      } else {
        try {
          await deps.migrateBackend(productId, newSql);
          current();
        } catch (failure) {
          if (failure instanceof Superseded || (failure instanceof Error ? failure.message : String(failure)) !== "backend-missing")
            throw failure;
          current();
          if (!deps.hasServiceToken()) {
            fail(pick(texts.needsAccount, lang));
            return false;
          }
          await provisionFresh();
          await sendAll();
        }
      }
      // Every file in the folder counts as known, those with names that are never sent too:
      // otherwise such a file would look new to every later change and end it in an error.
      deps.updateProject(productId, { appliedMigrations: inFolder });
      return true;
    } catch (failure) {
      if (failure instanceof Superseded) throw failure;
      fail(deps.errorTextOr(failure, lang, texts.couldNotApply));
      return false;
    }
  }

  const resumeIterate = async (lang: Lang): Promise<void> => {
    const state = get();
    const last = state.lastIterate;
    if (!last || last.projectDir !== state.projectDir) return;
    // What stopped was the checks of a held change the founder went on with: its agent had done
    // its part, so only the checks run again, as the fix of whoever it was.
    if (last.checksOf) return runHeldChecks({ files: [], healFlow: last.healFlow ?? null, by: last.checksOf }, lang);
    await iterate(deps.continuePrefix(lang, last.request), lang, {
      resumeOf: last.request,
      healFlow: last.healFlow,
      healKind: last.healKind,
      healSummary: state.selfHealSummary,
      images: last.images,
      toolScope: last.toolScope ?? "full",
      ...(last.held ? { held: true } : {}),
    });
    if (last.healKind === "autoheal" && last.healFlow) await deps.finishHeal?.(last.healFlow);
    else if (last.healKind === "report") set({ selfHealFlow: null });
  };

  // The founder has looked at the held files (or put them back): the rest of the change (backend,
  // build and tests with their fixes, review, record) runs as the founder's own, with every tool;
  // a held heal then ends as a heal does (republish, notice).
  const continueHeldChange = async (lang: Lang): Promise<void> => {
    const state = get();
    const held = state.runnableHold ?? (state.heldUndone ? { files: [], healFlow: state.heldUndone.healFlow } : null);
    if (!held) return;
    await runHeldChecks(held, lang);
  };

  async function runHeldChecks(held: Pick<RunnableHold, "files" | "healFlow" | "by">, lang: Lang): Promise<void> {
    const state = get();
    const folder = state.projectDir;
    if (!folder || isStoreWorkBusy(state) || counters.isIterateStarting) return;
    const by = holdOrigin(held);
    const generation = ++counters.runGeneration;
    const isCurrent = () => generation === counters.runGeneration;
    const productId = state.currentProjectId;
    const fail = (error: string) => set({ status: "error", phaseMode: "build", error });
    set({
      status: "building",
      phaseMode: "iterate",
      runLane: "iterate",
      error: null,
      buildActivityKey: "start",
      buildStartedAt: Date.now(),
      buildLog: [],
      selfHealResult: null,
      selfHealFlow: held.healFlow,
      // Where the checks stop (their sandbox, the backend), "continue" runs them again, not the
      // agent that already made the change.
      lastIterate: {
        request: state.lastIterate?.projectDir === folder ? state.lastIterate.request : "",
        projectDir: folder,
        healFlow: held.healFlow,
        healKind: held.healFlow ? "autoheal" : null,
        images: [],
        toolScope: "full",
        checksOf: by,
      },
    });
    clearHold(productId);
    const options: IterateOptions = { healFlow: held.healFlow, healKind: held.healFlow ? "autoheal" : null, by };
    const run = inHand(folder, productId, null, lang, options, { isCurrent, toolScope: "full" }, null, fail);
    try {
      await get().stopPreview?.();
      run.current();
      const known = (productId ? deps.project(productId)?.appliedMigrations : undefined) ?? (await deps.listMigrations(folder));
      run.current();
      await afterAgent(run, { summary: state.summary ?? "", model: defaultModel, known, specFallback: state.spec ?? "" });
    } catch (failure) {
      if (failure instanceof Superseded || !isCurrent()) return;
      fail(failure instanceof Error ? failure.message : String(failure));
    }
    if (held.healFlow && isCurrent()) await deps.finishHeal?.(held.healFlow);
  }

  // The founder undoes what the held heal wrote that can run code: each held file goes back to what
  // it was before the heal (or away, when the heal added it). The heal's edits of the sources stay;
  // the product shows its change as not yet tested. What could not be put back stays held.
  let undoing = false;
  const undoHeldChange = async (): Promise<void> => {
    const state = get();
    const held = state.runnableHold;
    const folder = state.projectDir;
    const productId = state.currentProjectId;
    if (!held?.saved || !folder || !productId || undoing || isStoreWorkBusy(state) || counters.isIterateStarting) return;
    undoing = true;
    set({ heldUndoing: true });
    let unplaced: Record<string, UndoBlock>;
    try {
      unplaced = await deps.undoHeldFiles(productId, folder, held);
    } catch {
      unplaced = Object.fromEntries(held.files.map((file) => [file, "changed" as const]));
    } finally {
      undoing = false;
    }
    const left = Object.keys(unplaced).sort();
    // The record follows the folder even when another product is open meanwhile; it says why each
    // file stayed.
    const next: RunnableHold | null = left.length > 0 ? { files: left, healFlow: held.healFlow, unplaced } : null;
    // All went back: the product says so, and that the heal's other edits wait untested.
    const undone: HealUndone | null = next ? null : { files: held.files, healFlow: held.healFlow };
    deps.updateProject(productId, {
      runnableHold: next ?? undefined,
      healUndone: undone ?? undefined,
      testStatus: null,
      testFailingLine: undefined,
      regressionSignal: null,
      ...notReviewed,
      deployStale: true,
    });
    void deps.forgetHeldCopies(productId).catch(() => {});
    if (get().currentProjectId !== productId) return;
    set({
      heldUndoing: false,
      heldUndoLeft: next !== null,
      heldGateFor: next ? get().heldGateFor : null,
      heldUndone: undone,
      runnableHold: next,
      testStatus: null,
      testDetail: null,
      testFailingLine: null,
      regressionSignal: null,
      reviewResult: null,
    });
  };

  set({ iterate, resumeIterate, continueHeldChange, undoHeldChange });
}

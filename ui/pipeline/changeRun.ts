// Change runs: every change to a product after its first build (a typed request, a web-edit or
// phone note, a bug report, a heal). `iterate` runs the change prompt, brings the backend in line
// with any new migration (provisioning one when the product had none), redeploys the edge
// functions, and closes with the build run's test-and-heal and review-and-fix loops.
//
// A run is current while the store's run generation is the one it raised; after every awaited
// step it checks, and stops without touching the state once a cancel, a reset or a later change
// run has superseded it.

import type { LocalisedText } from "../agent/errors";
import type { BuildState, BuildStoreHook, IterateOptions, LastIterate, Lang, ReviewResult } from "./buildStore";
import { scaffoldBudgetUsd } from "./buildResume";
import { buildDefaults, isStoreWorkBusy } from "./buildState";
import type { ContentVerdict, FlagCategory } from "../agent/contentPolicy";
import type { TestOutcome } from "../agent/npmRunner";
import type { Presence } from "../agent/presence";
import type { Feature, ProjectRecord, RegressionSignal } from "../projects/projectsStore";
import type { AgentEventCallback, AgentRunResult, ChangeToolScope } from "../agent/runTypes";
import { defaultModel, strongModel } from "../agent/runTypes";
import { quotedFlow } from "../prompts/healPrompts";

export type IterateOutcome = "started" | "busy" | "no-auth" | "no-claude" | "no-node" | "aup-blocked" | "invalid" | "error";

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
    },
  ): Promise<AgentRunResult>;
  reportLoopTelemetry(result: AgentRunResult, phase: "iterate", passes: number): Promise<void>;

  provisionBackend(clientId: string, auth: { anonymous: boolean }, productName: string): Promise<ProvisionedBackend>;
  migrateBackend(clientId: string, sql: string): Promise<void>;
  deployEdgeFunctions(clientId: string, projectDir: string): Promise<{ requiredSecrets: string[] }>;
  isPaymentSecret(name: string): boolean;
  liveSlugOf(address: string | null | undefined): string;

  // `context` tells the loops when this run was superseded, so that they stop writing the store.
  testAndHeal(folder: string, lang: Lang, model: string, context: RunContext): Promise<{ smoke: TestOutcome; healCost: number }>;
  reviewAndFix(
    spec: string,
    folder: string,
    lang: Lang,
    flags: BackendFlags,
    smoke: TestOutcome,
    model: string,
    context: RunContext,
  ): Promise<{ review: ReviewResult; smoke: TestOutcome; healCost: number }>;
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

// The fields a change run puts back to their defaults when it starts.
const resetOnChange = [
  "ddStatus", "ddPath", "ddMarkdown", "bcStatus", "bcMarkdown", "pricingStatus", "pricingPlan", "pricingError", "marketStatus",
  "marketMarkdown", "financialMarkdown", "founderPackageStatus", "founderPackageMarkdown", "simStatus", "simResult",
  "simPanelStatus", "simPanel", "simPanelDone", "deployStatus", "deployUrl", "deployError", "shipGateAsk",
  "deployWarning", "nativeStatus", "nativeArtifact", "nativeApkPath", "nativeAabPath", "nativeError",
  "nativeSdkBlocked", "nativePrereqIssue", "listingStatus", "listingMarkdown", "listingSaved", "screenshotStatus",
  "screenshotCount", "screenshotMultiScreen", "screenshotError", "iconStatus", "iconError", "featureStatus",
  "featureError", "previewStatus", "previewUrl", "previewDevUrl", "previewHasEditor", "previewPid",
] as const satisfies readonly (keyof BuildState)[];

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
    };
    if (isStoreWorkBusy(start) || counters.isIterateStarting) return outcome("busy");

    const generation = ++counters.runGeneration;
    const productId = start.currentProjectId;
    let flagged: FlagCategory | null = null;

    counters.isIterateStarting = true;
    try {
      if (!deps.credentialsRead()) await deps.readCredentials();
      await deps.fetchServiceConfig();
      if (!deps.aiReady()) {
        set({ status: "error", error: deps.signInRequiredMessage(lang) });
        return outcome("no-auth");
      }
      if (productId && get().hasBackend) void deps.heartbeatAll(productId).catch(() => {});
      if (!(await deps.detectAgent()).installed) {
        set({ status: "no-claude", lastIterate: last });
        return outcome("no-claude");
      }
      if (!(await deps.detectNode()).installed) {
        set({ status: "no-node", phaseMode: "iterate", lastIterate: last });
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
      // arriving meanwhile is refused (and keeps its text) instead of replacing this one.
      await get().stopPreview?.();
      if (superseded()) return outcome("busy");

      const defaults: Partial<BuildState> = {};
      const initial = buildDefaults();
      for (const key of resetOnChange) (defaults as Record<string, unknown>)[key] = initial[key];
      set({
        ...defaults,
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
      });
    } catch (failure) {
      outcome("error");
      throw failure;
    } finally {
      counters.isIterateStarting = false;
    }
    outcome("started");

    const context: RunContext = { isCurrent: () => generation === counters.runGeneration, toolScope: options.toolScope ?? "full" };
    const current = () => {
      if (!context.isCurrent()) throw new Superseded();
    };
    const fail = (error: string) => set({ status: "error", phaseMode: "build", error });

    try {
      await runChange(folder, productId, start.deployUrl, request, lang, options, context, current, fail);
    } catch (failure) {
      if (failure instanceof Superseded || generation !== counters.runGeneration) return;
      fail(failure instanceof Error ? failure.message : String(failure));
    }
  };

  async function runChange(
    folder: string,
    productId: string | null,
    liveUrl: string | null,
    request: string,
    lang: Lang,
    options: IterateOptions,
    context: RunContext,
    current: () => void,
    fail: (error: string) => void,
  ): Promise<void> {
    const onEvent: AgentEventCallback = (activity, line, stream, event) => {
      if (context.isCurrent()) get().onAgentLine(activity, line, stream, event);
    };
    const note = (text: string) => {
      if (context.isCurrent()) get().onAgentLine(null, text);
    };
    const before = get();

    if (productId) deps.updateProject(productId, { deployStale: true });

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
        onPid: (pid) => {
          if (context.isCurrent()) set({ buildPid: pid });
        },
        model: chosen,
        isMultiplayer: before.isMultiplayer,
        images: options.images ?? [],
        isAdmin: before.isAdmin,
        scope: context.toolScope ?? "full",
      });
    const newMigrations = async () => (await deps.listMigrations(folder)).filter((name) => !known.includes(name));

    let result = await changeRun(model);
    current();
    let changeCost = result.costUsd ?? 0;
    if (result.error === "claude-stuck-loop") {
      void deps.reportLoopTelemetry(result, "iterate", 1).catch(() => {});
      const wroteMigration = (await newMigrations()).length > 0;
      current();
      if (!wroteMigration && changeCost < strongRetryCostLimitUsd) {
        note(pick(texts.strongRetry, lang));
        const retry = await changeRun(strongModel);
        current();
        changeCost += retry.costUsd ?? 0;
        if (retry.ok) {
          result = retry;
          model = strongModel;
        }
      }
    }
    if (!result.ok) return fail(result.error || texts.changeFailed);

    const added = await newMigrations();
    current();
    if (added.length > 0) {
      if (!productId) return fail(pick(texts.noProjectRecord, lang));
      const applied = await applyNewMigrations(folder, productId, liveUrl, added, lang, current, fail);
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

    const specFile = await deps.readSpecFile(folder);
    current();
    const spec = specFile || specWithChange(before.spec ?? "", lang, options.resumeOf ?? request, options.healFlow);
    const features = deps.parseFeatures(spec) ?? [];
    const changelog = await deps.readChangelogFile(folder);
    current();

    const tested = await deps.testAndHeal(folder, lang, model, context);
    current();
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
      model,
      context,
    );
    current();
    const regressionSignal = await deps.regressionShield(folder, lang, note);
    current();
    const findings = await deps.scanProductSecrets(folder).catch(() => [] as string[]);
    current();
    const review = deps.applySecretFindings(reviewed.review, findings, lang);

    const smoke = reviewed.smoke;
    const costUsd = before.costUsd + changeCost + tested.healCost + reviewed.healCost;
    set({
      status: "done",
      phaseMode: "build",
      spec,
      summary: result.text,
      costUsd,
      testStatus: smoke.status,
      testDetail: smoke.status === "fail" ? smoke.detail : null,
      regressionSignal,
      reviewResult: review,
      features,
      changelog: changelog || null,
    });
    if (productId)
      deps.updateProject(productId, {
        spec,
        summary: result.text,
        testStatus: smoke.status,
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
    await iterate(deps.continuePrefix(lang, last.request), lang, {
      resumeOf: last.request,
      healFlow: last.healFlow,
      healKind: last.healKind,
      healSummary: state.selfHealSummary,
      images: last.images,
    });
    if (last.healKind === "autoheal" && last.healFlow) await deps.finishHeal?.(last.healFlow);
    else if (last.healKind === "report") set({ selfHealFlow: null });
  };

  set({ iterate, resumeIterate });
}

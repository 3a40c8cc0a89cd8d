// The build store's heals: `healProd` turns a heal plan into a change run, `reportBug` turns the
// founder's own words (with the product's telemetry beside them) into one, and `finishHeal` ends
// a heal: republish, heal log, the result the panel shows, and the notice to the service.
//
// A heal counts as a success only once its fix is live: the change run ended well and the
// republish published. A republish stopped at the quality gate waits for the founder's decision;
// one that failed carries its error to the panel. A background heal whose agent changed files
// that can run code (`runnableHold`) is neither tested nor published: it waits for the founder,
// and no other background heal of the product starts meanwhile. Where this machine can make no
// sandbox, no background heal starts at all: its agent would run outside one.
//
// A heal that fails on its own (its sandbox cannot start, its agent fails), the background check's
// or the founder's "Fix it", leaves the product's page as the founder left it: the failure is the
// heal's result in the health panel, with its cause and the plan that the founder's retry heals
// again, as a heal (its hold, its checks, its review) and not as a change of the founder's. The
// failure is kept with the product, so a reopen or a restart tells it again, until a heal of the
// product ends otherwise. The service hears of a flow's failed heal once, not again at each
// retry, until one succeeds.
//
// Its errors count as handled (never picked again) only once its agent has run: a heal whose
// agent never started (its sandbox could not be made) healed nothing, so the background check
// tries it again once the sandbox works, and the panel keeps offering it.
//
// A heal's request quotes what visitors of the live product wrote into its error log, and a
// problem report quotes it beside the founder's words: whoever started such a run, its agents get
// the file tools only, never a shell that such text could steer. The build and tests after it are
// the usual ones, in the sandbox.

import type { BuildStoreHook, Lang, PublishOutcome, SelfHealResult } from "../../pipeline/buildStore";
import { holdsGeneratedWork, isAnythingBusy } from "../../pipeline/buildState";
import type { ProjectRecord, SavedHealFailure } from "../../projects/projectsStore";
import { healPrompt, reportProblemPrompt } from "../../prompts/healPrompts";
import { errorsOfMetrics, type HealPlan } from "./policy";


export interface HealActionDeps {
  fetchHealth(clientId: string): Promise<{ deployed: boolean; health: string | null } | null>;
  fetchMetrics(clientId: string): Promise<unknown>;
  notifySelfHeal(flow: string, ok: boolean): Promise<void>;
  recordHealSuccess(projectId: string): void;
  project(id: string): ProjectRecord | undefined;
  updateProject(id: string, patch: Partial<ProjectRecord>): void;
  markHealsHandled(projectId: string, plan: HealPlan): void;
  // Whether this machine can make the sandbox a heal nobody asked for must run in.
  sandboxAvailable(): Promise<boolean>;
}

export interface HealOptions {
  // A heal nobody asked for (the background look): its checks run without network, and it holds
  // where the sandbox cannot be made.
  unattended?: boolean;
}

interface FinishOptions {
  unattended?: boolean;
  // The flows the heal took on, each named where its end is told.
  flows?: string[];
  // The heal's own failure before its checks; nothing of it is published.
  failure?: string;
  plan?: HealPlan;
  productId?: string;
}

export interface ReportOptions {
  onOutcome?: (outcome: string) => void;
}

// The end of a heal, as a table: what the founder is told and what the service hears.
export function healResultOf(flow: string, changeSucceeded: boolean, publish: PublishOutcome | null, publishError: string | null): SelfHealResult {
  const published = changeSucceeded && publish === "published";
  return {
    flow,
    ok: published,
    publish: changeSucceeded ? publish : null,
    publishError: changeSucceeded && publish === "failed" ? publishError : null,
  };
}

function failedHeal(flow: string, error: string, unattended: boolean, plan: HealPlan | undefined): SelfHealResult {
  return { ...healResultOf(flow, false, null, null), error, by: unattended ? "background" : "founder", ...(plan ? { plan } : {}) };
}

// The flows of a plan, each once, in the plan's order.
export function planFlows(plan: Pick<HealPlan, "targets">): string[] {
  return [...new Set(plan.targets.map((target) => target.flow))];
}

// What the saved product keeps of a heal's own failure.
function savedFailure(result: SelfHealResult): SavedHealFailure | undefined {
  if (result.error === undefined) return undefined;
  return { flow: result.flow, error: result.error, by: result.by ?? "background", ...(result.plan ? { plan: result.plan } : {}) };
}

export function installHealActions(store: BuildStoreHook, deps: HealActionDeps): void {
  const get = store.getState;
  const set = store.setState;
  const idle = () => !isAnythingBusy(get()) && !store.counters.isIterateStarting;
  // The heals whose failure the service was told of, by product and plan.
  const toldFailed = new Set<string>();
  const notify = (flow: string, ok: boolean, told?: string) => {
    if (told && !ok && toldFailed.has(told)) return;
    if (told) {
      if (ok) toldFailed.delete(told);
      else toldFailed.add(told);
    }
    void deps.notifySelfHeal(flow, ok).catch(() => {});
  };

  // The saved product follows the heal's end: its own failure is kept, any other end clears it.
  const keepFailure = (productId: string | null | undefined, result: SelfHealResult) => {
    if (!productId) return;
    const failure = savedFailure(result);
    if (failure || deps.project(productId)?.healFailure) deps.updateProject(productId, { healFailure: failure });
  };
  const named = (result: SelfHealResult, flows: string[] | undefined): SelfHealResult => (flows && flows.length > 1 ? { ...result, flows } : result);

  // A heal nobody asked for republishes as it ran: its build without network.
  const finishHeal = async (flow: string, options: FinishOptions = {}): Promise<void> => {
    const start = get();
    const productId = start.currentProjectId;
    const told = productId ? `${productId}\u241F${flow}` : undefined;
    if (start.runnableHold) {
      const result = named({ ...healResultOf(flow, false, null, null), held: true }, options.flows);
      set({ selfHealFlow: null, selfHealResult: result });
      keepFailure(productId, result);
      notify(flow, false, told);
      return;
    }
    if (options.failure !== undefined) {
      const result = named(failedHeal(flow, options.failure, options.unattended ?? false, options.plan), options.flows);
      if (productId === options.productId) set({ selfHealFlow: null, selfHealResult: result });
      keepFailure(options.productId, result);
      notify(flow, false, told);
      return;
    }
    const changeSucceeded = start.status === "done" && start.testStatus !== "fail";
    let publish: PublishOutcome | null = null;
    if (changeSucceeded) {
      try {
        publish = (await get().publish?.(null, options.unattended ? { unattended: true } : {})) ?? "skipped";
      } catch {
        publish = "failed";
      }
    }
    const now = get();
    const inHand = now.currentProjectId === productId;
    const result = named(healResultOf(flow, changeSucceeded, publish, inHand ? now.deployError : null), options.flows);
    if (result.ok && productId) deps.recordHealSuccess(productId);
    if (inHand) set({ selfHealFlow: null, selfHealResult: result });
    keepFailure(productId, result);
    notify(flow, result.ok, told);
  };

  const healProd = async (plan: HealPlan, lang: Lang, options: HealOptions = {}): Promise<boolean> => {
    const state = get();
    const productId = state.currentProjectId;
    if (!productId || !state.projectDir || plan.targets.length === 0 || !idle()) return false;
    // The change run would clear the founder's generated documents and store assets: only the
    // founder may decide that (the panel's offer stays).
    if (options.unattended && holdsGeneratedWork(state)) return false;
    // What an earlier heal wrote waits for the founder; this one's checks would run it.
    if (options.unattended && state.runnableHold) return false;
    // The agent of a heal nobody asked for reads what the product's visitors wrote: it runs only in
    // the sandbox. Without one the heal is the founder's to start (the panel offers it).
    if (options.unattended && !(await deps.sandboxAvailable())) return false;
    if (get().currentProjectId !== productId || !idle()) return false;
    const flow = plan.targets[0].flow;
    const flows = planFlows(plan);
    let started = false;
    let agentRan = false;
    let failure: string | undefined;
    await get().iterate?.(healPrompt(plan.targets, lang), lang, {
      healFlow: flow,
      healKind: "autoheal",
      healSummary: { kind: "flow", text: flow },
      toolScope: "edit",
      unattended: options.unattended ?? false,
      // The founder's own "Fix it" quotes the visitors' text as well: what its agent writes that
      // can run code waits for the founder as a background heal's does.
      held: true,
      policyText: plan.targets.map((target) => `${target.flow}: ${target.message}`).join("\n"),
      onOutcome: (outcome) => {
        started = outcome === "started";
      },
      onAgentRan: () => {
        agentRan = true;
      },
      // Said in the same change of the store that puts the page back, so that nothing reads the
      // page as a change that went well.
      onFailed: (error) => {
        failure = error;
        set({ selfHealResult: named(failedHeal(flow, error, options.unattended ?? false, plan), flows) });
      },
    });
    const now = get();
    if (started && now.currentProjectId === productId && now.selfHealFlow === flow) {
      if (agentRan) deps.markHealsHandled(productId, plan);
      await finishHeal(flow, { ...(options.unattended ? { unattended: true } : {}), ...(failure !== undefined ? { failure } : {}), plan, productId, flows });
      return true;
    }
    if (now.currentProjectId === productId && now.selfHealFlow === flow) set({ selfHealFlow: null });
    return false;
  };

  const reportBug = async (text: string, lang: Lang, options: ReportOptions = {}): Promise<void> => {
    const report = (outcome: string) => options.onOutcome?.(outcome);
    const state = get();
    const productId = state.currentProjectId;
    const trimmed = text.trim();
    if (!productId || !state.projectDir || !trimmed) return report("invalid");
    if (!idle()) return report("busy");
    const [health, metrics] = await Promise.all([
      deps.fetchHealth(productId).catch(() => null),
      deps.fetchMetrics(productId).catch(() => null),
    ]);
    if (get().currentProjectId !== productId) return report("busy");
    const context = {
      health: health?.deployed ? health.health : null,
      errors: errorsOfMetrics(metrics) ?? [],
      deployStale: deps.project(productId)?.deployStale ?? false,
    };
    await get().iterate?.(reportProblemPrompt(trimmed, context, lang), lang, {
      healFlow: "report",
      healKind: "report",
      healSummary: { kind: "report", text: trimmed },
      // The founder's own words alone leave the agent every tool, as a typed change does.
      toolScope: context.errors.length > 0 ? "edit" : "full",
      // Beside the visitors' errors the report is held as a heal is.
      ...(context.errors.length > 0 ? { held: true } : {}),
      policyText: [trimmed, ...context.errors.map((error) => `${error.flow}: ${error.message}`)].join("\n"),
      onOutcome: report,
    });
    // A report is not a heal of a flow: once its run has ended, nothing names it any more.
    if (get().currentProjectId === productId && get().selfHealFlow === "report") set({ selfHealFlow: null });
  };

  set({ healProd, finishHeal, reportBug });
}

// Self-heal joined to the application's build store: what the heal actions use, the one
// background look that the application-wide poller runs, and the problem report as the workspace
// calls it.

import { isAiReady } from "../../account/authStore";
import { useBuildStore, type Lang } from "../../pipeline/buildStore";
import { holdsGeneratedWork, isAnythingBusy } from "../../pipeline/buildState";
import { useProjectsStore } from "../../projects/projectsStore";
import { sandboxStatus } from "../../agent/sandbox";
import { currentLang } from "../../agent/similarity";
import type { HealTimers, SelfHealSource } from "../../shell/appHooks/selfHealPoller";
import { buildSetting } from "../../shell/bridge";
import { fetchHealth, fetchMetrics, notifySelfHeal } from "../../pipeline/backendService";
import type { IterateOutcome } from "../../pipeline/changeRun";
import type { HealActionDeps } from "./healActions";
import {
  canAutoHeal,
  errorsOfMetrics,
  isAutoHealAllowed,
  isSignatureCoolingDown,
  loadHandledHeals,
  markHealsHandled,
  markSignatureAttempt,
  pickHealTargets,
  recordAutoHeal,
} from "./policy";

// What the heal actions use of the service and the projects list.
export const healDeps: HealActionDeps = {
  fetchHealth,
  fetchMetrics,
  notifySelfHeal,
  recordHealSuccess: (id) => useProjectsStore.getState().recordHealSuccess(id),
  project: (id) => useProjectsStore.getState().projects.find((project) => project.id === id),
  updateProject: (id, patch) => useProjectsStore.getState().update(id, patch),
  markHealsHandled: (id, plan) => markHealsHandled(id, plan),
  sandboxAvailable: async () => (await sandboxStatus()).available,
};

export function canAutoHealNow(now = Date.now()): boolean {
  const state = useBuildStore.getState();
  const id = state.currentProjectId;
  return isAutoHealAllowed({
    authReady: isAiReady(),
    currentProjectId: id,
    status: state.status,
    hasBackend: state.hasBackend,
    quiescent: !isAnythingBusy(state) && !useBuildStore.counters.isIterateStarting,
    canAuto: id ? canAutoHeal(id, now) : false,
    holdsFounderWork: holdsGeneratedWork(state),
    awaitsFounder: state.runnableHold !== null,
  });
}

// One background look: the product's production errors, the plan, the cool-down, the heal.
export async function selfHealLook(isTornDown: () => boolean): Promise<void> {
  const id = useBuildStore.getState().currentProjectId;
  if (!id || !canAutoHealNow()) return;
  const metrics = await fetchMetrics(id).catch(() => null);
  if (isTornDown() || !metrics || useBuildStore.getState().currentProjectId !== id || !canAutoHealNow()) return;
  const plan = pickHealTargets(errorsOfMetrics(metrics), loadHandledHeals(id));
  if (!plan || !plan.auto || isSignatureCoolingDown(id, plan.signature, Date.now())) return;
  markSignatureAttempt(id, plan.signature, Date.now());
  const healed = await useBuildStore.getState().healProd?.(plan, currentLang(), { unattended: true });
  if (healed) recordAutoHeal(id, Date.now());
}

// The test build may shorten the looks' timing through its settings file.
function testTimers(): HealTimers | undefined {
  if (!__NIRAB_TESTING__) return undefined;
  const value = buildSetting<Partial<HealTimers>>("testHealTimersMs");
  if (!value || typeof value !== "object") return undefined;
  const pickMs = (ms: unknown) => (typeof ms === "number" && ms > 0 ? ms : undefined);
  const firstMs = pickMs(value.firstMs);
  const intervalMs = pickMs(value.intervalMs);
  const afterSwitchMs = pickMs(value.afterSwitchMs);
  if (!firstMs || !intervalMs || !afterSwitchMs) return undefined;
  return { firstMs, intervalMs, afterSwitchMs };
}

export const selfHealSource: SelfHealSource = {
  getState: () => useBuildStore.getState(),
  subscribe: (listener) => useBuildStore.subscribe(listener),
  look: selfHealLook,
  get timers() {
    return testTimers();
  },
};

// The problem report as the workspace asks for it: the first outcome its change run reports, so
// the report card answers it as the change box answers a typed request (a refusal by the content
// policy has its own line, which a "try again" would contradict). A run that ends without one, or
// no one to take the report, is an "error".
export function reportBugOutcome(text: string, lang: Lang): Promise<IterateOutcome> {
  return new Promise((resolve) => {
    const run = useBuildStore.getState().reportBug?.(text, lang, { onOutcome: (outcome) => resolve(outcome as IterateOutcome) });
    if (!run) return resolve("error");
    run.then(
      () => resolve("error"),
      () => resolve("error"),
    );
  });
}

// Which production errors are worth healing, what a heal costs, and how often the background
// heal may try: the plan, the handled set (kept per product in local storage), and the in-memory
// rate limit and cool-down, which start afresh with every launch.

import type { HealPlanInput } from "../../pipeline/buildStore";

export interface HealError {
  flow: string;
  message: string;
  count: number;
  lastAt: string;
}

// The plan's shape lives with the build store, whose `healProd` takes it.
export type HealPlan = HealPlanInput;
export type HealTarget = HealPlanInput["targets"][number];

export const healMinCount = 3;
export const healMaxTargets = 3;
export const healCostPerTargetUsd = 0.4;
export const healAutoMaxUsd = 0.5;
export const healRateLimit = 3;
export const healRateWindowMs = 3_600_000;
export const healSignatureCooldownMs = 1_800_000;
export const handledHealsKeyPrefix = "nirab.heal.handled.";

const unitSeparator = "\u241F";
const recordSeparator = "\u241E";

export function healTargetKey(target: { flow: string; message: string }): string {
  return `${target.flow}${unitSeparator}${target.message}`;
}

export function healSignature(targets: readonly { flow: string; message: string }[]): string {
  return targets.map(healTargetKey).sort().join(recordSeparator);
}

export function healEstimateUsd(targets: readonly unknown[]): number {
  return Math.round(healCostPerTargetUsd * Math.max(1, targets.length) * 100) / 100;
}

// The metrics' error list as the service sent it: null when it has no error data; entries that
// are not objects with a message are left out.
export function errorsOfMetrics(metrics: unknown): HealError[] | null {
  const list = metrics && typeof metrics === "object" ? (metrics as { errors?: unknown }).errors : undefined;
  if (!Array.isArray(list)) return null;
  const errors: HealError[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const { flow, message, count, lastAt } = entry as Record<string, unknown>;
    if (typeof message !== "string") continue;
    errors.push({
      flow: typeof flow === "string" ? flow : "",
      message,
      count: typeof count === "number" && Number.isFinite(count) ? count : 0,
      lastAt: typeof lastAt === "string" ? lastAt : "",
    });
  }
  return errors;
}

export function pickHealTargets(errors: readonly HealError[] | null | undefined, handled: ReadonlySet<string>): HealPlan | null {
  if (!errors || errors.length === 0) return null;
  // Array sort is stable: equal counts keep the service's order.
  const targets = errors
    .filter((error) => error.count >= healMinCount && !handled.has(healTargetKey(error)))
    .sort((a, b) => b.count - a.count)
    .slice(0, healMaxTargets)
    .map(({ flow, message, count }) => ({ flow, message, count }));
  if (targets.length === 0) return null;
  const estimateUsd = healEstimateUsd(targets);
  return { targets, estimateUsd, auto: estimateUsd <= healAutoMaxUsd, signature: healSignature(targets) };
}

// ---- the handled set ---------------------------------------------------------------------------

type KeyStore = Pick<Storage, "getItem" | "setItem">;

function storage(): KeyStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function loadHandledHeals(projectId: string, store: KeyStore | null = storage()): Set<string> {
  try {
    const value: unknown = JSON.parse(store?.getItem(handledHealsKeyPrefix + projectId) ?? "[]");
    return new Set(Array.isArray(value) ? value.filter((key): key is string => typeof key === "string") : []);
  } catch {
    return new Set();
  }
}

export function markHealsHandled(projectId: string, plan: Pick<HealPlan, "targets">, store: KeyStore | null = storage()): void {
  const handled = loadHandledHeals(projectId, store);
  for (const target of plan.targets) handled.add(healTargetKey(target));
  try {
    store?.setItem(handledHealsKeyPrefix + projectId, JSON.stringify([...handled]));
  } catch {
    // A full or refused storage only means the offer may come back after a restart.
  }
}

// ---- rate limit and cool-down --------------------------------------------------------------------

const autoHealTimes = new Map<string, number[]>();
const signatureAttempts = new Map<string, number>();

function recentAutoHeals(projectId: string, now: number): number[] {
  return (autoHealTimes.get(projectId) ?? []).filter((at) => now - at < healRateWindowMs);
}

export function canAutoHeal(projectId: string, now: number): boolean {
  return recentAutoHeals(projectId, now).length < healRateLimit;
}

export function recordAutoHeal(projectId: string, now: number): void {
  autoHealTimes.set(projectId, [...recentAutoHeals(projectId, now), now]);
}

export function isSignatureCoolingDown(projectId: string, signature: string, now: number): boolean {
  const at = signatureAttempts.get(`${projectId}${unitSeparator}${signature}`);
  return at !== undefined && now - at < healSignatureCooldownMs;
}

export function markSignatureAttempt(projectId: string, signature: string, now: number): void {
  signatureAttempts.set(`${projectId}${unitSeparator}${signature}`, now);
}

export function forgetHealAttempts(): void {
  autoHealTimes.clear();
  signatureAttempts.clear();
}

export interface AutoHealFacts {
  authReady: boolean;
  currentProjectId: string | null;
  status: string;
  hasBackend: boolean;
  quiescent: boolean;
  canAuto: boolean;
  // The product holds generated work that the heal's change run would clear (documents, store
  // assets): an unattended heal never throws the founder's work away.
  holdsFounderWork: boolean;
  // An earlier heal's changes that can run code wait for the founder (`runnableHold`).
  awaitsFounder: boolean;
}

export function isAutoHealAllowed(facts: AutoHealFacts): boolean {
  return (
    facts.authReady &&
    !!facts.currentProjectId &&
    facts.status === "done" &&
    facts.hasBackend &&
    facts.quiescent &&
    facts.canAuto &&
    !facts.holdsFounderWork &&
    !facts.awaitsFounder
  );
}

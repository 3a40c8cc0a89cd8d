// The content-free signature of a stuck run, sent to the service so that loops can be studied
// without any of the founder's code or words: a hash, counts and a duration bucket.

import { hasServiceToken, useAuthStore } from "../account/authStore";
import { serviceCall } from "../account/serviceCall";
import { usePreferencesStore } from "../shell/preferences/store";
import type { AgentRunResult } from "./runTypes";

export type LoopPhase = "scaffold" | "iterate";
export type DurationBucket = "lt1m" | "1to5m" | "5to15m" | "gt15m";

export interface LoopReport {
  reason: "loop";
  fp: number;
  repeatCount: number;
  passes: number;
  durationBucket: DurationBucket;
  phase: LoopPhase;
}

export function durationBucket(durationMs: number): DurationBucket {
  if (!Number.isFinite(durationMs) || durationMs < 60_000) return "lt1m";
  if (durationMs < 300_000) return "1to5m";
  if (durationMs < 900_000) return "5to15m";
  return "gt15m";
}

function count(value: number): number {
  if (!Number.isFinite(value) || value < 0) return 0;
  return Math.min(Math.floor(value), Number.MAX_SAFE_INTEGER);
}

export function buildLoopReport(result: AgentRunResult, phase: LoopPhase, passes: number): LoopReport | null {
  const loop = result.loopDetail;
  if (!loop) return null;
  return {
    reason: "loop",
    fp: Number.isFinite(loop.fp) ? Math.trunc(loop.fp) : 0,
    repeatCount: count(loop.repeatCount),
    passes: count(passes),
    durationBucket: durationBucket(result.durationMs),
    phase,
  };
}

export function telemetryConsented(): boolean {
  return usePreferencesStore.getState().telemetryConsent === true;
}

// Fire and forget: callers never wait for it and every failure is dropped. The returned promise
// settles once the attempt is over and never rejects.
export async function reportLoopTelemetry(result: AgentRunResult, phase: LoopPhase, passes: number): Promise<void> {
  const report = buildLoopReport(result, phase, passes);
  if (!report || !telemetryConsented() || !hasServiceToken()) return;
  const token = useAuthStore.getState().nirabToken as string;
  try {
    await serviceCall("telemetry/loop", { method: "POST", token, json: report });
  } catch {
    // Diagnostics only: an unreachable service changes nothing for the founder.
  }
}

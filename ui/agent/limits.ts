// How long each kind of outside program may run before its whole process group is stopped. A
// limit is a backstop for a program that hangs (an agent that never answers, a watch-mode test
// runner, a build stuck on a prompt), far above what a working run takes; the founder's own way
// out of a run that is merely slow is its Stop control. The test build may shorten any of them
// through the setting `testRunLimitsMs`, so that its suites watch a hung run end without waiting
// for the real limit.

import { buildSetting } from "../shell/bridge";

export type RunLimit =
  // A one-shot agent run the founder waits for: a paper, a simulation, an audit, a review.
  | "agentRun"
  // A one-shot agent answer in a chat: the help assistant, the brainstorm.
  | "agentChat"
  // `claude --version`, `node --version`.
  | "version"
  | "npmInstall"
  | "npmBuild"
  | "npmTest";

const minute = 60_000;

export const runLimitsMs: Readonly<Record<RunLimit, number>> = {
  agentRun: 30 * minute,
  agentChat: 5 * minute,
  version: 10_000,
  npmInstall: 15 * minute,
  npmBuild: 10 * minute,
  npmTest: 10 * minute,
};

function testOverride(limit: RunLimit): number | undefined {
  if (!__NIRAB_TESTING__) return undefined;
  const value = buildSetting<Partial<Record<RunLimit, unknown>>>("testRunLimitsMs");
  if (!value || typeof value !== "object") return undefined;
  const ms = value[limit];
  return typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? ms : undefined;
}

export function runLimitMs(limit: RunLimit): number {
  return testOverride(limit) ?? runLimitsMs[limit];
}

// "10 minutes", "10 seconds": how a limit is named in a program's log tail.
export function limitWords(ms: number): string {
  if (ms >= minute && ms % minute === 0) return `${ms / minute} minute${ms === minute ? "" : "s"}`;
  const seconds = Math.max(1, Math.round(ms / 1000));
  return `${seconds} second${seconds === 1 ? "" : "s"}`;
}

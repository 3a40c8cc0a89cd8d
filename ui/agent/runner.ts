// The one entry to the coding agent. Every run of the application (spec, scaffold, change, fix,
// review, documents, assistant) calls runAgent or runAgentStreamed; the command line, the
// environment, the path guard, output parsing and the model fallback live behind them.

import { runAgentOnce } from "./oneShot";
import { runAgentStreamOnce } from "./streamRun";
import {
  defaultModel,
  type AgentEventCallback,
  type AgentPidCallback,
  type AgentRunOptions,
  type AgentRunResult,
} from "./runTypes";

export * from "./runTypes";
export { buildAgentArgs, isSafeWorkDir, toolsForScope } from "./agentArgs";

// Models found unavailable to this account, for as long as the application runs.
export const unavailableModels = new Set<string>();

export const modelUnavailablePattern =
  /\bissue with the selected model\b|\bmodel\b[^.]{0,60}\b(?:may not exist|does ?n[o']t exist|not found|no access|access to it|is invalid|unsupported|not (?:available|supported|permitted|allowed))\b|\b(?:not_found_error|permission_error)\b[\s\S]{0,120}\bmodel\b/i;

// A failed run under this cost cannot have done real work; it is the agent refusing the model.
export const modelRetryCostLimitUsd = 0.05;

function requireFolder(options: AgentRunOptions): void {
  if (!options || typeof options.cwd !== "string") throw new TypeError("an agent run needs a working folder");
}

async function withModelFallback(
  options: AgentRunOptions,
  run: (options: AgentRunOptions) => Promise<AgentRunResult>,
): Promise<AgentRunResult> {
  const first = options.model && unavailableModels.has(options.model) ? { ...options, model: undefined } : options;
  const result = await run(first);
  const retry =
    !result.ok &&
    options.model === defaultModel &&
    !unavailableModels.has(defaultModel) &&
    (result.costUsd ?? 0) < modelRetryCostLimitUsd &&
    modelUnavailablePattern.test(result.error || result.text);
  if (!retry) return result;
  unavailableModels.add(defaultModel);
  return run({ ...options, model: undefined });
}

// One-shot run: the whole JSON answer when the agent has finished. Never throws but for a missing
// working folder; every failure is a result with `ok` false.
export async function runAgent(prompt: string, options: AgentRunOptions): Promise<AgentRunResult> {
  requireFolder(options);
  return withModelFallback(options, (effective) => runAgentOnce(prompt, effective));
}

// Streamed run: `onEvent` sees every line as it comes, `onPid` the agent's process id as soon as
// it runs (so the caller can stop it with killProcess).
export async function runAgentStreamed(
  prompt: string,
  options: AgentRunOptions,
  onEvent?: AgentEventCallback,
  onPid?: AgentPidCallback,
): Promise<AgentRunResult> {
  requireFolder(options);
  return withModelFallback(options, (effective) => runAgentStreamOnce(prompt, effective, onEvent, onPid));
}

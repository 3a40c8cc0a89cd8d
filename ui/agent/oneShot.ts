// One run of the agent with its single JSON answer on standard output. It runs through the
// streamed runner, whose children sit in process groups of their own: at its time limit, or when
// the caller's signal says stop, the agent is stopped with everything it started.

import { agentRelay } from "../account/authStore";
import { redactCredentials } from "../account/redact";
import { agentSandbox, buildAgentArgs, isSafeWorkDir } from "./agentArgs";
import { runLimitMs } from "./limits";
import { failureText } from "./process";
import {
  agentStoppedError,
  agentTimeoutError,
  cutError,
  exitedWithCode,
  unsafeFolderError,
  type AgentRunOptions,
  type AgentRunResult,
} from "./runTypes";
import { runTimed } from "./timedProcess";

export interface ParsedAgentAnswer {
  text: string;
  costUsd?: number;
  numTurns?: number;
  isError: boolean;
}

function isJsonObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// The agent's answer object, or null for empty output, invalid JSON or anything but an object.
export function parseAgentAnswer(stdout: string): ParsedAgentAnswer | null {
  const trimmed = stdout.trim();
  if (trimmed === "") return null;
  let value: unknown;
  try {
    value = JSON.parse(trimmed);
  } catch {
    return null;
  }
  if (!isJsonObject(value)) return null;
  return {
    text: typeof value.result === "string" ? value.result : trimmed,
    costUsd: typeof value.total_cost_usd === "number" ? value.total_cost_usd : undefined,
    numTurns: typeof value.num_turns === "number" ? value.num_turns : undefined,
    isError: value.is_error === true,
  };
}

// What the founder's credentials would otherwise leak through: every text of the result.
export function redactResult(result: AgentRunResult): AgentRunResult {
  const out: AgentRunResult = { ...result, text: redactCredentials(result.text), raw: redactCredentials(result.raw) };
  if (result.error !== undefined) out.error = cutError(redactCredentials(result.error));
  return out;
}

function withOptional(result: AgentRunResult, fields: { costUsd?: number; numTurns?: number }): AgentRunResult {
  if (fields.costUsd !== undefined) result.costUsd = fields.costUsd;
  if (fields.numTurns !== undefined) result.numTurns = fields.numTurns;
  return result;
}

export function agentResultFromOutput(
  output: { stdout: string; stderr: string; code: number },
  durationMs: number,
): AgentRunResult {
  const parsed = parseAgentAnswer(output.stdout);
  const fallback = output.stderr.trim() || output.stdout.trim() || exitedWithCode(output.code);
  if (!parsed) return { ok: false, text: "", raw: output.stdout, durationMs, error: cutError(fallback) };
  if (parsed.isError || output.code !== 0) {
    const error = parsed.text || output.stderr.trim() || exitedWithCode(output.code);
    return withOptional({ ok: false, text: parsed.text, raw: output.stdout, durationMs, error: cutError(error) }, {
      costUsd: parsed.costUsd,
    });
  }
  return withOptional({ ok: true, text: parsed.text, raw: output.stdout, durationMs }, parsed);
}

export async function runAgentOnce(prompt: string, options: AgentRunOptions): Promise<AgentRunResult> {
  const started = Date.now();
  if (!isSafeWorkDir(options.cwd))
    return { ok: false, text: "", raw: "", durationMs: 0, error: unsafeFolderError(options.cwd) };
  const { program, args } = buildAgentArgs({ ...options, format: options.format ?? "json" });
  const relay = agentRelay();
  try {
    const output = await runTimed(program, args, {
      cwd: options.cwd,
      stdin: prompt,
      sandbox: agentSandbox(options.sandbox, relay),
      timeoutMs: options.timeoutMs ?? runLimitMs("agentRun"),
      ...(options.signal ? { signal: options.signal } : {}),
    });
    const durationMs = Date.now() - started;
    if (output.timedOut || output.stopped)
      return { ok: false, text: "", raw: "", durationMs, error: output.timedOut ? agentTimeoutError : agentStoppedError };
    return redactResult(agentResultFromOutput(output, durationMs));
  } catch (failure) {
    return redactResult({ ok: false, text: "", raw: "", durationMs: Date.now() - started, error: failureText(failure) });
  }
}

// One streamed run of the agent: live events while it works, the result line at the end.

import { agentRelay } from "../account/authStore";
import { redactCredentials } from "../account/redact";
import { agentSandbox, buildAgentArgs, isSafeWorkDir } from "./agentArgs";
import { LoopDetector } from "./loopDetector";
import { redactResult } from "./oneShot";
import { execStreamed, failureText } from "./process";
import {
  cutError,
  exitedWithCode,
  unsafeFolderError,
  type AgentEventCallback,
  type AgentPidCallback,
  type AgentRunOptions,
  type AgentRunResult,
} from "./runTypes";
import { classifyStreamEvent, findResultEvent, isResultEvent, parseJsonLine } from "./streamEvents";

export const stderrRingSize = 50;
export const rawTailLines = 5;

export interface StreamedOutcome {
  stdoutLines: readonly string[];
  stderrLines: readonly string[];
  code: number;
}

// The run's answer from what it printed; pure, so the rules can be checked line by line.
export function agentResultFromStream(
  outcome: StreamedOutcome,
  durationMs: number,
  detector: LoopDetector | null,
): AgentRunResult {
  const found = findResultEvent(outcome.stdoutLines);
  if (found) {
    const cost = found.costUsd !== undefined ? { costUsd: found.costUsd } : {};
    if (!found.isError) {
      const result: AgentRunResult = { ok: true, text: found.text, raw: "", durationMs, ...cost };
      if (found.numTurns !== undefined) result.numTurns = found.numTurns;
      return result;
    }
    if (found.subtype === "error_max_turns") {
      const loop = detector?.looksStuck() ?? null;
      if (loop) return { ok: false, text: "", raw: "", durationMs, error: "claude-stuck-loop", ...cost, loopDetail: loop };
      return { ok: false, text: found.text, raw: "", durationMs, error: "claude-max-turns", ...cost };
    }
    return { ok: false, text: found.text, raw: "", durationMs, error: cutError(found.text || "claude-run-error"), ...cost };
  }
  const stderr = outcome.stderrLines.join("\n").trim();
  return {
    ok: false,
    text: "",
    raw: outcome.stdoutLines.slice(-rawTailLines).join("\n"),
    durationMs,
    error: cutError(stderr || exitedWithCode(outcome.code)),
  };
}

export async function runAgentStreamOnce(
  prompt: string,
  options: AgentRunOptions,
  onEvent?: AgentEventCallback,
  onPid?: AgentPidCallback,
): Promise<AgentRunResult> {
  const started = Date.now();
  if (!isSafeWorkDir(options.cwd))
    return { ok: false, text: "", raw: "", durationMs: 0, error: unsafeFolderError(options.cwd) };
  const { program, args } = buildAgentArgs({ ...options, format: "stream-json" });
  // Of standard output, the answer needs only the last result line and the newest few lines; a
  // long run's output is not kept whole.
  let resultLine: string | null = null;
  const stdoutTail: string[] = [];
  const stderrLines: string[] = [];
  const detector = options.detectLoop ? new LoopDetector() : null;

  const deliver: AgentEventCallback = (activity, line, stream, event) => {
    if (!onEvent) return;
    try {
      onEvent(activity, line, stream, event);
    } catch (error) {
      // A faulty listener must not cost the run its result.
      console.error("agent event handler failed", error);
    }
  };

  // Lines are redacted as they arrive, so no credential reaches a listener, the log or the result.
  const onLine = (rawLine: string, stream: "stdout" | "stderr") => {
    const line = redactCredentials(rawLine);
    if (stream === "stdout") {
      const event = parseJsonLine(line);
      if (isResultEvent(event)) resultLine = line;
      stdoutTail.push(line);
      if (stdoutTail.length > rawTailLines) stdoutTail.shift();
      deliver(classifyStreamEvent(event), line, "stdout", event);
      if (detector && event !== undefined) detector.pushEvent(event);
    } else {
      stderrLines.push(line);
      if (stderrLines.length > stderrRingSize) stderrLines.shift();
      deliver(null, line, "stderr", undefined);
    }
  };

  const relay = agentRelay();
  try {
    const handle = await execStreamed(program, args, onLine, {
      cwd: options.cwd,
      stdin: prompt,
      sandbox: agentSandbox(options.sandbox, relay),
    });
    try {
      onPid?.(handle.pid);
    } catch (error) {
      console.error("agent pid handler failed", error);
    }
    const code = await handle.done;
    const stdoutLines = resultLine === null ? stdoutTail : [resultLine, ...stdoutTail];
    return redactResult(agentResultFromStream({ stdoutLines, stderrLines, code }, Date.now() - started, detector));
  } catch (failure) {
    return redactResult({ ok: false, text: "", raw: "", durationMs: Date.now() - started, error: cutError(failureText(failure)) });
  }
}

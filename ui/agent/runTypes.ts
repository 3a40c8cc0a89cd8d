// How an agent run is asked for and what it answers. Every caller (prompts, build runs, documents,
// assistant) goes through runAgent or runAgentStreamed with these shapes.

import { cutText } from "../shell/text";
import type { Sandbox } from "./process";

// "none": a conversation only; every tool the agent knows is refused.
export type AgentScope = "none" | "read-only" | "research" | "edit" | "full";
// The tools of a change run's agents: every tool, or the file tools only for work nobody asked for.
export type ChangeToolScope = Extract<AgentScope, "edit" | "full">;
export type AgentOutputFormat = "json" | "stream-json";

export interface AgentRunOptions {
  // Which tools the agent may use; "full" when absent.
  scope?: AgentScope;
  // The product folder the agent works in.
  cwd: string;
  // The agent's turn limit; 12 when absent.
  maxTurns?: number;
  // A model id; absent means the agent's own default.
  model?: string;
  // "json" when absent; streamed runs always use "stream-json".
  format?: AgentOutputFormat;
  // Streamed runs only: watch for repeated writes.
  detectLoop?: boolean;
  // One-shot runs only: the time limit, after which the agent's process group is stopped and the
  // run fails with `agentTimeoutError` (the limit "agentRun" when absent).
  timeoutMs?: number;
  // One-shot runs only: aborting it stops the agent's process group, and the run fails with
  // `agentStoppedError`.
  signal?: AbortSignal;
  // What the run narrows of the sandbox the agent runs in (it runs in one in every product
  // folder): `unattended` for a heal nobody asked for, `signing` for the Android packaging.
  sandbox?: Sandbox;
}

export interface LoopDetail {
  reason: "loop";
  fp: number;
  repeatCount: number;
}

export interface AgentRunResult {
  ok: boolean;
  // The agent's final answer, or empty.
  text: string;
  // One-shot: the whole standard output. Streamed: empty when a result line was found, else the
  // last 5 output lines.
  raw: string;
  costUsd?: number;
  // Only on success.
  numTurns?: number;
  // Wall-clock time measured here; 0 when the path guard refused the folder.
  durationMs: number;
  // On failure: "claude-max-turns", "claude-stuck-loop", "claude-run-error", or the agent's or
  // system's own text; at most 800 characters.
  error?: string;
  loopDetail?: LoopDetail;
}

// The word the workspace shows for what the agent is doing.
export type AgentActivity = "start" | "deps" | "test" | "run" | "write" | "read" | "plan";

export type AgentStream = "stdout" | "stderr";

// (activity or none, the raw line, its stream, the parsed JSON event or none).
export type AgentEventCallback = (
  activity: AgentActivity | null,
  line: string,
  stream: AgentStream,
  event: unknown,
) => void;

export type AgentPidCallback = (pid: number) => void;

export const defaultModel = "claude-opus-5";
export const strongModel = "claude-fable-5";

// The independent review runs with the model that did not write the code.
export function otherModel(model?: string | null): string {
  return model === strongModel ? defaultModel : strongModel;
}

export const defaultMaxTurns = 12;
export const maxErrorLength = 800;

export function cutError(text: string): string {
  return cutText(text, maxErrorLength);
}

// Used in both languages; the error classification shows it as it stands.
export function exitedWithCode(code: number): string {
  return `Süreç ${code} koduyla bitti.`;
}

// The errors of a one-shot run that did not end by itself: its time limit passed, or the founder
// stopped it.
export const agentTimeoutError = "claude-timeout";
export const agentStoppedError = "claude-stopped";

export function unsafeFolderError(cwd: string): string {
  return `Güvenlik: '${cwd}' dizininde çalışılamaz.`;
}

// Whether the coding agent and node are on this machine, whether the agent is too old, and the
// agent's installation with a founder-facing reading of its failures.

import { create } from "zustand";

import { invoke } from "../shell/bridge";
import { runLimitMs } from "./limits";
import { failureText, type ProcessResult } from "./process";
import { runTimed } from "./timedProcess";

export interface Presence {
  installed: boolean;
  version?: string;
  // The program started but did not answer within the limit: it counts as not usable.
  hung?: boolean;
}

export type InstallFailureKind = "network" | "permission" | "partial" | "generic";

export type InstallResult =
  | { ok: true; version?: string; detail: string }
  | { ok: false; detail: string; kind: InstallFailureKind };

export const versionPattern = /\d+\.\d+\.\d+/;
export const minAgentVersion = "2.0.0";
export const installDetailLength = 400;

// A program counts only when it starts, exits 0 and prints a dotted version within a few
// seconds. Every call asks afresh: a program that hung once may answer the next time, and a
// probe that never settled would hold every run that waits on it.
async function detectProgram(program: string, timeoutMs: number): Promise<Presence> {
  try {
    const result = await runTimed(program, ["--version"], { timeoutMs });
    if (result.timedOut) return { installed: false, hung: true };
    const match = result.code === 0 ? versionPattern.exec(result.stdout) : null;
    return match ? { installed: true, version: match[0] } : { installed: false };
  } catch {
    return { installed: false };
  }
}

// Whether the agent's last probe hung, for the view that tells the founder it was not found.
export const useAgentProbe = create<{ hung: boolean }>(() => ({ hung: false }));

export async function detectAgent(timeoutMs = runLimitMs("version")): Promise<Presence> {
  const presence = await detectProgram("claude", timeoutMs);
  useAgentProbe.setState({ hung: presence.hung === true });
  return presence;
}

export function detectNode(timeoutMs = runLimitMs("version")): Promise<Presence> {
  return detectProgram("node", timeoutMs);
}

function versionPart(part: string | undefined): number {
  const value = parseInt(part ?? "", 10);
  return Number.isNaN(value) ? 0 : value;
}

// Numeric, part by part over the first three parts: 10.0.0 is not below 2.0.0.
export function isVersionBelow(version: string, than: string): boolean {
  const a = version.split(".");
  const b = than.split(".");
  for (let i = 0; i < 3; i++) {
    const x = versionPart(a[i]);
    const y = versionPart(b[i]);
    if (x !== y) return x < y;
  }
  return false;
}

export function isAgentOutdated(version: string | null | undefined): boolean {
  return typeof version === "string" && version !== "" && isVersionBelow(version, minAgentVersion);
}

const networkFailure =
  /(couldn'?t|could not) resolve|resolve host|failed to connect|connection (timed out|refused|reset)|connection was (closed|reset)|empty reply from server|recv failure|send failure|broken pipe|network is unreachable|no route to host|unable to connect to the remote server|remote name could not be resolved|temporary failure in name resolution|underlying connection was closed|request was aborted|error occurred while sending the request|could not create ssl\/tls secure channel|operation has timed out|curl:\s*\(\s*(5|6|7|28|35|52|56)\s*\)|tls handshake|ssl error|ssl routines|certificate (verify|problem)|offline/;
const permissionFailure =
  /permission denied|eacces|access is denied|operation not permitted|\bnot permitted\b|read-only|readonly file system|no space left|enospc|disk full/;

export function classifyInstallError(text: string): "network" | "permission" | "generic" {
  const lower = text.toLowerCase();
  if (networkFailure.test(lower)) return "network";
  if (permissionFailure.test(lower)) return "permission";
  return "generic";
}

// An installer that reported success while the agent still cannot run is "partial".
export function installFailureKind(text: string, exitCode: number): InstallFailureKind {
  const kind = classifyInstallError(text);
  if (kind !== "generic") return kind;
  return exitCode === 0 ? "partial" : "generic";
}

export async function installAgent(): Promise<InstallResult> {
  let outcome: ProcessResult;
  try {
    outcome = await invoke<ProcessResult>("install_claude_code");
  } catch (failure) {
    const text = failureText(failure);
    return { ok: false, detail: text, kind: installFailureKind(text, 1) };
  }
  const agent = await detectAgent();
  if (agent.installed) return { ok: true, version: agent.version, detail: outcome.stdout.slice(-installDetailLength) };
  const text = outcome.stderr.trim() !== "" ? outcome.stderr : outcome.stdout.trim() !== "" ? outcome.stdout : `exit ${outcome.code}`;
  return { ok: false, detail: text.slice(-installDetailLength), kind: installFailureKind(text, outcome.code) };
}

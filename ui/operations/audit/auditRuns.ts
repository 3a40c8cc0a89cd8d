// The steps of a repository audit that touch the outside: the shallow clone, making the clone
// harmless to the agent, and the three read-only agent runs over it.
//
// A cloned repository is somebody else's code. Every git call goes through the application's git
// runner (prompts, credential helpers, hooks and every program of the repository's choosing off;
// a private or missing repository fails instead of asking), in the sandbox; the clone runs in its
// own new, empty folder, the only place it can write, with links checked out as plain files (a
// link to the founder's ~/.ssh would otherwise be read through). The agent itself obeys project settings and instruction files that it finds in its
// working folder — a settings file there can define hook commands that the agent runs before
// any prompt — so every such file leaves the clone before the first run, and each run carries
// the guard that the repository is data only.
//
// Every step takes the audit's signal: stopping the audit stops git or the agent with everything
// it started. An agent run that passed its time limit fails the audit (a report of gates all
// "missing" would be false), and so does one that was stopped.

import { classifyInstallError } from "../../agent/presence";
import { agentStoppedError, agentTimeoutError, isSafeWorkDir, runAgent } from "../../agent/runner";
import { getProjectsBase } from "../../agent/process";
import { RepoConfigRefused, runGit } from "../../agent/gitRunner";
import type { TimedResult } from "../../agent/timedProcess";
import { auditMaxTurns, auditPrompt, repositoryDataGuard } from "../../prompts/auditPrompt";
import { reviewRun } from "../../prompts/fixReviewPrompts";
import type { ReviewResult } from "../../prompts/fixReviewPrompts";
import { lstat, mkdir, remove } from "../../shell/services";
import { architectureSummaryRun } from "../documents/dueDiligence";
import { redactSecrets } from "../network/redact";
import { findingText, parseAuditResult, type AuditResult } from "./auditResult";
import { inertLines } from "./repoText";
import { cloneFolderName, isRepoRef, repoCloneUrl, repoFolderName } from "./repoRef";

export const cloneTimeoutMs = 300_000;
export const cloneGitTimeoutMs = 60_000;

// git in a clone (or, for the clone itself, in the folder it fills), with the audit's signal.
export async function gitUntrusted(
  args: readonly string[],
  cwd: string,
  timeoutMs = cloneGitTimeoutMs,
  signal?: AbortSignal,
): Promise<TimedResult> {
  return runGit(args, { cwd, timeoutMs, ...(signal ? { signal } : {}) });
}

interface CloneTarget {
  address: string;
  projectDir: string;
  repoName: string;
}

async function present(path: string): Promise<boolean> {
  try {
    await lstat(path);
    return true;
  } catch {
    return false;
  }
}

// Where a reference is cloned to, refused before git writes anything. The folder must not be
// there yet, so the folder that a failed or stopped audit removes is always one its clone made.
async function cloneTarget(reference: string): Promise<CloneTarget> {
  if (!isRepoRef(reference)) throw new Error("invalid-url");
  const address = repoCloneUrl(reference);
  const base = (await getProjectsBase()).replace(/\/+$/, "");
  const projectDir = `${base}/${cloneFolderName(address)}`;
  if (!isSafeWorkDir(projectDir)) throw new Error("disallowed-dir");
  if (await present(projectDir)) throw new Error("clone-failed");
  return { address, projectDir, repoName: repoFolderName(address) };
}

// The sandbox binds a run's working folder writable: the clone's is its own new folder, never the
// projects folder that holds every other product.
async function cloneInto(target: CloneTarget, signal?: AbortSignal): Promise<void> {
  let cloned: TimedResult;
  try {
    await mkdir(target.projectDir);
    cloned = await runGit(["clone", "--depth", "1", "--no-tags", "--", target.address, "."], {
      cwd: target.projectDir,
      remote: target.address,
      config: ["core.symlinks=false"],
      makesRepository: true,
      timeoutMs: cloneTimeoutMs,
      ...(signal ? { signal } : {}),
    });
  } catch {
    throw new Error("clone-failed");
  }
  if (cloned.stopped) throw new Error("clone-failed");
  if (cloned.timedOut || cloned.code !== 0) throw new Error(cloneFailureCode(`${cloned.stderr}\n${cloned.stdout}`));
}

// `onFolder` learns the clone folder before git starts writing it, so that a clone that fails or
// is stopped halfway can be removed.
export async function cloneRepo(
  reference: string,
  options: { signal?: AbortSignal; onFolder?: (projectDir: string) => void } = {},
): Promise<{ projectDir: string; repoName: string }> {
  const target = await cloneTarget(reference);
  options.onFolder?.(target.projectDir);
  await cloneInto(target, options.signal);
  return { projectDir: target.projectDir, repoName: target.repoName };
}

// What is left of a clone that never became an audit: a half-made clone, or a whole one whose
// audit failed or was stopped. Only a clone folder inside the projects folder is touched.
export async function removeClone(projectDir: string): Promise<void> {
  if (!isSafeWorkDir(projectDir) || !(await present(projectDir))) return;
  await remove(projectDir, { recursive: true });
}

// git over https reports a failed transfer as "unable to access '<address>': <the transfer's
// message>". Only that message tells whether the host could be reached at all (the address may
// hold any word); every other failure, a missing or private repository too, is the link's.
export function cloneFailureCode(output: string): "clone-network" | "clone-failed" {
  for (const [, message] of output.matchAll(/unable to access '[^'\n]*': (.*)$/gm)) {
    if (classifyInstallError(message) === "network") return "clone-network";
  }
  return "clone-failed";
}

// The agent's own files anywhere in the tree: its settings folder (settings.json and
// settings.local.json hold hook commands, commands/ and agents/ hold instructions), its
// instruction files and its tool-server list.
const agentFolder = ".claude";
const agentFiles = new Set(["claude.md", "claude.local.md", ".mcp.json"]);

export function agentControlPaths(trackedPaths: readonly string[]): string[] {
  const found = new Set<string>([agentFolder, "CLAUDE.md", "CLAUDE.local.md", ".mcp.json"]);
  for (const path of trackedPaths) {
    const segments = path.split("/");
    const folderAt = segments.findIndex((segment) => segment.toLowerCase() === agentFolder);
    if (folderAt >= 0) found.add(segments.slice(0, folderAt + 1).join("/"));
    else if (agentFiles.has(segments[segments.length - 1].toLowerCase())) found.add(path);
  }
  return [...found];
}

// A fresh clone holds exactly the tracked files, so git's own list finds every one of them,
// however deep. Anything that stays behind stops the audit before the agent starts; so does a
// clone whose repository folder is not the one git clone makes (git would read it first).
export async function disarmClone(projectDir: string, signal?: AbortSignal): Promise<void> {
  const root = projectDir.replace(/\/+$/, "");
  let listed: TimedResult;
  try {
    listed = await gitUntrusted(["ls-files", "-z"], root, cloneGitTimeoutMs, signal);
  } catch (failure) {
    if (failure instanceof RepoConfigRefused) console.error("[nirab] audit: the clone's repository settings are refused:", failure.setting);
    throw new Error("clone-failed");
  }
  if (listed.timedOut || listed.stopped || listed.code !== 0) throw new Error("clone-failed");
  const tracked = listed.stdout.split("\0").filter((path) => path !== "");
  for (const path of agentControlPaths(tracked)) {
    const full = `${root}/${path}`;
    if (!(await present(full))) continue;
    await remove(full, { recursive: true }).catch(() => {});
    if (await present(full)) throw new Error("clone-failed");
  }
}

function failIfCut(error: string | undefined): void {
  if (error === agentTimeoutError || error === agentStoppedError) throw new Error(error);
}

// A failed run gives the defaults (every gate missing) at the cost it reported; only a run
// stopped or past its time limit fails.
export async function runRepoAudit(folder: string, lang: string, signal?: AbortSignal): Promise<{ audit: AuditResult; costUsd: number }> {
  let result;
  try {
    result = await runAgent(auditPrompt(lang), { scope: "read-only", cwd: folder, maxTurns: auditMaxTurns, ...(signal ? { signal } : {}) });
  } catch {
    return { audit: parseAuditResult(""), costUsd: 0 };
  }
  failIfCut(result.error);
  return { audit: parseAuditResult(result.ok ? result.text : ""), costUsd: result.costUsd ?? 0 };
}

export async function runGuardedArchitecture(folder: string, lang: string, signal?: AbortSignal): Promise<{ text: string; costUsd: number }> {
  const run = await architectureSummaryRun(folder, lang, repositoryDataGuard(lang), signal);
  return { text: inertLines(redactSecrets(run.text)), costUsd: run.costUsd };
}

export async function runGuardedReview(folder: string, lang: string, signal?: AbortSignal): Promise<{ review: ReviewResult; costUsd: number }> {
  const run = await reviewRun(lang, { spec: "", cwd: folder, guard: repositoryDataGuard(lang), ...(signal ? { signal } : {}) });
  failIfCut(run.error);
  return { review: { ...run.review, summary: findingText(run.review.summary) }, costUsd: run.costUsd };
}

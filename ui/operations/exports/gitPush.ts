// The git half of the GitHub export: the product folder becomes (or stays) a repository, what must
// stay home is ignored and untracked, a history that ever held it is refused, and HEAD goes to
// the repository's main branch.
//
// The token never touches git's configuration files, its command line or the remote address:
// git gets it for the one push as an Authorization header through its own environment
// configuration (GIT_CONFIG_COUNT/KEY/VALUE), scoped to the repository's address, which only the
// user running the application can read. Every call also empties git's credential helper list,
// so a helper of the founder's own (a store or a keyring) never learns the token, and terminal
// prompts are off, so a refused token fails instead of waiting for an answer nobody gives.

import { failureText } from "../../agent/process";
import { runTimed, type TimedResult } from "../../agent/timedProcess";
import { readTextFile, writeTextFile } from "../../shell/services";
import { isBlockedInHistory, isSigningFile, mergeGitignore } from "./exportRules";
import { githubCommitEmail, githubPushBase } from "./settings";

export const gitStepTimeoutMs = 120_000;
export const gitPushTimeoutMs = 600_000;
export const exportCommitMessage = "Nirab export";
const untrackBatch = 200;

// What the name field and the folder's name both go through.
export function cleanRepoName(text: string): string {
  const cleaned = text
    .toLowerCase()
    .replace(/[^a-z0-9._-]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 90);
  // "." and ".." are no repository names.
  return cleaned === "" || /^\.+$/.test(cleaned) ? "nirab-app" : cleaned;
}

export function repoNameFor(projectDir: string): string {
  const segments = projectDir.split("/").filter((part) => part !== "");
  return cleanRepoName(segments[segments.length - 1] ?? "");
}

interface GitCall {
  cwd: string;
  env?: Record<string, string>;
  timeoutMs?: number;
}

async function git(args: readonly string[], call: GitCall): Promise<TimedResult> {
  const result = await runTimed("git", ["-c", "credential.helper=", ...args], {
    cwd: call.cwd,
    env: { GIT_TERMINAL_PROMPT: "0", ...call.env },
    timeoutMs: call.timeoutMs ?? gitStepTimeoutMs,
  });
  if (result.timedOut) throw new Error(`git ${args[0]} timed out`);
  return result;
}

// A step that must succeed.
async function gitOk(args: readonly string[], call: GitCall): Promise<TimedResult> {
  const result = await git(args, call);
  if (result.code !== 0) throw new Error(`git ${args[0]} exited ${result.code}: ${result.stderr.slice(0, 300)}`);
  return result;
}

const folderOf = (projectDir: string) => projectDir.replace(/\/+$/, "");

export async function ensureGitignore(projectDir: string): Promise<void> {
  const file = `${folderOf(projectDir)}/.gitignore`;
  let text = "";
  try {
    text = await readTextFile(file);
  } catch {
    // No .gitignore yet.
  }
  const merged = mergeGitignore(text);
  if (merged !== null) await writeTextFile(file, merged);
}

const nulList = (output: string) => output.split("\0").filter((path) => path !== "");

// Signing files, and every tracked file the export's ignore list now covers (an env file or a
// build folder committed before the list was there), leave the index; the files stay on disk.
export async function untrackExcludedFiles(projectDir: string): Promise<void> {
  const cwd = projectDir;
  const leaving = new Set<string>();
  const tracked = await git(["ls-files", "-z"], { cwd });
  if (tracked.code === 0) for (const path of nulList(tracked.stdout)) if (isSigningFile(path)) leaving.add(path);
  const ignored = await git(["ls-files", "-z", "-c", "-i", "--exclude-standard"], { cwd });
  if (ignored.code === 0) for (const path of nulList(ignored.stdout)) leaving.add(path);
  const paths = [...leaving];
  for (let at = 0; at < paths.length; at += untrackBatch) {
    await git(["--literal-pathspecs", "rm", "--cached", "-q", "--ignore-unmatch", "--", ...paths.slice(at, at + untrackBatch)], { cwd });
  }
}

// Throws "github-secret-blocked" when any commit reachable from HEAD holds a file that must not
// leave the machine: removing it now would still publish it with the history.
export async function guardGitHistory(projectDir: string): Promise<void> {
  const cwd = projectDir;
  if ((await git(["rev-parse", "--verify", "-q", "HEAD"], { cwd })).code !== 0) return;
  const objects = await git(["-c", "core.quotePath=false", "rev-list", "--objects", "HEAD"], { cwd });
  if (objects.code !== 0) throw new Error("github-secret-blocked");
  for (const line of objects.stdout.split("\n")) {
    const blank = line.indexOf(" ");
    if (blank >= 0 && isBlockedInHistory(line.slice(blank + 1))) throw new Error("github-secret-blocked");
  }
}

export function repoAddress(owner: string, repo: string): string {
  return `${githubPushBase()}/${encodeURIComponent(owner)}/${encodeURIComponent(repo)}.git`;
}

// A header value may carry no line break (it would add headers of its own) and Basic
// credentials are Latin-1.
function basicAuthorization(token: string): string {
  if (!/^[\x21-\x7e]+$/.test(token)) throw new Error("github-bad-token");
  return `Authorization: Basic ${btoa(`x-access-token:${token}`)}`;
}

export async function pushToGithub(projectDir: string, token: string, owner: string, repo: string): Promise<void> {
  const cwd = projectDir;
  const address = repoAddress(owner, repo);
  const authorization = basicAuthorization(token.trim());
  try {
    await ensureGitignore(projectDir);
    await gitOk(["init", "-q"], { cwd });
    await gitOk(["config", "user.email", githubCommitEmail()], { cwd });
    await gitOk(["config", "user.name", "Nirab"], { cwd });
    await gitOk(["add", "-A"], { cwd });
    await untrackExcludedFiles(projectDir);
    if ((await git(["diff", "--cached", "--quiet"], { cwd })).code !== 0)
      await gitOk(["-c", "commit.gpgsign=false", "commit", "-q", "-m", exportCommitMessage], { cwd });
    await gitOk(["branch", "-M", "main"], { cwd });
    await guardGitHistory(projectDir);
    await gitOk(["push", "-q", address, "HEAD:main"], {
      cwd,
      timeoutMs: gitPushTimeoutMs,
      env: { GIT_CONFIG_COUNT: "1", GIT_CONFIG_KEY_0: `http.${address}.extraHeader`, GIT_CONFIG_VALUE_0: authorization },
    });
    if ((await git(["remote", "set-url", "origin", address], { cwd })).code !== 0) await git(["remote", "add", "origin", address], { cwd });
  } catch (failure) {
    const text = failureText(failure);
    if (text === "github-secret-blocked") throw new Error(text);
    console.error("[nirab] github export:", text);
    throw new Error("github-push-failed");
  }
}

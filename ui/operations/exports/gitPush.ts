// The git half of the GitHub export: the product folder becomes (or stays) a repository, what must
// stay home is ignored and untracked, a history that ever held it is refused, and HEAD goes to
// the repository's main branch.
//
// The token never touches git's configuration files, its command line or the remote address:
// git gets it for the one push as an Authorization header through its own environment
// configuration (GIT_CONFIG_COUNT/KEY/VALUE), scoped to the repository's address, which only the
// user running the application can read. Everything git starts during the push inherits that
// environment, and the product's repository is written by the coding agent, so every step goes
// through the application's one git runner (`runGit`): the repository is refused again before
// each step, nothing of the repository's or the home folder's choosing runs, and only the push
// has the network. The push itself goes only over TLS with certificates checked (plain http only
// to this machine, where a test build's stand-in host listens), through no proxy, and not at all
// while the repository's own configuration could send it elsewhere; and it reads none of the
// repository's files but its objects, so the configuration checked is not read again by it.

import { historyRewrite, RepoConfigRefused, runGit } from "../../agent/gitRunner";
import { isNamedFailure, namedFailure } from "../../agent/errors";
import { failureText } from "../../agent/process";
import type { TimedResult } from "../../agent/timedProcess";
import { linkTargetInProduct } from "../../agent/projectTree";
import { isCoveredPath } from "../../agent/coveredFiles";
import { lstat, readLink, readTextFile, writeTextFile } from "../../shell/services";
import { isLeavingSecretRefusal, leavingSecrets, secretFoundIn, secretStreamSearch, type LeavingSecretKind } from "../android/leavingPasswords";
import { isBlockedInHistory, isSecretFile, isSigningFile, mergeGitignore } from "./exportRules";
import { githubCommitEmail, githubPushBase } from "./settings";

export const gitStepTimeoutMs = 120_000;
export const gitPushTimeoutMs = 600_000;
export const exportCommitMessage = "Nirab export";
const untrackBatch = 200;
// Every file of the history pushed is read for the secrets in one call.
export const secretSearchTimeoutMs = 600_000;
// The history holds replacement refs, grafts or a shallow list; the failure names which.
export const historyHidden = "github-history-hidden";
// The product's .gitignore could not be read as a file of the product.
export const gitignoreUnreadable = "github-gitignore-unreadable";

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

interface GitStep {
  cwd: string;
  env?: Record<string, string>;
  timeoutMs?: number;
  remote?: string;
  stdin?: string;
  objectsOnly?: boolean;
  onEncodedLine?: (line: string) => void;
}

// Every step asks the runner, which refuses the repository again first: the agent may have
// written it since the step before.
async function git(args: readonly string[], step: GitStep): Promise<TimedResult> {
  const result = await runGit(args, { ...step, timeoutMs: step.timeoutMs ?? gitStepTimeoutMs });
  if (result.timedOut) throw new Error(`git ${args[0]} timed out`);
  return result;
}

// A step that must succeed.
async function gitOk(args: readonly string[], step: GitStep): Promise<TimedResult> {
  const result = await git(args, step);
  if (result.code !== 0) throw new Error(`git ${args[0]} exited ${result.code}: ${result.stderr.slice(0, 300)}`);
  return result;
}

const folderOf = (projectDir: string) => projectDir.replace(/\/+$/, "");

// The product's own ignore lines, and whether its .gitignore is a link. git reads no .gitignore
// that is a link, and the application's own reads follow none, so such a one is read as the file
// it leads to where that is a plain file in the product (the read follows no further link) and
// none that must stay home: whatever it holds becomes the .gitignore that is committed and
// pushed, so a link to a data export, the signing files or a secret file would carry them out
// (and leave their text in a plain .gitignore every later run reads). One that leads anywhere
// else, or a .gitignore that cannot be read, stops the export: replaced by the export's lines
// alone, the product's own would stop applying and what they keep home would go.
async function productIgnoreLines(folder: string): Promise<{ text: string; linked: boolean }> {
  const file = `${folder}/.gitignore`;
  const info = await lstat(file).catch(() => null);
  if (info === null) return { text: "", linked: false };
  let read = file;
  if (info.isSymlink) {
    const inside = linkTargetInProduct(folder, ".gitignore", await readLink(file).catch(() => ""));
    if (inside === null || isCoveredPath(inside) || isBlockedInHistory(inside)) throw new Error(gitignoreUnreadable);
    read = `${folder}/${inside}`;
  }
  try {
    return { text: await readTextFile(read), linked: info.isSymlink };
  } catch (failure) {
    console.warn("[nirab] github export: the .gitignore cannot be read", failureText(failure));
    throw new Error(gitignoreUnreadable);
  }
}

// The export's ignore lines join the product's own; a .gitignore that was a link becomes a file
// of its own holding both, so git reads it (what it led to stays as it was).
export async function ensureGitignore(projectDir: string): Promise<void> {
  const folder = folderOf(projectDir);
  const { text, linked } = await productIgnoreLines(folder);
  const merged = mergeGitignore(text);
  if (merged !== null || linked) await writeTextFile(`${folder}/.gitignore`, merged ?? text, { noFollow: true });
}

const nulList = (output: string) => output.split("\0").filter((path) => path !== "");

// Secret-bearing files (in any letter case, which the .gitignore lines cannot match), and every
// tracked file the export's ignore list now covers (an env file or a build folder committed
// before the list was there), leave the index; the files stay on disk.
export async function untrackExcludedFiles(projectDir: string): Promise<void> {
  const cwd = projectDir;
  const leaving = new Set<string>();
  const tracked = await git(["ls-files", "-z"], { cwd });
  if (tracked.code === 0) for (const path of nulList(tracked.stdout)) if (isSecretFile(path)) leaving.add(path);
  const ignored = await git(["ls-files", "-z", "-c", "-i", "--exclude-standard"], { cwd });
  if (ignored.code === 0) for (const path of nulList(ignored.stdout)) leaving.add(path);
  const paths = [...leaving];
  for (let at = 0; at < paths.length; at += untrackBatch) {
    await git(["--literal-pathspecs", "rm", "--cached", "-q", "--ignore-unmatch", "--", ...paths.slice(at, at + untrackBatch)], { cwd });
  }
}

// Throws when any commit reachable from HEAD holds a file that must not leave the machine:
// removing it now would still publish it with the history. A signing file gives
// "github-secret-blocked" (it wins when both are there); any other secret file (an env file, a
// private key, a tool's credentials) or a data export "github-history-blocked". A history that
// replacement refs, grafts or a shallow list make look other than it is cannot be checked at all
// ("github-history-hidden", naming what was found).
// `tip`: the commit whose history goes (HEAD by default; the push names the commit it sends).
export async function guardGitHistory(projectDir: string, tip = "HEAD"): Promise<void> {
  const cwd = projectDir;
  if ((await git(["rev-parse", "--verify", "-q", tip], { cwd })).code !== 0) return;
  const rewrite = await historyRewrite(projectDir);
  if (rewrite !== null) throw new Error(namedFailure(historyHidden, rewrite));
  const objects = await git(["-c", "core.quotePath=false", "rev-list", "--objects", tip], { cwd });
  if (objects.code !== 0) throw new Error("github-secret-blocked");
  let blocked: string | null = null;
  for (const line of objects.stdout.split("\n")) {
    const blank = line.indexOf(" ");
    if (blank < 0) continue;
    const path = line.slice(blank + 1);
    if (isSigningFile(path)) throw new Error("github-secret-blocked");
    if (isBlockedInHistory(path)) blocked = "github-history-blocked";
  }
  if (blocked) throw new Error(blocked);
}

// What `git cat-file --batch` writes, read as it comes: for each object asked for, a line
// "<name> <type> <size>", its bytes and a line feed. Each object's bytes go to `search` a piece at
// a time, and `ended` hears of each object in turn; output of any other shape is a failure.
function catFileReader(search: { feed(piece: string): void }, ended: () => void) {
  let header = "";
  let left = -1;
  let newline = false;
  return {
    feed(bytes: string): void {
      let at = 0;
      while (at < bytes.length) {
        if (newline) {
          if (bytes[at] !== "\n") throw new Error("git cat-file wrote an object of another size than it said");
          newline = false;
          at += 1;
        } else if (left >= 0) {
          const take = Math.min(left, bytes.length - at);
          search.feed(bytes.slice(at, at + take));
          at += take;
          left -= take;
          if (left === 0) [left, newline] = [-1, true];
          if (!newline) continue;
          ended();
        } else {
          const end = bytes.indexOf("\n", at);
          header += bytes.slice(at, end < 0 ? bytes.length : end);
          if (header.length > 200) throw new Error("git cat-file wrote no object header");
          if (end < 0) return;
          at = end + 1;
          const size = /^[0-9a-f]{40,64} blob (\d+)$/.exec(header);
          if (size === null) throw new Error(`git cat-file answered ${header.slice(0, 100)}`);
          header = "";
          left = Number(size[1]);
          if (left === 0) {
            [left, newline] = [-1, true];
            ended();
          }
        }
      }
    },
    // Whether the output ended where an object ended.
    whole: () => header === "" && left < 0 && !newline,
  };
}

// Throws when a file of any commit the push would send holds a secret the application holds (the
// upload keystore's passwords copied out of the signing files, which never go; the service token,
// the own key, the push's own token, the agent's login), naming the kind and the first such file.
// The search runs here, on the files' bytes, and hands the secrets to no program: git lists the
// files and hands over their contents, on a repository of its own that holds the product's
// objects and an empty configuration, so nothing the product's `.git` says meanwhile acts on it.
export async function guardLeavingPasswords(projectDir: string, codeHostToken: string | null = null, tip = "HEAD"): Promise<void> {
  const secrets = await leavingSecrets(projectDir, codeHostToken);
  if (secrets.length === 0) return;
  const cwd = projectDir;
  const named = await git(["rev-parse", "--verify", "-q", `${tip}^{commit}`], { cwd });
  if (named.code !== 0) return;
  const commit = named.stdout.trim();
  // "<name> <path>" for each file, under the first path that reaches it; the commits' own lines
  // carry no path.
  const listed = await gitOk(["rev-list", "--objects", "--filter=object:type=blob", commit], { cwd, objectsOnly: true });
  const files: { name: string; path: string }[] = [];
  for (const line of listed.stdout.split("\n")) {
    const file = /^([0-9a-f]{40,64}) (.*)$/.exec(line);
    if (file) files.push({ name: file[1], path: file[2] });
  }
  if (files.length === 0) return;
  const search = secretStreamSearch(secrets);
  const first = new Map<LeavingSecretKind, string>();
  let at = 0;
  const reader = catFileReader(search, () => {
    for (const kind of search.end()) if (!first.has(kind)) first.set(kind, files[at].path);
    at += 1;
  });
  const read = await git(["cat-file", "--batch"], {
    cwd,
    objectsOnly: true,
    stdin: `${files.map((file) => file.name).join("\n")}\n`,
    timeoutMs: secretSearchTimeoutMs,
    onEncodedLine: (line) => reader.feed(atob(line)),
  });
  if (read.code !== 0) throw new Error(`git cat-file exited ${read.code}: ${read.stderr.slice(0, 300)}`);
  if (!reader.whole() || at !== files.length) throw new Error(`git cat-file answered ${at} of ${files.length} files`);
  for (const { kind } of secrets) {
    const file = first.get(kind);
    if (file !== undefined) throw secretFoundIn(kind, file);
  }
}

export function repoAddress(owner: string, repo: string): string {
  return `${githubPushBase()}/${encodeURIComponent(owner)}/${encodeURIComponent(repo)}.git`;
}

const loopbackHost = /^(?:127(?:\.\d{1,3}){3}|\[::1\]|localhost)$/i;

// Where the token may be sent: an https address, or plain http to this machine itself.
export function carriesTokenSafely(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.username !== "" || url.password !== "") return false;
  return url.protocol === "https:" || (url.protocol === "http:" && loopbackHost.test(url.hostname));
}

// The push's own settings. A setting scoped to an address outranks the general one when the
// address matches more closely, and none matches more closely than the address itself, so each
// one is given both ways: no proxy (from a setting or from the environment), certificates
// checked (the hardening already names no signed-push program, which would run with the token in
// its environment).
export function pushTransportConfig(address: string): string[] {
  const settings = ["http.proxy=", "http.sslVerify=true", `http.${address}.proxy=`, `http.${address}.sslVerify=true`];
  return settings.flatMap((setting) => ["-c", setting]);
}

// http settings that change nothing about where the push goes or how its connection is checked.
const harmlessHttpKeys = new Set(["postbuffer", "lowspeedlimit", "lowspeedtime", "maxrequests", "minsessions", "version"]);

// The repository's own settings (its config, its worktree config and what they include) that
// could send the push to another address or through another connection: address rewrites
// (url.<base>.insteadOf and pushInsteadOf), a remote named by the push address itself (its
// pushurl would be used instead), and http settings other than the harmless ones (a proxy, a
// certificate authority, a fixed resolve, a weaker check). `listing` is the output of
// `git config --list --show-scope --name-only -z`; settings given on the command line are ours.
export function reroutingSettings(listing: string, address: string): string[] {
  const fields = listing.split("\0");
  const found: string[] = [];
  for (let at = 0; at + 1 < fields.length; at += 2) {
    const [scope, name] = [fields[at], fields[at + 1]];
    if (scope === "command") continue;
    const lower = name.toLowerCase();
    const key = lower.slice(lower.lastIndexOf(".") + 1);
    const rewrites = lower.startsWith("url.") && (key === "insteadof" || key === "pushinsteadof");
    const remote = name.startsWith(`remote.${address}.`);
    const http = lower.startsWith("http.") && !harmlessHttpKeys.has(key);
    if (rewrites || remote || http) found.push(name);
  }
  return found;
}

async function guardPushRoute(cwd: string, address: string): Promise<void> {
  const listed = await gitOk(["config", "--list", "--show-scope", "--name-only", "-z"], { cwd });
  const settings = reroutingSettings(listed.stdout, address);
  if (settings.length > 0) {
    console.error("[nirab] github export: the repository's settings could reroute the push:", settings.join(", "));
    throw new RepoConfigRefused(settings[0]);
  }
}

// A header value may carry no line break (it would add headers of its own) and Basic
// credentials are Latin-1.
function basicAuthorization(token: string): string {
  if (!/^[\x21-\x7e]+$/.test(token)) throw new Error("github-bad-token");
  return `Authorization: Basic ${btoa(`x-access-token:${token}`)}`;
}

// The pushed address as the repository's origin. The bundle is on the code host by now: a
// repository that a run of the product's made unfit for git meanwhile keeps no origin, and the
// push stays done.
async function recordOrigin(cwd: string, address: string): Promise<void> {
  try {
    if ((await git(["remote", "set-url", "origin", address], { cwd })).code !== 0) await git(["remote", "add", "origin", address], { cwd });
  } catch (failure) {
    if (!(failure instanceof RepoConfigRefused)) throw failure;
    console.warn("[nirab] github export: the origin was not recorded; the repository now holds", failure.setting);
  }
}

export async function pushToGithub(projectDir: string, token: string, owner: string, repo: string): Promise<void> {
  const cwd = projectDir;
  const address = repoAddress(owner, repo);
  const authorization = basicAuthorization(token.trim());
  try {
    if (!carriesTokenSafely(address)) throw new Error(`the push address ${address} is not https`);
    await ensureGitignore(projectDir);
    await gitOk(["init", "-q"], { cwd });
    await gitOk(["config", "user.email", githubCommitEmail()], { cwd });
    await gitOk(["config", "user.name", "Nirab"], { cwd });
    await gitOk(["add", "-A"], { cwd });
    await untrackExcludedFiles(projectDir);
    if ((await git(["diff", "--cached", "--quiet"], { cwd })).code !== 0) await gitOk(["commit", "-q", "-m", exportCommitMessage], { cwd });
    await gitOk(["branch", "-M", "main"], { cwd });
    // The commit by its name, checked and pushed as that name, and git on a repository of its own
    // that shares only the product's objects: nothing a run of the product's writes into `.git`
    // meanwhile (a new commit, a moved HEAD, settings) reaches the push.
    const commit = (await gitOk(["rev-parse", "--verify", "-q", "HEAD^{commit}"], { cwd })).stdout.trim();
    await guardGitHistory(projectDir, commit);
    await guardLeavingPasswords(projectDir, token, commit);
    await guardPushRoute(cwd, address);
    await gitOk([...pushTransportConfig(address), "push", "-q", address, `${commit}:refs/heads/main`], {
      cwd,
      objectsOnly: true,
      remote: address,
      timeoutMs: gitPushTimeoutMs,
      env: { GIT_CONFIG_COUNT: "1", GIT_CONFIG_KEY_0: `http.${address}.extraHeader`, GIT_CONFIG_VALUE_0: authorization },
    });
    await recordOrigin(cwd, address);
  } catch (failure) {
    if (failure instanceof RepoConfigRefused) throw failure;
    const text = failureText(failure);
    const refused = isNamedFailure(text, historyHidden) || isLeavingSecretRefusal(text);
    if (text === "github-secret-blocked" || text === "github-history-blocked" || text === gitignoreUnreadable || refused) throw new Error(text);
    console.error("[nirab] github export:", text);
    throw new Error("github-push-failed");
  }
}

// The one way the application runs git. A repository in the projects folder is outside input: the
// coding agent writes the product's, a stranger wrote the audit's clone, and either can name
// programs in its configuration, rewrite what its history looks like, or point git at another
// repository. So every call, in this order:
//   1. refuses a repository that could lead git astray before git reads it (`refusedRepository`:
//      a `.git` that is not a plain folder, a common folder, borrowed objects, any setting beyond
//      the few that git init, git clone and the export write), naming what it refused;
//   2. carries the hardening settings on the command line (`hardenedGitConfig`), reads neither the
//      machine's nor the home folder's configuration, never prompts, and ignores replacement refs,
//      so that every check sees the history a push sends;
//   3. uses only the folder's own `.git` (git would otherwise look for a repository in the
//      folders above, up to a home folder kept under git);
//   4. runs in the sandbox, without network unless it is the one call that must reach the code
//      host, and within its time limit, after which its whole process group is stopped.

import { lstat, readDir, readTextFile } from "../shell/services";
import { hardenedGitConfig, refusedRepoSetting } from "./gitSafety";
import { founderRunOptions } from "./sandbox";
import { runLimited, runTimed, type TimedResult } from "./timedProcess";

// The repository was refused before git ran in it; `setting` names the file or the setting.
export const githubRepoConfig = "github-repo-config";

export class RepoConfigRefused extends Error {
  constructor(readonly setting: string) {
    super(githubRepoConfig);
  }
}

const gitEnv = { GIT_TERMINAL_PROMPT: "0", GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null", GIT_NO_REPLACE_OBJECTS: "1" };
export const configReadMs = 30_000;

export interface GitCall {
  // The repository's folder, inside the projects folder: the sandbox binds it, and its `.git` is the
  // only repository the call may use.
  cwd: string;
  timeoutMs: number;
  // Aborting it stops git with everything it started.
  signal?: AbortSignal;
  // The address of the one call that must reach the code host (the push, the audit's clone): only
  // it gets the network, and only its address's transport.
  remote?: string;
  // Variables git takes settings from (the push's authorization header, which no command line
  // may show).
  env?: Record<string, string>;
  // Settings of this call alone, on top of the hardening.
  config?: readonly string[];
  stdin?: string;
  // `git clone` makes the repository in its empty working folder, so git is not pointed at one.
  makesRepository?: boolean;
  // The call reads nothing of the repository but its objects (the push, after the checks: a run
  // of the product's still going can rewrite `.git/config` between the check and the push). git
  // then runs on a repository folder of its own (`ownRepository`), made for the call in the run's
  // private /tmp, with an empty configuration and no refs, hooks, grafts or shallow list; it
  // finds the product's objects through GIT_OBJECT_DIRECTORY. Only full commit names resolve.
  objectsOnly?: boolean;
  // Only with `objectsOnly`: git's output as bytes (objects' contents, which the line-based runner
  // would take as UTF-8 text and change), Base64-encoded by the system's `base64` in lines of
  // 4,096 characters, each of which decodes on its own (3,072 bytes), handed over a line at a time
  // as they come instead of gathered; the result's `stdout` is then empty.
  onEncodedLine?: (line: string) => void;
}

const folderOf = (path: string) => path.replace(/\/+$/, "");

// Runs `git "$@"` on a repository folder made afresh in /tmp (a tmpfs of the run's own in the
// sandbox; mktemp's private folder where there is none), with the objects of the repository in
// the folder given first, and removes the folder again. `encoded`: git's output goes through
// `base64`, and git's own exit code is kept (125 where the encoding failed).
function ownRepository(encoded: boolean): string {
  const git = 'GIT_OBJECT_DIRECTORY="$objects" git --git-dir="$own" "$@"';
  return [
    'objects="$1/.git/objects"; shift',
    'own=$(mktemp -d) || exit 125',
    'mkdir "$own/refs" && printf "ref: refs/heads/main\\n" > "$own/HEAD" && : > "$own/config" || { rm -rf "$own"; exit 125; }',
    ...(encoded
      ? [`if { ${git}; echo $? > "$own/exit"; } | base64 -w 4096; then code=$(cat "$own/exit") || code=125; else code=125; fi`]
      : [git, "code=$?"]),
    'rm -rf "$own"; exit $code',
  ].join("\n");
}

async function hardenedGit(folder: string, args: readonly string[], call: GitCall): Promise<TimedResult> {
  const run = await founderRunOptions(call.remote !== undefined);
  const own = (call.config ?? []).flatMap((setting) => ["-c", setting]);
  const line = [...hardenedGitConfig(call.remote ?? null), ...own, ...args];
  const encoded = call.onEncodedLine;
  if (encoded !== undefined && !call.objectsOnly) throw new Error("encoded output is only for a call on the objects alone");
  const [program, programArgs] = call.objectsOnly ? ["sh", ["-c", ownRepository(encoded !== undefined), "sh", folder, ...line]] : ["git", line];
  const options = {
    cwd: folder,
    env: { ...gitEnv, ...call.env },
    timeoutMs: call.timeoutMs,
    ...(call.signal ? { signal: call.signal } : {}),
    ...(call.stdin !== undefined ? { stdin: call.stdin } : {}),
    ...run,
  };
  if (encoded === undefined) return runTimed(program, programArgs, options);
  const err: string[] = [];
  const exit = await runLimited(program, programArgs, (text, kind) => (kind === "stdout" ? encoded(text) : err.push(text)), options);
  return { stdout: "", stderr: err.join("\n"), ...exit };
}

// Throws `RepoConfigRefused` for a repository git must not be let near; otherwise git's own
// result, whatever its exit code (a time limit shows as `timedOut`).
export async function runGit(args: readonly string[], call: GitCall): Promise<TimedResult> {
  const folder = folderOf(call.cwd);
  const refused = await refusedRepository(folder);
  if (refused !== null) throw new RepoConfigRefused(refused);
  const pinned = call.makesRepository || call.objectsOnly ? [] : [`--git-dir=${folder}/.git`, `--work-tree=${folder}`];
  return hardenedGit(folder, [...pinned, ...args], call);
}

type EntryKind = "none" | "folder" | "file" | "other";

async function kindOf(path: string): Promise<EntryKind> {
  try {
    const info = await lstat(path);
    return info.isSymlink ? "other" : info.isDirectory ? "folder" : info.isFile ? "file" : "other";
  } catch {
    return "none";
  }
}

// What of the folder's repository git must not be let near, or null when nothing is (no `.git`
// at all counts as nothing: `git init` and `git clone` make one). The configuration is read by
// git itself, as a file, without its includes: nothing in it is acted on.
export async function refusedRepository(folder: string): Promise<string | null> {
  const gitDir = `${folderOf(folder)}/.git`;
  const kind = await kindOf(gitDir);
  if (kind === "none") return null;
  if (kind !== "folder") return ".git";
  if ((await kindOf(`${gitDir}/commondir`)) !== "none") return ".git/commondir";
  // An alternate object store lends git another repository's objects, which a push would then
  // carry off the machine as this product's.
  for (const alternates of ["objects/info/alternates", "objects/info/http-alternates"])
    if ((await kindOf(`${gitDir}/${alternates}`)) !== "none") return `.git/${alternates}`;
  const config = await kindOf(`${gitDir}/config`);
  if (config === "none") return null;
  if (config !== "file") return ".git/config";
  // From the file system's root, so that git looks for no repository around it: finding this one
  // would have git act on its worktree setting before listing anything.
  const listed = await hardenedGit(folderOf(folder), ["-C", "/", "config", "--file", `${gitDir}/config`, "--no-includes", "--list", "--name-only", "-z"], {
    cwd: folder,
    timeoutMs: configReadMs,
  });
  // A configuration git cannot read is one it would not read the same way twice.
  if (listed.timedOut || listed.code !== 0) return ".git/config";
  return refusedRepoSetting(listed.stdout);
}

// ---- a history that is not what it seems ----------------------------------------------------
//
// Replacement refs (loose under refs/replace/ or listed in packed-refs) and grafts make git show
// one commit in place of another, and a shallow list makes it stop at commits that do have
// parents: a check of "every file the history ever held" would then miss what a push of the same
// repository carries off. The calls here ignore replacement refs already; a repository holding
// any of them is still refused for such a check, so that what is checked and what is sent can
// never differ. The answer names the first that is there, or null.

export async function historyRewrite(folder: string): Promise<string | null> {
  const gitDir = `${folderOf(folder)}/.git`;
  if (await holdsReplaceRefs(`${gitDir}/refs/replace`)) return ".git/refs/replace";
  if (await packsReplaceRefsIn(`${gitDir}/packed-refs`)) return ".git/packed-refs";
  for (const name of ["info/grafts", "shallow"]) if ((await kindOf(`${gitDir}/${name}`)) !== "none") return `.git/${name}`;
  return null;
}

// An empty folder is what git may leave once the last replacement is deleted; anything else
// there (a ref, a folder of refs, a link, what cannot be listed) counts.
async function holdsReplaceRefs(path: string): Promise<boolean> {
  const kind = await kindOf(path);
  if (kind === "none") return false;
  if (kind !== "folder") return true;
  try {
    return (await readDir(path)).length > 0;
  } catch {
    return true;
  }
}

async function packsReplaceRefsIn(path: string): Promise<boolean> {
  const kind = await kindOf(path);
  if (kind === "none") return false;
  if (kind !== "file") return true;
  try {
    return packsReplaceRef(await readTextFile(path));
  } catch {
    return true;
  }
}

// packed-refs: a header line, "<object> <ref name>" lines, and "^<object>" lines after a tag.
export function packsReplaceRef(text: string): boolean {
  return text.split("\n").some((line) => /^[^#^]\S*\s+refs\/replace\//.test(line.trim()));
}

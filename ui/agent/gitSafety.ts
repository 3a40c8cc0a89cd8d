// git over a repository whose configuration and hooks someone else may have written: a cloned
// repository, or a product folder the coding agent writes into. Settings on git's command line
// outrank every configuration file, so these turn off what would run a program of the
// repository's choosing or hand it a credential: hooks, the file-system monitor, credential
// helpers and password prompt programs, and file:// transports (a submodule or alternate of
// somebody's choosing could read any repository on the disk).

import { lstat } from "../shell/services";
import { runTimed } from "./timedProcess";

export const untrustedGitConfig: readonly string[] = [
  "-c", "core.hooksPath=/dev/null",
  "-c", "core.fsmonitor=false",
  "-c", "credential.helper=",
  "-c", "core.askPass=",
  "-c", "protocol.file.allow=never",
];

// ---- what a repository may hold before git runs in it ------------------------------------------
//
// Settings on git's command line turn off what is known to run a program, but a repository's own
// configuration can name many more (clean and smudge filters, textconv and merge drivers, a
// pager, an editor, an ssh command, a worktree elsewhere, includes of other files, extensions),
// and a `.git` that is a file, or a `commondir` in it, sends git to read another folder's
// configuration and hooks altogether, as alternates send it to another repository's objects. A
// repository the coding agent could have written is therefore refused unless `.git` is a plain
// folder without `commondir` or alternates and its configuration
// holds only the settings git itself and the application write: the repository format, file
// mode, bare and log settings of `git init`, a remote's address, fetch and tag rules of
// `git clone`, a branch's remote and merge, and the author's name and e-mail.

const plainSettings = new Set(["core.repositoryformatversion", "core.filemode", "core.bare", "core.logallrefupdates", "user.name", "user.email"]);
const namedSettings: Record<string, ReadonlySet<string>> = {
  remote: new Set(["url", "fetch", "tagopt"]),
  branch: new Set(["remote", "merge"]),
};

// One name as `git config --list --name-only` gives it: the section and the key in lower case,
// the subsection (which may hold dots) as written between them.
export function isAllowedRepoSetting(name: string): boolean {
  const first = name.indexOf(".");
  const last = name.lastIndexOf(".");
  if (first <= 0 || last === name.length - 1) return false;
  if (first === last) return plainSettings.has(name);
  const keys = namedSettings[name.slice(0, first)];
  return !!keys && keys.has(name.slice(last + 1)) && last > first + 1;
}

// The first setting of `git config --list --name-only -z` output that is not allowed, or null.
export function refusedRepoSetting(listing: string): string | null {
  for (const name of listing.split("\0")) if (name !== "" && !isAllowedRepoSetting(name)) return name;
  return null;
}

const readOnlyGitEnv = { GIT_TERMINAL_PROMPT: "0", GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
const configReadMs = 30_000;

async function kindOf(path: string): Promise<"none" | "folder" | "file" | "other"> {
  try {
    const info = await lstat(path);
    return info.isSymlink ? "other" : info.isDirectory ? "folder" : info.isFile ? "file" : "other";
  } catch {
    return "none";
  }
}

// What of the folder's repository git must not be let near, or null when nothing is (no `.git`
// at all counts as nothing: `git init` makes one). The configuration is read by git itself, as a
// file, without its includes: nothing in it is acted on.
export async function refusedRepository(folder: string): Promise<string | null> {
  const gitDir = `${folder.replace(/\/+$/, "")}/.git`;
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
  const listed = await runTimed("git", [...untrustedGitConfig, "-C", "/", "config", "--file", `${gitDir}/config`, "--no-includes", "--list", "--name-only", "-z"], {
    cwd: folder,
    env: readOnlyGitEnv,
    timeoutMs: configReadMs,
  });
  // A configuration git cannot read is one it would not read the same way twice.
  if (listed.timedOut || listed.code !== 0) return ".git/config";
  return refusedRepoSetting(listed.stdout);
}

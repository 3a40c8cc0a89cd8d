// git over a repository whose configuration, attributes and refs someone else may have written: a
// cloned repository, or a product folder the coding agent writes into. Settings on git's command
// line outrank every configuration file, so these turn off whatever git would otherwise start on
// the repository's word or hand a credential to: hooks, the file-system monitor, a pager, an
// editor, credential helpers and password prompt programs, an ssh command, an external diff, the
// signature programs (a commit carrying a signature runs one when the log shows signatures),
// background maintenance, submodules, and every transport (a submodule or alternate of somebody's
// choosing could read any repository on the disk). A program named here is /dev/null, which git
// cannot execute: the call fails instead of running anything. The one call that must reach the
// code host gets its own address's scheme back (`remoteAllowed`).

const hardening = [
  "core.hooksPath=/dev/null",
  "core.fsmonitor=false",
  "core.pager=cat",
  "core.editor=:",
  "sequence.editor=:",
  "core.askPass=",
  "credential.helper=",
  "core.sshCommand=/dev/null",
  "diff.external=/dev/null",
  "log.showSignature=false",
  "gpg.program=/dev/null",
  "gpg.openpgp.program=/dev/null",
  "gpg.ssh.program=/dev/null",
  "gpg.x509.program=/dev/null",
  "gpg.ssh.defaultKeyCommand=/dev/null",
  "commit.gpgSign=false",
  "tag.gpgSign=false",
  "push.gpgSign=false",
  "gc.auto=0",
  "maintenance.auto=false",
  "submodule.recurse=false",
  "protocol.allow=never",
];

// The settings of one call; `remote` is the address of the one call that leaves the machine.
export function hardenedGitConfig(remote: string | null = null): string[] {
  const settings = [...hardening];
  const scheme = remote === null ? null : remoteScheme(remote);
  if (scheme) settings.push(`protocol.${scheme}.allow=always`);
  return ["--no-pager", ...settings.flatMap((setting) => ["-c", setting])];
}

// Only the web's two transports are ever let through, and only for the address's own.
export function remoteScheme(address: string): "https" | "http" | null {
  const scheme = /^([a-z]+):\/\//i.exec(address)?.[1]?.toLowerCase();
  return scheme === "https" || scheme === "http" ? scheme : null;
}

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

// The look at a product folder that an unattended heal compares before and after its agent
// writes: every file that can run code here, found wherever it really lies. The shared tree walk
// leaves links alone and stops at its cap, which is right for readers that must see only the
// product's own files; this one must see what git, npm and the agent will read, so it follows a
// link into the folder or file it names (a file is read where it really lies: the application's
// own reads follow no link), counts the link itself (its text) as part of the state, and has no
// cap. Each real folder is listed at most once in each of the two ways a file beneath
// it may count (by its own name, or as part of a folder that counts whole), so a link back up
// the tree or a ring of links ends. Nothing under a covered name (`coveredFiles.ts`) is listed
// or read, through a link neither: a link that leads there counts as its text and where it leads.
//
// git reads more than `.git/config`: a `.git` that is a file names the repository folder
// elsewhere, `commondir` names a second one whose configuration and hooks count as well, and a
// configuration may include other files. Each of these is read as git would find it.

import { isCoveredPath } from "./coveredFiles";
import { batchedTextReads, isIgnoredDir } from "./projectTree";
import { lstat, readDir, readLink, readTextFile } from "../shell/services";

// What a link's compared state holds: its text, then what is read through it (for a folder,
// the folder's own entries are compared under the link's name instead).
export const linkStatePrefix = "\u0000link\u0000";
export const unreadableState = "\u0000unreadable";
export const folderThrough = "\u0000folder";

export function linkState(target: string | null, through: string): string {
  return `${linkStatePrefix}${target ?? "\u0000unknown"}\u0000${through}`;
}

// The text of a link state, or null for the state of a file.
export function linkTextOf(state: string): string | null {
  if (!state.startsWith(linkStatePrefix)) return null;
  const rest = state.slice(linkStatePrefix.length);
  return rest.slice(0, rest.indexOf("\u0000"));
}

// Whether the state is a link's whose target's content was read through it (a file link).
export function linksToContent(state: string): boolean {
  return state.startsWith(linkStatePrefix) && !state.endsWith(folderThrough) && !state.endsWith(unreadableState);
}

// Lexical: "." and ".." resolved, repeated slashes folded; absolute in, absolute out.
export function normalisedPath(path: string): string {
  const kept: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") kept.pop();
    else kept.push(part);
  }
  return `/${kept.join("/")}`;
}

const parentOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf("/"), 0)) || "/";
const joined = (folder: string, name: string) => (folder === "" ? name : `${folder}/${name}`);

// A link's target as the system resolves it, from the folder that holds the link.
function targetPath(folder: string, target: string): string {
  return normalisedPath(target.startsWith("/") ? target : `${folder}/${target}`);
}

const maxLinkHops = 40;

// Where a path really lies: every link on the way replaced by what it names, as the system does
// it (at most 40 links, as it allows). Null when a ring of links never ends. A part that cannot
// be looked at (outside the folders the application may read) is taken as it stands.
export function realPathResolver() {
  const links = new Map<string, string | null>();
  const linkAt = async (path: string): Promise<string | null> => {
    if (!links.has(path)) {
      let text: string | null = null;
      try {
        if ((await lstat(path)).isSymlink) text = await readLink(path);
      } catch {
        text = null;
      }
      links.set(path, text);
    }
    return links.get(path) ?? null;
  };
  return async (absolute: string): Promise<string | null> => {
    const rest = normalisedPath(absolute).split("/").filter((part) => part !== "");
    let done = "";
    let hops = 0;
    while (rest.length > 0) {
      const part = rest.shift() as string;
      if (part === "..") {
        done = parentOf(done === "" ? "/" : done);
        if (done === "/") done = "";
        continue;
      }
      const next = `${done}/${part}`;
      const target = await linkAt(next);
      if (target === null) {
        done = next;
        continue;
      }
      hops += 1;
      if (hops > maxLinkHops) return null;
      if (target.startsWith("/")) done = "";
      rest.unshift(...target.split("/").filter((piece) => piece !== "" && piece !== "."));
    }
    return done === "" ? "/" : done;
  };
}

// The file a link in the product folder names, as a path below the folder, where it can be read
// and written without following a link: the link's own folders and every folder its text passes
// through are real folders, the path stays inside the folder, and it lies under no covered name.
// The heal's guard keeps, shows and puts back what the link leads to only there, and the native
// side opens it beneath the product with no link at any component, so whatever is swapped in
// meanwhile makes the read or write fail instead of landing elsewhere. Null for anything else (a
// path through a folder link, one that leads out, a covered one): what the link leads to is then
// unreadable to the hold. The last name may itself be a link; the read through no link refuses it.
export async function namedFileIn(folder: string, label: string, text: string): Promise<string | null> {
  if (label.startsWith("/") || text === "") return null;
  const root = normalisedPath(folder);
  const folders = label.split("/").filter((part) => part !== "");
  folders.pop();
  let rest = text;
  if (text.startsWith("/")) {
    if (!text.startsWith(`${root}/`)) return null;
    rest = text.slice(root.length + 1);
    folders.length = 0;
  }
  const isRealFolder = async (parts: readonly string[]) => {
    try {
      const info = await lstat(`${root}/${parts.join("/")}`);
      return info.isDirectory && !info.isSymlink;
    } catch {
      return false;
    }
  };
  const stack: string[] = [];
  for (const part of folders) {
    if (part === "." || part === "..") return null;
    stack.push(part);
    if (!(await isRealFolder(stack))) return null;
  }
  // "a/" names a folder, whatever "a" is.
  if (rest.endsWith("/")) return null;
  const names = rest.split("/").filter((part) => part !== "" && part !== ".");
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    if (name === "..") {
      if (stack.length === 0) return null;
      stack.pop();
      continue;
    }
    stack.push(name);
    if (i < names.length - 1 && !(await isRealFolder(stack))) return null;
  }
  if (stack.length === 0 || names[names.length - 1] === "..") return null;
  const named = stack.join("/");
  return isCoveredPath(named) ? null : named;
}

export interface RunnableWalkEntry {
  // Where git, npm or the agent find it: below the product folder, or absolute when outside it.
  label: string;
  // Where it is read; null where nothing is read (a covered name): it is unreadable.
  path: string | null;
  // For a link, its text.
  link?: string | null;
  // For a file link, where it really leads (absolute), or null for a ring: re-pointing a folder
  // link on the way counts as a change even where what is read there looks the same.
  leadsTo?: string | null;
}

interface WalkOptions {
  // Whether a file at this visible path can run code.
  runnable(relativePath: string): boolean;
  // Whether every file beneath a folder at this visible path counts.
  runnableFolder(relativePath: string): boolean;
}

// The files that count, through links, the links that lead to folders that count, and the real
// folders of installed dependencies (`node_modules`) the walk passes over.
export async function walkThroughLinks(
  folder: string,
  options: WalkOptions,
): Promise<{ files: RunnableWalkEntry[]; folderLinks: RunnableWalkEntry[]; installed: RunnableWalkEntry[] }> {
  const root = folder.replace(/\/+$/, "");
  const realPath = realPathResolver();
  const files: RunnableWalkEntry[] = [];
  const folderLinks: RunnableWalkEntry[] = [];
  const installed: RunnableWalkEntry[] = [];
  const listed = new Set<string>();
  // Whether a place (absolute, links resolved) lies under a covered name of this product.
  const covered = (real: string) => real.startsWith(`${root}/`) && isCoveredPath(real.slice(root.length + 1));

  const walk = async (visible: string, real: string): Promise<void> => {
    const whole = visible !== "" && options.runnableFolder(visible);
    const key = `${whole ? "whole" : "names"}:${real}`;
    if (listed.has(key)) return;
    listed.add(key);
    let entries;
    try {
      entries = await readDir(real);
    } catch {
      return;
    }
    for (const entry of entries) {
      const label = joined(visible, entry.name);
      const path = `${real}/${entry.name}`;
      if (covered(path)) continue;
      if (entry.isSymlink) {
        await followLink(label, path, real);
      } else if (entry.isDirectory) {
        if (!isIgnoredDir(entry.name)) await walk(label, path);
        else if (entry.name === "node_modules" && !installed.some((seen) => seen.path === path)) installed.push({ label, path });
      } else if (entry.isFile && options.runnable(label)) {
        files.push({ label, path });
      }
    }
  };

  const followLink = async (label: string, path: string, folderOfLink: string): Promise<void> => {
    let text: string | null = null;
    try {
      text = await readLink(path);
    } catch {
      text = null;
    }
    const name = label.slice(label.lastIndexOf("/") + 1);
    const counts = options.runnable(label);
    const wholeFolder = options.runnableFolder(label);
    const real = text === null ? null : await realPath(targetPath(folderOfLink, text));
    if (real !== null && covered(real)) {
      // Nothing under a covered name is read or listed, through a link neither.
      if (counts) files.push({ label, path: null, link: text, leadsTo: real });
      if (wholeFolder) folderLinks.push({ label, path, link: text });
      return;
    }
    let isFolder = false;
    if (real !== null) {
      try {
        isFolder = (await lstat(real)).isDirectory;
      } catch {
        isFolder = false;
      }
    }
    if (!isFolder) {
      // Read where it really lies: the application's own reads follow no link, so read through the
      // link itself it would be unreadable both before and after whatever was written into it.
      if (counts) files.push({ label, path: real ?? path, link: text, leadsTo: real });
      return;
    }
    // A folder the shared walk leaves out is left out through a link too, unless every file of
    // it counts (installed dependencies reached through a link are not the installer's own).
    const before = files.length;
    if (real !== null && (!isIgnoredDir(name) || wholeFolder)) await walk(label, real);
    if (wholeFolder || files.length > before) folderLinks.push({ label, path, link: text });
  };

  await walk("", root);
  return { files, folderLinks, installed };
}

// ---- installed dependencies -------------------------------------------------------------------

// What of a `node_modules` folder runs when the scripts and tools run: each package's
// package.json (a package that appears or goes counts), the programs its `bin` names, and the
// programs in `.bin` (links there are compared as their text and the file they lead to, read
// where it really lies inside the product). Scoped packages (`@scope/name`) count the same.
// Nested `node_modules` and the rest of each package are not compared.
export interface InstalledLook {
  // package.json files and the programs their `bin` names.
  files: RunnableWalkEntry[];
  // The programs of `.bin`, a link each as a rule.
  programs: RunnableWalkEntry[];
}

// The file paths a package.json's `bin` names, below its folder ("/"-led, without ".."); none
// for a text that is no such object.
export function binPathsOf(manifest: string | null): string[] {
  if (manifest === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(manifest);
  } catch {
    return [];
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return [];
  const bin = (parsed as Record<string, unknown>).bin;
  const named = typeof bin === "string" ? [bin] : bin && typeof bin === "object" && !Array.isArray(bin) ? Object.values(bin) : [];
  const paths = new Set<string>();
  for (const value of named) {
    if (typeof value !== "string" || value.trim() === "") continue;
    const kept: string[] = [];
    let outside = false;
    for (const part of value.split("/")) {
      if (part === "" || part === ".") continue;
      if (part === "..") outside = outside || kept.pop() === undefined;
      else kept.push(part);
    }
    if (!outside && kept.length > 0) paths.add(`/${kept.join("/")}`);
  }
  return [...paths];
}

export async function lookAtInstalled(folder: string, installed: readonly RunnableWalkEntry[]): Promise<InstalledLook> {
  const root = folder.replace(/\/+$/, "");
  const realPath = realPathResolver();
  const inside = (real: string | null) => real !== null && real.startsWith(`${root}/`) && !isCoveredPath(real.slice(root.length + 1));
  const list = async (path: string) => {
    try {
      return await readDir(path);
    } catch {
      return [];
    }
  };
  const packages: { label: string; path: string }[] = [];
  const programs: RunnableWalkEntry[] = [];
  for (const modules of installed) {
    if (modules.path === null) continue;
    for (const entry of await list(modules.path)) {
      const label = `${modules.label}/${entry.name}`;
      const path = `${modules.path}/${entry.name}`;
      if (entry.name === ".bin") {
        for (const program of await list(path)) {
          const at = `${path}/${program.name}`;
          const shown = `${label}/${program.name}`;
          if (program.isSymlink) {
            const text = await readLink(at).catch(() => null);
            const real = text === null ? null : await realPath(targetPath(path, text));
            programs.push({ label: shown, path: inside(real) ? real : null, link: text, leadsTo: real });
          } else if (program.isFile) {
            programs.push({ label: shown, path: at });
          }
        }
      } else if (entry.name.startsWith("@") && entry.isDirectory) {
        for (const scoped of await list(path)) {
          if (scoped.isDirectory || scoped.isSymlink) packages.push({ label: `${label}/${scoped.name}`, path: `${path}/${scoped.name}` });
        }
      } else if (!entry.name.startsWith(".") && (entry.isDirectory || entry.isSymlink)) {
        packages.push({ label, path });
      }
    }
  }
  // A package that is a link (a workspace's) is read where it really lies.
  const located = await Promise.all(packages.map(async (found) => ({ ...found, real: await realPath(found.path) })));
  const manifests: RunnableWalkEntry[] = located.map((found) => ({ label: `${found.label}/package.json`, path: inside(found.real) ? `${found.real}/package.json` : null }));
  const texts = await readEntries(manifests, (text) => text);
  const files: RunnableWalkEntry[] = [];
  manifests.forEach((manifest, i) => {
    files.push(manifest);
    const real = located[i].real;
    for (const bin of binPathsOf(texts[i])) files.push({ label: `${located[i].label}${bin}`, path: real !== null && inside(real) ? `${real}${bin}` : null });
  });
  return { files, programs };
}

// ---- git's own redirections ------------------------------------------------------------------

// The files of a repository folder that make git run something or read something else.
const repositoryFiles = ["config", "config.worktree", "commondir"];
// Includes are followed as deep as git follows them.
const maxIncludeDepth = 10;

// The values of one setting in a configuration's text, in order, as written: `key` (lower case)
// in every section that `inSection` accepts (its name in lower case, a subsection's name after a
// dot). Read line by line: a value git would read differently is at worst a file read needlessly,
// and the configuration's own text is compared whole, so changing the setting counts anyway.
function settingValues(config: string, inSection: (section: string) => boolean, key: string): string[] {
  const found: string[] = [];
  let section = "";
  for (const raw of config.split(/\r?\n/)) {
    let line = raw.trim();
    const header = /^\[\s*([A-Za-z0-9.-]+)(?:\s+"(?:[^"\\]|\\.)*")?\s*\]\s*(.*)$/.exec(line);
    if (header) {
      section = header[1].toLowerCase();
      line = header[2].trim();
      if (line === "") continue;
    }
    if (!inSection(section)) continue;
    const setting = /^([A-Za-z0-9-]+)\s*=\s*(.*)$/.exec(line);
    if (!setting || setting[1].toLowerCase() !== key) continue;
    let value = setting[2].replace(/\s+[#;].*$/, "").trim();
    if (value.startsWith('"') && value.endsWith('"') && value.length >= 2) value = value.slice(1, -1);
    if (value !== "") found.push(value);
  }
  return found;
}

// The paths a configuration includes (`include.path`, `includeIf.<condition>.path`), as written.
export function includedPaths(config: string): string[] {
  const isInclude = (section: string) =>
    section === "include" || section.startsWith("include.") || section === "includeif" || section.startsWith("includeif.");
  return settingValues(config, isInclude, "path");
}

// The hooks folders a configuration names (`core.hooksPath`), as written: git runs the hooks
// from there instead of the repository's own folder.
export function hooksPathsOf(config: string): string[] {
  return settingValues(config, (section) => section === "core", "hookspath");
}

// `gitdir: <path>` of a `.git` file, as git reads it.
export function gitdirOf(text: string): string | null {
  const match = /^gitdir:\s*(.*?)\s*$/m.exec(text);
  return match && match[1] !== "" ? match[1] : null;
}

export interface GitLook {
  // The files git reads that are compared, by label.
  files: RunnableWalkEntry[];
  // A `.git` that is a link, or a file: its own compared state, by label.
  states: Map<string, string>;
}

// `.git` as it stands (a folder, a file naming another, a link), every repository folder it leads
// to (its own, the common one) with their configuration, worktree configuration, common-folder
// pointer and hooks, the files the configurations include, and the hooks in every folder a
// configuration names as git's hooks folder.
export async function lookAtGit(folder: string): Promise<GitLook> {
  const root = folder.replace(/\/+$/, "");
  const labelOf = (path: string) => (path.startsWith(`${root}/`) ? path.slice(root.length + 1) : path);
  const files: RunnableWalkEntry[] = [];
  const states = new Map<string, string>();
  const seen = new Set<string>();
  const realPath = realPathResolver();
  // A link is read where it really lies, as in the walk.
  const covered = (path: string) => path.startsWith(`${root}/`) && isCoveredPath(path.slice(root.length + 1));
  // Nothing under a covered name is read: where git is sent there, it is unreadable.
  const add = (path: string, link?: string | null, readAt: string = path) => {
    if (seen.has(path)) return;
    seen.add(path);
    files.push({ label: labelOf(path), path: covered(path) || covered(readAt) ? null : readAt, ...(link !== undefined ? { link } : {}) });
  };

  const readOrNull = async (path: string) => {
    if (covered(path)) return null;
    try {
      return await readTextFile(path);
    } catch {
      return null;
    }
  };

  // The hooks folders the configurations name, as git finds them: a relative one from the top of
  // the working tree, where git runs its hooks.
  const hooksFolders: string[] = [];

  const includes = async (configPath: string, depth: number): Promise<void> => {
    if (depth > maxIncludeDepth) return;
    const text = await readOrNull(configPath);
    if (text === null) return;
    for (const named of hooksPathsOf(text)) {
      // "~/" is the home folder, which no product may write: it is the founder's own.
      if (!named.startsWith("~")) hooksFolders.push(targetPath(root, named));
    }
    for (const included of includedPaths(text)) {
      // "~/" is the home folder, which no product may write: it is the founder's own.
      if (included.startsWith("~")) continue;
      const path = targetPath(parentOf(configPath), included);
      if (seen.has(path)) continue;
      add(path);
      await includes(path, depth + 1);
    }
  };

  // Git runs a hook by its name from the folder itself; a hook that is a link counts as its text.
  const hooksIn = async (hooks: string): Promise<void> => {
    if (covered(hooks)) return;
    try {
      for (const entry of await readDir(hooks)) {
        const path = `${hooks}/${entry.name}`;
        if (entry.isSymlink) add(path, await readLink(path).catch(() => null), (await realPath(path)) ?? path);
        else if (entry.isFile) add(path);
      }
    } catch {
      // No hooks folder.
    }
  };

  const repository = async (gitdir: string, common: boolean): Promise<void> => {
    for (const name of repositoryFiles) {
      if (common && name === "commondir") continue;
      const path = `${gitdir}/${name}`;
      if ((await readOrNull(path)) === null) continue;
      add(path);
      if (name !== "commondir") await includes(path, 1);
    }
    await hooksIn(`${gitdir}/hooks`);
    if (common) return;
    const pointer = await readOrNull(`${gitdir}/commondir`);
    if (pointer !== null && pointer.trim() !== "") await repository(targetPath(gitdir, pointer.trim()), true);
  };

  const dotGit = `${root}/.git`;
  let info;
  try {
    info = await lstat(dotGit);
  } catch {
    return { files, states };
  }
  if (info.isSymlink) {
    const text = await readLink(dotGit).catch(() => null);
    states.set(".git", linkState(text, folderThrough));
    await repository(dotGit, false);
  } else if (info.isFile) {
    const text = await readOrNull(dotGit);
    states.set(".git", text ?? unreadableState);
    const named = text === null ? null : gitdirOf(text);
    if (named !== null) await repository(targetPath(root, named), false);
  } else if (info.isDirectory) {
    await repository(dotGit, false);
  }
  for (const hooks of hooksFolders) await hooksIn(hooks);
  return { files, states };
}

// The texts of the entries, in their order: what `use` makes of each one's text (null when it
// cannot be read).
export async function readEntries<T>(entries: readonly RunnableWalkEntry[], use: (text: string | null) => T): Promise<T[]> {
  const read = entries.filter((entry) => entry.path !== null);
  const reads = batchedTextReads(use);
  for (const entry of read) await reads.add(entry.path as string);
  const texts = await reads.results();
  let next = 0;
  return entries.map((entry) => (entry.path === null ? use(null) : texts[next++]));
}

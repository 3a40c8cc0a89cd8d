// Files in a product folder that make code run on this machine the next time the application
// runs the agent, npm or git there: the agent's own settings, instructions and tool servers; the
// package scripts, the dependencies and their registry settings; git hooks and git's own
// configuration; the build and test tools' configuration; the Android build's wrapper, scripts and
// properties (the packaging run starts Gradle there, and Gradle runs what they say). An unattended heal takes their state
// before its agent writes and compares after, so that nothing of this kind that it wrote runs
// before the founder has looked.
//
// The product's tests and sources run under `npm test` as well; they are what a heal is for and
// are not counted here.

import { normaliseWorkDir } from "./agentArgs";
import { isIgnoredDir } from "./projectTree";
import { folderThrough, linkState, lookAtGit, lookAtInstalled, readEntries, unreadableState, walkThroughLinks } from "./runnableWalk";

// What a runnable file can make run, as the founder is told of it.
export type RunnableKind = "agent" | "packages" | "git" | "tools" | "android";

// Matched against a file's own name, without regard to case: a file system or a tool that folds
// case must not turn one of these into a name that passes.
const runnableNames = new Map<string, RunnableKind>([
  // the agent: instructions read into every run, the tool servers it starts
  ["claude.md", "agent"],
  ["claude.local.md", "agent"],
  [".mcp.json", "agent"],
  // npm and the other package managers: scripts and dependencies, locked versions, registries,
  // their hooks and plugins
  ["package.json", "packages"],
  ["package-lock.json", "packages"],
  ["npm-shrinkwrap.json", "packages"],
  ["yarn.lock", "packages"],
  ["pnpm-lock.yaml", "packages"],
  ["pnpm-workspace.yaml", "packages"],
  ["bun.lock", "packages"],
  ["bun.lockb", "packages"],
  ["bunfig.toml", "packages"],
  [".npmrc", "packages"],
  [".yarnrc", "packages"],
  [".yarnrc.yml", "packages"],
  [".pnpmfile.cjs", "packages"],
  [".pnpmfile.mjs", "packages"],
  // Gradle: the wrapper scripts that start it; its properties (JVM arguments, init scripts) and
  // the SDK folder whose tools it runs
  ["gradlew", "android"],
  ["gradlew.bat", "android"],
  ["gradle.properties", "android"],
  ["local.properties", "android"],
]);

// Folders whose every file counts: the agent's settings (hooks run with every agent run), the
// installed dependencies (npm runs their code for the scripts), yarn's plugins and releases, and
// the git hooks of husky.
const runnableFolders = new Map<string, RunnableKind>([
  [".claude", "agent"],
  ["node_modules", "packages"],
  [".yarn", "packages"],
  [".husky", "git"],
]);

// The build and test tools load these as code (or, for the TypeScript projects, as the compiler's
// instructions): vite, vitest, postcss, tailwind, eslint, prettier, babel, jest, playwright, and
// any other `<tool>.config.<script>`.
const configScript = /^[\w.-]+\.config\.[cm]?[jt]sx?$/;
const vitestWorkspace = /^vitest\.(workspace|projects)\.[cm]?[jt]sx?$/;
const toolRc = /^\.(babel|eslint|postcss|prettier|mocha|stylelint|swc|lintstaged|c8|nyc)rc(\.[\w]+)?$/;
const compilerConfig = /^(tsconfig|jsconfig)([.-][\w.-]+)?\.json$/;
// Gradle's build and settings scripts (Groovy or Kotlin), init scripts among them.
const gradleScript = /\.gradle(\.kts)?$/;
// The wrapper's own files, beside the `gradlew` that reads them: the jar it runs and the
// properties that name the Gradle it downloads and runs; and the version catalogue, which names
// the plugins the build scripts load.
const gradleFolderFiles = new Set(["wrapper/gradle-wrapper.properties", "wrapper/gradle-wrapper.jar", "libs.versions.toml"]);

const gitFolderFiles = new Set(["config", "config.worktree", "commondir"]);

// What a path below the product folder (slashes, no leading one) can make run, or null when it
// names no such file.
export function runnableKindOf(relativePath: string): RunnableKind | null {
  const parts = relativePath.split("/").filter((part) => part !== "" && part !== ".");
  if (parts.length === 0) return null;
  const lower = parts.map((part) => part.toLowerCase());
  const name = lower[lower.length - 1];
  const folders = lower.slice(0, -1);
  const folder = folders.find((part) => runnableFolders.has(part));
  if (folder) return runnableFolders.get(folder) ?? null;
  // Git runs its hooks and reads its configuration (hooksPath, fsmonitor, aliases) from here,
  // and from the other repository folder that `commondir` names.
  const git = folders.indexOf(".git");
  if (git >= 0) {
    const inside = lower.slice(git + 1);
    return (inside.length === 1 && gitFolderFiles.has(inside[0])) || (inside.length > 1 && inside[0] === "hooks") ? "git" : null;
  }
  const gradle = folders.lastIndexOf("gradle");
  if (gradle >= 0 && gradleFolderFiles.has(lower.slice(gradle + 1).join("/"))) return "android";
  const named = runnableNames.get(name);
  if (named) return named;
  if (gradleScript.test(name)) return "android";
  return configScript.test(name) || vitestWorkspace.test(name) || toolRc.test(name) || compilerConfig.test(name) ? "tools" : null;
}

// What a held file can make run, as the founder is told of it. A held path that no name above
// covers was found by the look at git (a `.git` file, a folder it names, an included
// configuration, a hooks folder the configuration names).
export function heldFileKind(label: string): RunnableKind {
  return runnableKindOf(label.replace(/^\/+/, "")) ?? "git";
}

// Whether a path below the product folder (slashes, no leading one) names such a file.
export function isRunnablePath(relativePath: string): boolean {
  return runnableKindOf(relativePath) !== null;
}

// The sections of package.json that run or fetch code. Other fields (the version, the
// description) may change with a fix; these may not, unasked.
export const packageCodeFields = [
  "scripts",
  "dependencies",
  "devDependencies",
  "optionalDependencies",
  "peerDependencies",
  "bundleDependencies",
  "bundledDependencies",
  "overrides",
  "resolutions",
  "workspaces",
  "packageManager",
  "bin",
  "gypfile",
  "pnpm",
] as const;

// What of a file is compared: for a package.json its code fields (the whole text when it is not
// a JSON object), for the others the whole text. Unreadable is a state of its own.
export function comparedText(relativePath: string, text: string | null): string {
  if (text === null) return unreadableState;
  const name = relativePath.split("/").pop()?.toLowerCase();
  if (name !== "package.json") return text;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return text;
  const fields = parsed as Record<string, unknown>;
  return JSON.stringify(packageCodeFields.map((field) => [field, field in fields ? fields[field] : "\u0000absent"]));
}

// The compared text of every runnable file, by its path below the folder. Whole texts, not
// hashes: what the agent writes is chosen by whoever wrote the error text, and a short hash is
// easy to match on purpose.
export type RunnableSnapshot = ReadonlyMap<string, string>;

// Whether every file beneath a folder at this path counts, whatever its name.
export function isRunnableFolderPath(relativePath: string): boolean {
  return isRunnablePath(`${relativePath}/\u0000`);
}

// The walk through links (which leaves out .git and node_modules as the shared walk does), then
// what git reads, then of the installed dependencies what runs (`lookAtInstalled`: each package's
// package.json, the programs its `bin` names and those of `node_modules/.bin`); the rest of each
// package is not read (it is much), and the agent's own record of its writes covers what it wrote
// there (`runnableWrites`). Files that are absent are not in the snapshot, so that one appearing
// or going counts as a change.
export async function snapshotRunnableFiles(folder: string): Promise<RunnableSnapshot> {
  const tree = await walkThroughLinks(folder, { runnable: isRunnablePath, runnableFolder: isRunnableFolderPath });
  const git = await lookAtGit(folder);
  const installed = await lookAtInstalled(folder, tree.installed);
  const entries = [...tree.files, ...git.files, ...installed.files, ...installed.programs];
  const texts = await readEntries(entries, (text) => text);
  const snapshot = new Map<string, string>();
  entries.forEach((entry, i) => {
    const state = comparedText(entry.label, texts[i]);
    const through = entry.leadsTo === undefined ? state : `${entry.leadsTo ?? "\u0000ring"}\u0000${state}`;
    snapshot.set(entry.label, entry.link === undefined ? state : linkState(entry.link, through));
  });
  for (const link of tree.folderLinks) snapshot.set(link.label, linkState(link.link ?? null, folderThrough));
  for (const [label, state] of git.states) snapshot.set(label, state);
  return snapshot;
}

// Whether a snapshot's path lies in installed dependencies.
const isInstalledPath = (label: string) => label.split("/").includes("node_modules");

// The state to compare from once the application itself installed the locked packages (from npm's
// cache, no install script): the installed dependencies as they are now, the rest as before.
export function rebasedOnInstall(before: RunnableSnapshot, now: RunnableSnapshot): RunnableSnapshot {
  const rebased = new Map([...before].filter(([label]) => !isInstalledPath(label)));
  for (const [label, state] of now) if (isInstalledPath(label)) rebased.set(label, state);
  return rebased;
}

type JsonObject = Record<string, unknown>;
const isObject = (value: unknown): value is JsonObject => typeof value === "object" && value !== null && !Array.isArray(value);

const writingTools = new Set(["Write", "Edit", "MultiEdit", "NotebookEdit"]);

// The file paths the agent's file tools were asked to write in one stream event.
export function writtenPaths(event: unknown): string[] {
  if (!isObject(event) || event.type !== "assistant" || !isObject(event.message) || !Array.isArray(event.message.content)) return [];
  const paths: string[] = [];
  for (const block of event.message.content) {
    if (!isObject(block) || block.type !== "tool_use" || !writingTools.has(String(block.name))) continue;
    const input = isObject(block.input) ? block.input : {};
    const path = typeof input.file_path === "string" ? input.file_path : typeof input.notebook_path === "string" ? input.notebook_path : null;
    if (path && path.trim() !== "") paths.push(path);
  }
  return paths;
}

// A written path as the founder reads it: below the folder without the folder, else as it stands
// (made absolute and without "..").
export function shownWritePath(folder: string, path: string): string {
  const root = normaliseWorkDir(folder) ?? folder;
  const absolute = normaliseWorkDir(path.startsWith("/") ? path : `${root}/${path}`) ?? path;
  return absolute.startsWith(`${root}/`) ? absolute.slice(root.length + 1) : absolute;
}

// Of the agent's writes, those of runnable files that the snapshot cannot see: in a folder the
// walk leaves out (installed dependencies above all) or outside the product folder.
export function runnableWrites(folder: string, written: Iterable<string>): string[] {
  const found = new Set<string>();
  for (const path of written) {
    const shown = shownWritePath(folder, path);
    const parts = shown.split("/").filter((part) => part !== "");
    const unseen = shown.startsWith("/") || parts.slice(0, -1).some((part) => isIgnoredDir(part));
    if (unseen && isRunnablePath(shown.replace(/^\/+/, ""))) found.add(shown);
  }
  return [...found];
}

// Every path whose compared text differs: changed, added or removed, with the unseen runnable
// writes, sorted and once each.
export function runnableChanges(before: RunnableSnapshot, after: RunnableSnapshot, unseenWrites: Iterable<string> = []): string[] {
  const changed = new Set<string>(unseenWrites);
  for (const [path, text] of after) if (before.get(path) !== text) changed.add(path);
  for (const path of before.keys()) if (!after.has(path)) changed.add(path);
  return [...changed].sort();
}

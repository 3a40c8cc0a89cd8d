// "The code is yours": the product folder as one zip archive inside the folder itself. The walk
// leaves out dependencies, build output and caches, version-control data, the application's own
// exports and whatever must not leave the machine (every secret-bearing file, and a file with a
// second hard link, which may be a file from outside the product under a harmless name), and it
// checks the limits as it goes, from each file's size, so a huge tree fails early. Nor is the
// archive made while any file it would take holds a secret the application holds (the upload
// keystore's passwords copied out of the signing files, which never go; the service token, the
// own key, the agent's login), which the page looks for itself, one file at a time: the secrets
// reach no program. The archive itself is written by the system's `zip`, which streams the files
// from disk and is handed only their names, with a time limit on its whole process group.

import { runTimed } from "../../agent/timedProcess";
import { firstFileCarryingSecret, leavingSecrets, secretFoundIn } from "../android/leavingPasswords";
import { lstat, readDir, remove } from "../../shell/services";
import { isDataExport, isEarlierSourceZip, isSecretFile } from "./exportRules";

export const sourceZipSkipDirs = ["node_modules", "dist", ".git", "coverage", ".next", "build", ".vite", ".turbo", ".cache"];
// Build caches of the phone projects and the signing folder, by their place in the product.
const skippedPaths = ["android/.gradle", "ios/App/Pods", "ios/DerivedData"];
export const sourceZipLimits = { files: 5_000, bytes: 104_857_600 };
export const zipTimeoutMs = 600_000;

export interface SourceFiles {
  // Path relative to the product folder ("/"-separated) to its size in bytes.
  files: Map<string, number>;
  bytes: number;
}

function skipsFolder(name: string, relative: string): boolean {
  return sourceZipSkipDirs.includes(name) || name.toLowerCase() === "nirab-signing" || skippedPaths.includes(relative);
}

function skipsFile(relative: string): boolean {
  return isEarlierSourceZip(relative) || isDataExport(relative) || isSecretFile(relative);
}

// `zip` reads the names one per line: a name with a line break (or another control character)
// cannot be handed over and is left out.
const unlistable = /[\u0000-\u001f\u007f]/;

export async function collectSourceFiles(folder: string, prefixLength: number, found: SourceFiles): Promise<void> {
  const entries = await readDir(folder);
  for (const entry of entries) {
    const path = `${folder}/${entry.name}`;
    const relative = path.slice(prefixLength);
    if (entry.isSymlink || unlistable.test(entry.name)) continue;
    if (entry.isDirectory) {
      if (!skipsFolder(entry.name, relative)) await collectSourceFiles(path, prefixLength, found);
      continue;
    }
    if (!entry.isFile || skipsFile(relative)) continue;
    const { size, nlink } = await lstat(path);
    if (nlink > 1) continue;
    if (found.files.size + 1 > sourceZipLimits.files) throw new Error("too-many-files");
    if (found.bytes + size > sourceZipLimits.bytes) throw new Error("too-large");
    found.files.set(relative, size);
    found.bytes += size;
  }
}

export function sourceZipName(folder: string): string {
  const segments = folder.split("/").filter((part) => part !== "");
  return `${segments[segments.length - 1] || "nirab-proje"}-kaynak.zip`;
}

export async function exportSourceZip(projectDir: string): Promise<string> {
  const folder = projectDir.replace(/\/+$/, "");
  const found: SourceFiles = { files: new Map(), bytes: 0 };
  await collectSourceFiles(folder, folder.length + 1, found);
  if (found.files.size === 0) throw new Error("source-empty");
  const carrying = await firstFileCarryingSecret(folder, [...found.files.keys()], await leavingSecrets(folder));
  if (carrying !== null) throw secretFoundIn(carrying.kind, carrying.file);

  const name = sourceZipName(folder);
  const archive = `${folder}/${name}`;
  // An earlier archive of that name is replaced, not updated.
  await remove(archive).catch(() => {});
  const result = await runTimed("zip", ["-q", "-X", "-6", "-nw", "-@", name], {
    cwd: folder,
    stdin: [...found.files.keys()].join("\n") + "\n",
    timeoutMs: zipTimeoutMs,
  });
  if (result.timedOut || result.code !== 0) {
    await remove(archive).catch(() => {});
    throw new Error(result.timedOut ? "zip timed out" : `zip exited ${result.code}: ${result.stderr.slice(0, 300)}`);
  }
  return archive;
}

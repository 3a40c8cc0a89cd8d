// The inspiration and brand pictures the founder picked on the home view lie wherever the file
// chooser found them (~/Pictures, ~/Downloads), which the agent's sandbox hides. Before the
// scaffold runs, each one is copied into the product's `.nirab/picked/` (a folder the export
// leaves home) and the prompt names the copies. The folders on the way must be real folders, and
// the native copy follows no link into the product and refuses a link at the copy's name. A
// picture that cannot be copied (gone, not a plain file, larger than the limit) is named back,
// for the build log.

import { invoke } from "../shell/bridge";
import { lstat, mkdir } from "../shell/services";

export const pickedFolder = ".nirab/picked";
export const pickedPictureLimitBytes = 20 * 1024 * 1024;

export interface PickedCopies {
  referenceImages: string[];
  brandImages: string[];
  // The picked paths that could not be copied.
  unreadable: string[];
}

type FolderState = "real" | "missing" | "other";

async function folderState(path: string): Promise<FolderState> {
  try {
    const info = await lstat(path);
    return info.isDirectory && !info.isSymlink ? "real" : "other";
  } catch {
    return "missing";
  }
}

// Each level made or found as a real folder; false where one is a link or a file.
async function realFolder(product: string, relative: string): Promise<boolean> {
  let path = product;
  for (const part of relative.split("/")) {
    path = `${path}/${part}`;
    const state = await folderState(path);
    if (state === "other") return false;
    if (state === "missing") {
      try {
        await mkdir(path);
      } catch {
        return false;
      }
      if ((await folderState(path)) !== "real") return false;
    }
  }
  return true;
}

// The copy's name: the kind, its number and the picked file's extension when it is a plain one.
export function copyName(kind: "reference" | "brand", index: number, picked: string): string {
  const base = picked.slice(picked.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  const extension = dot > 0 ? base.slice(dot).toLowerCase() : "";
  return `${kind}-${index + 1}${/^\.[a-z0-9]{1,8}$/.test(extension) ? extension : ""}`;
}

async function copyOne(picked: string, into: string): Promise<boolean> {
  try {
    await invoke("copy_file", { src: picked, dest: into, maxBytes: pickedPictureLimitBytes });
    return true;
  } catch {
    return false;
  }
}

export async function copyPickedPictures(projectDir: string, references: readonly string[], brand: readonly string[]): Promise<PickedCopies> {
  const product = projectDir.replace(/\/+$/, "");
  const copies: PickedCopies = { referenceImages: [], brandImages: [], unreadable: [] };
  if (references.length + brand.length === 0) return copies;
  const folder = (await realFolder(product, pickedFolder)) ? `${product}/${pickedFolder}` : null;
  const lists = [
    ["reference", references, copies.referenceImages],
    ["brand", brand, copies.brandImages],
  ] as const;
  for (const [kind, picked, into] of lists) {
    for (const [index, path] of picked.entries()) {
      const copy = folder === null ? null : `${folder}/${copyName(kind, index, path)}`;
      if (copy !== null && (await copyOne(path, copy))) into.push(copy);
      else copies.unreadable.push(path);
    }
  }
  return copies;
}

// A new product's folder under the projects folder: a readable slug of the idea plus a short
// time suffix, so two products from the same idea get different folders.

import { getProjectsBase } from "../agent/process";
import { lstat, mkdir } from "../shell/services";

const maxSlugLength = 40;

export function folderSlug(idea: string): string {
  const slug = idea
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[^a-z0-9\s-]/g, "")
    .trim()
    .replace(/\s+/g, "-")
    .replace(/-+/g, "-")
    .slice(0, maxSlugLength)
    .replace(/^-/, "")
    .replace(/-$/, "");
  return slug || "proje";
}

// The suffix repeats only after 36^4 ms (about 28 minutes).
export function folderSuffix(nowMs: number): string {
  return Math.floor(nowMs).toString(36).slice(-4);
}

export function productFolderName(idea: string, nowMs: number = Date.now()): string {
  return `${folderSlug(idea)}-${folderSuffix(nowMs)}`;
}

export interface ProductFolderDeps {
  projectsBase: () => Promise<string>;
  // Creates exactly this folder and fails when it already exists; the parent exists.
  makeFolderExclusive: (path: string) => Promise<void>;
  // Tells a clash (the folder is already there) from any other failure.
  exists: (path: string) => Promise<boolean>;
  now?: () => number;
}

const maxAttempts = 16;

// Never hands out a folder that already exists: a product folder reused from an earlier product
// (the suffix repeats every 28 minutes) would mix two products' files and specs. On a clash the
// next attempt uses the suffix of the following millisecond.
export async function createProductFolderWith(idea: string, deps: ProductFolderDeps): Promise<string> {
  const base = (await deps.projectsBase()).replace(/\/+$/, "");
  const start = (deps.now ?? Date.now)();
  for (let attempt = 0; attempt < maxAttempts; attempt++) {
    const path = `${base}/${productFolderName(idea, start + attempt)}`;
    try {
      await deps.makeFolderExclusive(path);
      return path;
    } catch (error) {
      if (!(await deps.exists(path).catch(() => false))) throw error;
    }
  }
  throw new Error("Ürün klasörü oluşturulamadı: aynı adda klasörler zaten var.");
}

// The projects folder exists once `getProjectsBase` answers (the native side creates it), so the
// product folder itself is made without `recursive`: that call fails on an existing folder, which
// is what makes a clash visible.
export function createProductFolder(idea: string): Promise<string> {
  return createProductFolderWith(idea, {
    projectsBase: getProjectsBase,
    makeFolderExclusive: (path) => mkdir(path, { recursive: false }),
    // Anything at the name is a clash, a link too (which `exists` counts as nothing there).
    exists: (path) => lstat(path).then(() => true, () => false),
  });
}

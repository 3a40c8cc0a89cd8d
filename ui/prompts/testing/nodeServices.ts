// The shell's file-system services over node's own, for tests that work on a real temporary
// folder: the same names and answer shapes, links reported as links.

import { constants as fsConstants, promises as fs } from "node:fs";
import { basename, dirname } from "node:path";

// As the shell answers in a product folder, where no link is followed: a link is nothing there.
export async function exists(path: string): Promise<boolean> {
  try {
    return !(await fs.lstat(path)).isSymbolicLink();
  } catch {
    return false;
  }
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await fs.mkdir(path, { recursive: options.recursive ?? false });
}

export async function readDir(path: string) {
  const entries = await fs.readdir(path, { withFileTypes: true });
  return entries.map((entry) => ({
    name: entry.name,
    isDirectory: entry.isDirectory(),
    isFile: entry.isFile(),
    isSymlink: entry.isSymbolicLink(),
  }));
}

// As the shell reads in a product folder: a link at the name is refused, and the limits are
// checked on the file opened.
export async function readTextFile(path: string, options: { maxBytes?: number; soleLink?: boolean } = {}): Promise<string> {
  const file = await fs.open(path, fsConstants.O_RDONLY | fsConstants.O_NOFOLLOW | fsConstants.O_NONBLOCK);
  try {
    const info = await file.stat();
    if (!info.isFile()) throw new Error(`cannot read ${path}: not a regular file`);
    if (options.maxBytes !== undefined && info.size > options.maxBytes) throw new Error(`cannot read ${path}: File too large (os error 27)`);
    if (options.soleLink && info.nlink > 1) throw new Error(`cannot read ${path}: Too many links (os error 31)`);
    return await file.readFile("utf8");
  } finally {
    await file.close();
  }
}

// Each as `readTextFile` reads it: a link at the name reads as unreadable.
export function readTextFiles(paths: string[]): Promise<(string | null)[]> {
  return Promise.all(paths.map((path) => readTextFile(path).catch(() => null)));
}

// `noFollow` as the shell does it: a new file beside the path renamed over it, so a link there is
// replaced, never written through (and never appended through).
export async function writeTextFile(path: string, contents: string, options: { append?: boolean; noFollow?: boolean } = {}) {
  if (options.noFollow) {
    const old = await fs.lstat(path).catch(() => null);
    if (old?.isSymbolicLink() && options.append) throw new Error(`cannot open ${path}: Too many levels of symbolic links`);
    const text = options.append && old ? (await fs.readFile(path, "utf8")) + contents : contents;
    const temporary = `${dirname(path)}/.${basename(path)}.${Math.random().toString(36).slice(2, 8)}`;
    await fs.writeFile(temporary, text, { flag: "wx" });
    await fs.rename(temporary, path);
  } else if (options.append) await fs.appendFile(path, contents);
  else await fs.writeFile(path, contents);
}

export async function lstat(path: string) {
  const info = await fs.lstat(path);
  return { isFile: info.isFile(), isDirectory: info.isDirectory(), isSymlink: info.isSymbolicLink(), size: info.size, nlink: info.nlink };
}

// As the shell reads in a product folder: a link at the name is refused.
export async function readFile(path: string): Promise<Uint8Array> {
  const file = await fs.open(path, fsConstants.O_RDONLY | fsConstants.O_NOFOLLOW);
  try {
    return new Uint8Array(await file.readFile());
  } finally {
    await file.close();
  }
}

export function readLink(path: string): Promise<string> {
  return fs.readlink(path);
}

export async function copyFile(fromPath: string, toPath: string): Promise<void> {
  await fs.copyFile(fromPath, toPath);
}

export async function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  const info = await fs.lstat(path);
  if (info.isDirectory() && !options.recursive) await fs.rmdir(path);
  else await fs.rm(path, { recursive: options.recursive ?? false });
}

export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await fs.writeFile(path, data);
}

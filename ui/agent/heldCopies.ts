// What an unattended heal's guard keeps of a product's runnable files before its agent writes,
// so that the founder can undo the heal's change instead of running it. The copies lie in the
// application's own folder beside the products (`.nirab-held/<product id>/` in the projects
// folder), outside every product folder, each named by the SHA-256 of its bytes; the hold's
// record keeps the digest of each, so a copy that changed since (anything may write there) no
// longer matches and is never put back.
//
// Undo puts back what it can: a file the heal changed or removed from its copy, a file or link
// the heal added is removed, installed dependencies the heal wrote into are removed whole (the
// next preview installs them again). What it cannot put back stays held: a file outside the
// product folder or in a folder the snapshot does not read (it does not know what was there), a
// link that changed (links are not made here), a copy that no longer matches.
//
// Like the rest of the application's file work in a product folder, the hold follows no link at
// any step: a file is kept and put back at its own path only where every folder on the way is a
// real folder (the native side opens it beneath the product with no link at any component, so a
// folder swapped for a link meanwhile makes it fail), and a link counts as its own text, with the
// file its text names kept and put back at that file's own path (`namedFileIn`). Whatever is
// reached through a folder link is held as unknown and never read or written, and nothing under a
// covered name (the signing files, the data exports) is read, shown or put back.

import type { HeldEntry, RunnableHold } from "../projects/projectsStore";
import { copyFile, lstat, mkdir, readFile, readLink, remove } from "../shell/services";
import { isCoveredPath } from "./coveredFiles";
import { getProjectsBase } from "./process";
import { isIgnoredDir } from "./projectTree";
import type { RunnableSnapshot } from "./runnableFiles";
import { linksToContent, linkTextOf, namedFileIn, unreadableState } from "./runnableWalk";

export const heldCopiesFolderName = ".nirab-held";

// A product id names a folder only when it is a plain name (the application's ids are).
const plainId = /^[A-Za-z0-9_-]{1,128}$/;

export async function heldCopiesFolder(productId: string): Promise<string | null> {
  if (!plainId.test(productId)) return null;
  const base = (await getProjectsBase()).replace(/\/+$/, "");
  return `${base}/${heldCopiesFolderName}/${productId}`;
}

async function sha256(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

async function digestOf(path: string): Promise<string | null> {
  try {
    return await sha256(await readFile(path));
  } catch {
    return null;
  }
}

// The copy of one file under its digest, checked once it is written; null when none was made.
async function keep(copies: string, source: string): Promise<string | null> {
  const digest = await digestOf(source);
  if (digest === null) return null;
  try {
    await copyFile(source, `${copies}/${digest}`);
  } catch {
    return null;
  }
  return (await digestOf(`${copies}/${digest}`)) === digest ? digest : null;
}

// How the folders on the way to a path below the product folder stand: all real folders, one
// missing (nothing lies at the path), or one that is a link or no folder ("blocked": nothing is
// read or written through it).
async function foldersTo(root: string, label: string): Promise<"plain" | "missing" | "blocked"> {
  const parts = label.split("/");
  for (let i = 1; i < parts.length; i++) {
    let info;
    try {
      info = await lstat(`${root}/${parts.slice(0, i).join("/")}`);
    } catch {
      return "missing";
    }
    if (info.isSymlink || !info.isDirectory) return "blocked";
  }
  return "plain";
}

// Whether the hold may act on a path below the product folder at all: inside it, under no
// covered name.
const mayTouch = (label: string) => !label.startsWith("/") && !label.split("/").includes("..") && !isCoveredPath(label);

// Copies of the runnable files of the snapshot inside the product folder, and the record of
// what each one was. Any copies of an earlier heal of the product go first. Null when there is
// no place for copies.
export async function saveHeldCopies(productId: string, folder: string, snapshot: RunnableSnapshot): Promise<Record<string, HeldEntry> | null> {
  const copies = await heldCopiesFolder(productId);
  if (!copies) return null;
  const root = folder.replace(/\/+$/, "");
  await remove(copies, { recursive: true }).catch(() => {});
  try {
    await mkdir(copies, { recursive: true });
  } catch {
    return null;
  }
  const saved: Record<string, HeldEntry> = {};
  for (const [label, state] of snapshot) {
    if (label.startsWith("/")) continue;
    const target = linkTextOf(state);
    if (!mayTouch(label) || (await foldersTo(root, label)) !== "plain") {
      saved[label] = { kind: "unknown" };
    } else if (target !== null) {
      // The link's own text, and the file it names kept from that file's own path.
      const named = linksToContent(state) ? await namedFileIn(root, label, target) : null;
      const digest = named !== null ? await keep(copies, `${root}/${named}`) : null;
      saved[label] = digest && named !== null ? { kind: "link", target, digest, named } : { kind: "link", target };
    } else if (state === unreadableState) {
      saved[label] = { kind: "unknown" };
    } else {
      const digest = await keep(copies, `${root}/${label}`);
      saved[label] = digest ? { kind: "file", digest } : { kind: "unknown" };
    }
  }
  return saved;
}

// The record of what the held files were, and nothing of the others.
export function savedFor(saved: Record<string, HeldEntry>, files: readonly string[]): Record<string, HeldEntry> {
  return Object.fromEntries(files.filter((file) => Object.hasOwn(saved, file)).map((file) => [file, saved[file]]));
}

export async function forgetHeldCopies(productId: string): Promise<void> {
  const copies = await heldCopiesFolder(productId);
  if (copies) await remove(copies, { recursive: true }).catch(() => {});
}

// Whether the snapshot would have seen a file at this path, so that its absence there before
// the heal means the heal added it: inside the product folder and in no folder the snapshot
// leaves out (git's own folder aside, whose configuration and hooks it reads).
function seenBySnapshot(label: string): boolean {
  if (label.startsWith("/")) return false;
  const parts = label.split("/");
  return parts.slice(0, -1).every((part, i) => (i === 0 && part === ".git") || !isIgnoredDir(part));
}

async function kindAt(path: string): Promise<"none" | "link" | "folder" | "file"> {
  try {
    const info = await lstat(path);
    return info.isSymlink ? "link" : info.isDirectory ? "folder" : "file";
  } catch {
    return "none";
  }
}

// The kept copy at its own path below the product folder, through no link: the folders on the
// way must be real ones (a missing one is made, each beneath the last, none followed), and a link
// the heal put at the file's own name goes first, so the copy is not written through it.
async function putBack(copies: string, digest: string, root: string, label: string): Promise<boolean> {
  if (!mayTouch(label) || (await foldersTo(root, label)) === "blocked") return false;
  const copy = `${copies}/${digest}`;
  if ((await digestOf(copy)) !== digest) return false;
  const path = `${root}/${label}`;
  if ((await kindAt(path)) === "link" && !(await removeAdded(root, label))) return false;
  try {
    await mkdir(path.slice(0, path.lastIndexOf("/")), { recursive: true });
    await copyFile(copy, path);
    return true;
  } catch {
    return false;
  }
}

async function removeAdded(root: string, label: string): Promise<boolean> {
  if (!mayTouch(label)) return false;
  const folders = await foldersTo(root, label);
  if (folders === "missing") return true;
  if (folders === "blocked") return false;
  const path = `${root}/${label}`;
  const kind = await kindAt(path);
  // A real folder is never where a held file was: it is left as it is, and stays held.
  if (kind === "folder") return false;
  if (kind === "none") return true;
  return remove(path).then(
    () => true,
    () => false,
  );
}

async function undoOne(copies: string, root: string, label: string, entry: HeldEntry | undefined): Promise<boolean> {
  const path = `${root}/${label}`;
  if (entry === undefined) return removeAdded(root, label);
  if (entry.kind === "unknown" || !mayTouch(label) || (await foldersTo(root, label)) === "blocked") return false;
  if (entry.kind === "link") {
    // The same link as before names the same file, which goes back at its own path; an older
    // record, which kept what the link led to wherever that lay, puts nothing back.
    const now = (await kindAt(path)) === "link" ? await readLink(path).catch(() => null) : null;
    if (now !== entry.target || entry.digest === undefined || entry.named === undefined) return false;
    if ((await namedFileIn(root, label, entry.target)) !== entry.named) return false;
    return putBack(copies, entry.digest, root, entry.named);
  }
  return putBack(copies, entry.digest, root, label);
}

// One side of a held file's change as the founder opens it: absent (the file was not there, or
// is gone now), unknown (nothing was kept of it, or it cannot be read from here), or its bytes;
// a link's own text beside them.
export type HeldSide =
  | { state: "absent" }
  | { state: "unknown" }
  | { state: "bytes"; bytes: Uint8Array; link?: string | null }
  | { state: "large"; size: number; link?: string | null }
  | { state: "link"; link: string | null };

// Larger than this, a side is not read: it could not be shown anyway.
const maxReadBytes = 1024 * 1024;

// Read as the hold reads: through no link, nothing under a covered name.
async function sideAt(root: string, label: string): Promise<HeldSide> {
  if (!mayTouch(label)) return { state: "unknown" };
  const folders = await foldersTo(root, label);
  if (folders !== "plain") return { state: folders === "missing" ? "absent" : "unknown" };
  const path = `${root}/${label}`;
  try {
    const info = await lstat(path);
    if (info.isSymlink) {
      const target = await readLink(path).catch(() => null);
      const named = target !== null ? await namedFileIn(root, label, target) : null;
      const through = named !== null ? await readFile(`${root}/${named}`).catch(() => null) : null;
      if (!through) return { state: "link", link: target };
      return through.length <= maxReadBytes ? { state: "bytes", bytes: through, link: target } : { state: "large", size: through.length, link: target };
    }
    if (info.size > maxReadBytes) return { state: "large", size: info.size };
    return { state: "bytes", bytes: await readFile(path) };
  } catch {
    return (await kindAt(path)) === "none" ? { state: "absent" } : { state: "unknown" };
  }
}

// What a held file was before the heal (from its copy, checked against its digest) and what it
// is now in the product folder.
export async function readHeldSides(productId: string, folder: string, hold: RunnableHold, label: string): Promise<{ before: HeldSide; after: HeldSide }> {
  const root = folder.replace(/\/+$/, "");
  const after: HeldSide = await sideAt(root, label);
  const copies = await heldCopiesFolder(productId);
  const entry = hold.saved && Object.hasOwn(hold.saved, label) ? hold.saved[label] : undefined;
  let before: HeldSide = { state: "unknown" };
  if (!mayTouch(label)) before = { state: "unknown" };
  else if (hold.saved && entry === undefined && seenBySnapshot(label)) before = { state: "absent" };
  else if (entry && entry.kind !== "unknown" && copies) {
    const link = entry.kind === "link" ? entry.target : undefined;
    // An older record's copy of what a link led to may come from anywhere it led: not shown.
    const shown = entry.kind === "file" || (entry.named !== undefined && mayTouch(entry.named));
    const kept = entry.digest && shown ? await readFile(`${copies}/${entry.digest}`).catch(() => null) : null;
    const matches = kept !== null && (await sha256(kept)) === entry.digest;
    if (matches) before = { state: "bytes", bytes: kept, ...(link !== undefined ? { link } : {}) };
    else if (link !== undefined) before = { state: "link", link };
  }
  return { before, after };
}

// Puts the held files back as they were; answers the files it could not put back.
export async function undoHeldFiles(productId: string, folder: string, hold: RunnableHold): Promise<string[]> {
  const copies = await heldCopiesFolder(productId);
  if (!copies || !hold.saved) return hold.files;
  const root = folder.replace(/\/+$/, "");
  const left: string[] = [];
  const installed = new Set<string>();
  // In path order, so that a link the heal added goes before the files seen through it.
  for (const label of [...hold.files].sort()) {
    const parts = label.split("/");
    const dependencies = parts.indexOf("node_modules");
    if (!label.startsWith("/") && dependencies >= 0) {
      installed.add(parts.slice(0, dependencies + 1).join("/"));
      continue;
    }
    const known = seenBySnapshot(label);
    const entry = Object.hasOwn(hold.saved, label) ? hold.saved[label] : undefined;
    if (!known || !(await undoOne(copies, root, label, entry))) left.push(label);
  }
  for (const dependencies of installed) {
    const path = `${root}/${dependencies}`;
    const folders = mayTouch(dependencies) ? await foldersTo(root, dependencies) : "blocked";
    const kind = folders === "plain" ? await kindAt(path) : "none";
    const removed =
      folders === "missing" || (folders === "plain" && (kind === "none" || (await remove(path, { recursive: kind === "folder" }).then(() => true, () => false))));
    if (!removed) left.push(...hold.files.filter((file) => file === dependencies || file.startsWith(`${dependencies}/`)));
  }
  return left.sort();
}

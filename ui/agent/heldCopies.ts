// What an unattended heal's guard keeps of a product's runnable files before its agent writes,
// so that the founder can undo the heal's change instead of running it. The copies lie in the
// application's own folder beside the products (`.nirab-held/<product id>/` in the projects
// folder), outside every product folder, each named by the SHA-256 of its bytes; the hold's
// record keeps the digest of each, so a copy that changed since (anything may write there) no
// longer matches and is never put back.
//
// Undo puts back what it can: a file the heal changed or removed from its copy, a link the heal
// re-pointed, removed or replaced as the link it was (its own text, made again natively at its
// own name), a file or link the heal added is removed, installed dependencies the heal wrote into
// are removed whole (the next preview installs them again). What it cannot put back stays held,
// with why: a file outside the product folder or in a folder the snapshot does not read (it does
// not know what was there), one reached through a folder link, under a covered name, where a
// folder now stands, or whose copy no longer matches.
//
// Like the rest of the application's file work in a product folder, the hold follows no link at
// any step: a file is kept and put back at its own path only where every folder on the way is a
// real folder (the native side opens it beneath the product with no link at any component, so a
// folder swapped for a link meanwhile makes it fail), and a link counts as its own text, with the
// file its text names kept and put back at that file's own path (`namedFileIn`). Whatever is
// reached through a folder link is held as unknown and never read or written, and nothing under a
// covered name (the signing files, the data exports) is read, shown or put back.

import type { HeldEntry, RunnableHold, UndoBlock } from "../projects/projectsStore";
import { invoke } from "../shell/bridge";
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

// What a step of Undo did: done, or why it did nothing.
type Undone = UndoBlock | null;

const wayBlock = (folders: "plain" | "missing" | "blocked"): Undone => (folders === "blocked" ? "throughLink" : null);

// Whether the hold may act on a path below the product folder, and if not why.
function touchBlock(label: string): Undone {
  if (label.startsWith("/") || label.split("/").includes("..")) return "outside";
  return isCoveredPath(label) ? "covered" : null;
}

// The missing folders on the way to a path below the product folder, each made beneath the last
// and none followed (the shell's own making in a product folder).
async function makeFoldersTo(root: string, label: string): Promise<boolean> {
  const slash = label.lastIndexOf("/");
  if (slash < 0) return true;
  return mkdir(`${root}/${label.slice(0, slash)}`, { recursive: true }).then(
    () => true,
    () => false,
  );
}

// The kept copy at its own path below the product folder, through no link: the folders on the
// way must be real ones (a missing one is made, each beneath the last, none followed), and a link
// the heal put at the file's own name goes first, so the copy is not written through it.
async function putBack(copies: string, digest: string, root: string, label: string): Promise<Undone> {
  const blocked = touchBlock(label) ?? wayBlock(await foldersTo(root, label));
  if (blocked) return blocked;
  const copy = `${copies}/${digest}`;
  if ((await digestOf(copy)) !== digest) return "changed";
  const path = `${root}/${label}`;
  const kind = await kindAt(path);
  if (kind === "folder") return "folder";
  if (kind === "link") {
    const removed = await removeAdded(root, label);
    if (removed) return removed;
  }
  if (!(await makeFoldersTo(root, label))) return "throughLink";
  return copyFile(copy, path).then(
    () => null,
    () => "changed",
  );
}

async function removeAdded(root: string, label: string): Promise<Undone> {
  const blocked = touchBlock(label);
  if (blocked) return blocked;
  const folders = await foldersTo(root, label);
  if (folders === "missing") return null;
  if (folders === "blocked") return "throughLink";
  const path = `${root}/${label}`;
  const kind = await kindAt(path);
  // A real folder is never where a held file was: it is left as it is, and stays held.
  if (kind === "folder") return "folder";
  if (kind === "none") return null;
  return remove(path).then(
    () => null,
    () => "changed",
  );
}

// Whether the way a link's text names, read from the link's own folder, passes a link inside the
// product folder before it ends or leaves the folder: what the link leads to there may have been
// re-pointed with it, so making the link again would not make it lead where it led.
async function linkOnTheWay(root: string, label: string, text: string): Promise<boolean> {
  const stack = label.split("/").slice(0, -1);
  let rest = text;
  if (text.startsWith("/")) {
    if (!text.startsWith(`${root}/`)) return false;
    rest = text.slice(root.length + 1);
    stack.length = 0;
  }
  const names = rest.split("/").filter((part) => part !== "" && part !== ".");
  for (const name of names.slice(0, -1)) {
    if (name === "..") {
      if (stack.length === 0) return false;
      stack.pop();
      continue;
    }
    stack.push(name);
    let info;
    try {
      info = await lstat(`${root}/${stack.join("/")}`);
    } catch {
      return false;
    }
    if (info.isSymlink) return true;
    if (!info.isDirectory) return false;
  }
  return false;
}

// The native side makes the link at its own name beneath the product, through no link on the way,
// never over a folder or a covered name, and answers "link-refused:<why>" where it will not.
const nativeBlocks: Record<string, UndoBlock> = { outside: "outside", covered: "covered", link: "throughLink", folder: "folder" };

async function makeLink(root: string, label: string, target: string): Promise<Undone> {
  if (!(await makeFoldersTo(root, label))) return "throughLink";
  try {
    await invoke<null>("link_in_product", { projectDir: root, path: label, target });
    return null;
  } catch (failure) {
    const text = failure instanceof Error ? failure.message : String(failure);
    return text.startsWith("link-refused:") ? (nativeBlocks[text.slice("link-refused:".length)] ?? "changed") : "changed";
  }
}

// A link goes back as the link it was (its kept text) and the file it named, where that was kept,
// at that file's own path. Everything that can be checked is checked before anything is written,
// so a link that cannot go back whole puts nothing anywhere.
async function undoLink(copies: string, root: string, label: string, entry: Extract<HeldEntry, { kind: "link" }>): Promise<Undone> {
  const path = `${root}/${label}`;
  const kind = await kindAt(path);
  const now = kind === "link" ? await readLink(path).catch(() => null) : null;
  if (entry.target === "") return "changed";
  if (kind === "folder") return "folder";
  if (entry.digest === undefined || entry.named === undefined) {
    // An older record kept what the link led to wherever that lay: nothing of it goes back.
    if (entry.digest !== undefined) return "changed";
    // Nothing was kept of what the link led to: the link alone goes back, and only where nothing on
    // its way could have been re-pointed with it.
    if (await linkOnTheWay(root, label, entry.target)) return "throughLink";
    if (now === entry.target) return "changed";
    return makeLink(root, label, entry.target);
  }
  const named = touchBlock(entry.named) ?? wayBlock(await foldersTo(root, entry.named));
  if (named) return named;
  if ((await namedFileIn(root, label, entry.target)) !== entry.named) return "throughLink";
  if ((await digestOf(`${copies}/${entry.digest}`)) !== entry.digest) return "changed";
  if ((await kindAt(`${root}/${entry.named}`)) === "folder") return "folder";
  if (now !== entry.target) {
    const made = await makeLink(root, label, entry.target);
    if (made) return made;
  }
  return putBack(copies, entry.digest, root, entry.named);
}

async function undoOne(copies: string, root: string, label: string, entry: HeldEntry | undefined): Promise<Undone> {
  if (entry === undefined) return removeAdded(root, label);
  const blocked = touchBlock(label) ?? wayBlock(await foldersTo(root, label));
  if (blocked) return blocked;
  if (entry.kind === "unknown") return "changed";
  if (entry.kind === "link") return undoLink(copies, root, label, entry);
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
  return Object.keys(await putHeldFilesBack(productId, folder, hold)).sort();
}

// Puts the held files back as they were; answers each file it could not put back with why.
export async function putHeldFilesBack(productId: string, folder: string, hold: RunnableHold): Promise<Record<string, UndoBlock>> {
  const copies = await heldCopiesFolder(productId);
  if (!copies || !hold.saved) return Object.fromEntries(hold.files.map((file) => [file, "changed" as const]));
  const root = folder.replace(/\/+$/, "");
  const left: Record<string, UndoBlock> = {};
  const installed = new Set<string>();
  // In path order, so that a link the heal added goes before the files seen through it.
  for (const label of [...hold.files].sort()) {
    const parts = label.split("/");
    const dependencies = parts.indexOf("node_modules");
    if (!label.startsWith("/") && dependencies >= 0) {
      installed.add(parts.slice(0, dependencies + 1).join("/"));
      continue;
    }
    const entry = Object.hasOwn(hold.saved, label) ? hold.saved[label] : undefined;
    const blocked = seenBySnapshot(label) ? await undoOne(copies, root, label, entry) : "outside";
    if (blocked) left[label] = blocked;
  }
  for (const dependencies of installed) {
    const path = `${root}/${dependencies}`;
    const folders = mayTouch(dependencies) ? await foldersTo(root, dependencies) : "blocked";
    const kind = folders === "plain" ? await kindAt(path) : "none";
    const removed =
      folders === "missing" || (folders === "plain" && (kind === "none" || (await remove(path, { recursive: kind === "folder" }).then(() => true, () => false))));
    if (removed) continue;
    const why: UndoBlock = !mayTouch(dependencies) ? (touchBlock(dependencies) ?? "outside") : folders === "blocked" ? "throughLink" : "changed";
    for (const file of hold.files) if (file === dependencies || file.startsWith(`${dependencies}/`)) left[file] = why;
  }
  return left;
}

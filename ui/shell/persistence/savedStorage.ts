// Every persisted store writes through here. Local storage refuses a write when it is full (a
// quota error) or unavailable, and zustand's own storage would throw that error into whichever
// action changed the state: a new product would stay in memory only and be gone at the next start
// without a word. Here a refused write keeps its text in memory, marks its key unsaved (the root
// view tells the founder), and is written again with the next write of any store or when the
// founder asks for a retry. Reads see the unsaved text first: it is newer than what is on disk.
//
// A storage folder that cannot be written (a read-only home, a full disk) refuses nothing: the
// web view takes each write and drops it a moment later, and when the folder could not be written
// as the application started it may have shown the page nothing of what is stored there. So the
// page asks the shell whether the folder can be written: at the start, on every focus of the
// window and on a retry. While it cannot, every write is held here as unsaved. When that was
// already so at the start, the stores may have begun without what is stored, and their state must
// never replace it: the writes stay in memory only for the whole run, even once the folder can be
// written again, and the founder is told to reopen the application. When it went wrong later,
// what the stores last wrote is held too (the web view may have dropped it) and everything is
// written again once the folder can be written.

import { create } from "zustand";
import type { PersistStorage, StorageValue } from "zustand/middleware";

import { getWebStorageState, type WebStorageState } from "../services";

export interface SaveHealth {
  // Keys whose latest text is held in memory only.
  unsaved: string[];
  // Why the storage folder cannot be written (the folder and the system's error), while it cannot.
  unwritable: string | null;
  // The folder could not be written when the application started: what is stored may not have
  // been loaded, so nothing is written for the rest of the run.
  startedUnwritable: boolean;
}

export const useSaveHealthStore = create<SaveHealth>(() => ({ unsaved: [], unwritable: null, startedUnwritable: false }));

// Keys of which something could not be read and was set aside (see `setAsideUnreadable`), until
// the founder has been told.
export const useSetAsideStore = create<{ keys: string[] }>(() => ({ keys: [] }));

export type StorageBackend = Pick<Storage, "getItem" | "setItem" | "removeItem">;
type Backend = StorageBackend;

// A held removal has no text.
interface Held {
  text: string | null;
  backend: () => Backend;
}

const waiting = new Map<string, Held>();
// What each key was last given, for the moment the folder turns out to have stopped taking it.
const lastWritten = new Map<string, Held>();
let checked = false;

function publish(): void {
  const unsaved = [...waiting.keys()].sort();
  const before = useSaveHealthStore.getState().unsaved;
  if (unsaved.length !== before.length || unsaved.some((key, i) => key !== before[i])) useSaveHealthStore.setState({ unsaved });
}

// True only when the text is known to have reached the disk.
function tryWrite(backend: () => Backend, key: string, text: string | null): boolean {
  const health = useSaveHealthStore.getState();
  if (health.startedUnwritable) return false;
  try {
    if (text === null) backend().removeItem(key);
    else backend().setItem(key, text);
  } catch (failure) {
    console.warn(`[nirab] could not save ${key}:`, failure);
    return false;
  }
  return health.unwritable === null;
}

function flushWaiting(): void {
  for (const [key, entry] of [...waiting]) if (tryWrite(entry.backend, key, entry.text)) waiting.delete(key);
}

const localBackend = () => window.localStorage;

// Writes the text; false when it is only held in memory for now.
export function writeStored(key: string, text: string, backend: () => Backend = localBackend): boolean {
  waiting.delete(key);
  flushWaiting();
  lastWritten.set(key, { text, backend });
  const written = tryWrite(backend, key, text);
  if (!written) waiting.set(key, { text, backend });
  publish();
  return written;
}

export function removeStored(key: string, backend: () => Backend = localBackend): void {
  waiting.delete(key);
  lastWritten.set(key, { text: null, backend });
  const health = useSaveHealthStore.getState();
  // What was stored before the start is out of reach, and stays as it is.
  if (health.startedUnwritable) waiting.set(key, { text: null, backend });
  else {
    try {
      backend().removeItem(key);
    } catch {
      // Nothing stored can be removed from an unavailable storage.
    }
    if (health.unwritable !== null) waiting.set(key, { text: null, backend });
  }
  publish();
}

export function readStored(key: string, backend: () => Backend = localBackend): string | null {
  const held = waiting.get(key);
  if (held) return held.text;
  try {
    return backend().getItem(key);
  } catch {
    return null;
  }
}

// Writes everything held in memory again; true when nothing is left unsaved.
export function retryUnsaved(): boolean {
  flushWaiting();
  publish();
  return waiting.size === 0;
}

// Asks the shell whether the storage folder can be written, and acts on the answer (see the top of
// this file). A shell that cannot tell leaves everything as it was.
export async function checkStorageFolder(check: () => Promise<WebStorageState> = getWebStorageState): Promise<void> {
  let state: WebStorageState;
  try {
    state = await check();
  } catch (failure) {
    console.warn("[nirab] could not ask whether the storage folder can be written:", failure);
    return;
  }
  const first = !checked;
  checked = true;
  const health = useSaveHealthStore.getState();
  if (state.persisted) {
    if (health.unwritable !== null) useSaveHealthStore.setState({ unwritable: null });
    flushWaiting();
  } else {
    const reason = state.reason ?? "";
    if (health.unwritable !== reason) console.warn(`[nirab] the storage folder cannot be written: ${reason}`);
    if (first) useSaveHealthStore.setState({ unwritable: reason, startedUnwritable: true });
    else {
      if (!health.startedUnwritable) for (const [key, entry] of lastWritten) if (!waiting.has(key)) waiting.set(key, entry);
      useSaveHealthStore.setState({ unwritable: reason });
    }
  }
  publish();
}

// Back to the state before the first check (the tests' clean slate).
export function forgetStorageChecks(): void {
  checked = false;
  waiting.clear();
  lastWritten.clear();
  useSaveHealthStore.setState({ unsaved: [], unwritable: null, startedUnwritable: false });
  useSetAsideStore.setState({ keys: [] });
}

// What could not be read of a stored entry is never lost to the next write of its store: each
// unreadable text is kept beside the entry under `<key>.unreadable` (a JSON list of texts, what
// was kept before staying first), and the founder is told once.
export function unreadableKey(key: string): string {
  return `${key}.unreadable`;
}

export function setAsideUnreadable(key: string, texts: readonly string[], backend: () => Backend = localBackend): void {
  if (texts.length === 0) return;
  const aside = unreadableKey(key);
  let kept: string[] = [];
  const before = readStored(aside, backend);
  if (before !== null) {
    try {
      const parsed: unknown = JSON.parse(before);
      kept = Array.isArray(parsed) ? parsed.map((item) => (typeof item === "string" ? item : JSON.stringify(item))) : [before];
    } catch {
      kept = [before];
    }
  }
  const added = texts.filter((text) => !kept.includes(text));
  if (added.length > 0) writeStored(aside, JSON.stringify([...kept, ...added]), backend);
  console.warn(`[nirab] part of ${key} could not be read; it is kept under ${aside}`);
  const { keys } = useSetAsideStore.getState();
  if (!keys.includes(key)) useSetAsideStore.setState({ keys: [...keys, key] });
}

// The founder has read the notice of what was set aside.
export function dismissSetAside(): void {
  useSetAsideStore.setState({ keys: [] });
}

export interface ReadOptions {
  // Set the text aside (`setAsideUnreadable`) when it is not JSON, before the store writes over it.
  keepUnreadable?: boolean;
}

// Parsed JSON, or null for a missing or unreadable entry (a damaged entry loads as "nothing
// stored", never as an error thrown into the store's creation).
export function readStoredJson(key: string, backend: () => Backend = localBackend, options: ReadOptions = {}): unknown {
  const text = readStored(key, backend);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    console.warn(`[nirab] ${key} is not readable JSON; it loads as empty`);
    if (options.keepUnreadable) setAsideUnreadable(key, [text], backend);
    return null;
  }
}

// The storage for zustand's persist middleware. What it hands over is only known to be JSON: the
// stores' `merge` keeps the fields that have their expected shape.
export function savedJsonStorage<S>(backend: () => Backend = localBackend, options: ReadOptions = {}): PersistStorage<S> {
  return {
    getItem: (key) => {
      const stored = readStoredJson(key, backend, options);
      if (stored !== null && options.keepUnreadable && (typeof stored !== "object" || Array.isArray(stored))) {
        setAsideUnreadable(key, [JSON.stringify(stored)], backend);
      }
      if (!stored || typeof stored !== "object" || Array.isArray(stored)) return null;
      const { state, version } = stored as { state?: unknown; version?: unknown };
      return { state: state as S, version: typeof version === "number" ? version : undefined } as StorageValue<S>;
    },
    setItem: (key, value) => {
      writeStored(key, JSON.stringify(value), backend);
    },
    removeItem: (key) => removeStored(key, backend),
  };
}

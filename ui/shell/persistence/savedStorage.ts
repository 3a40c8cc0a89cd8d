// Every persisted store writes through here. Local storage refuses a write when it is full (a
// quota error) or unavailable, and zustand's own storage would throw that error into whichever
// action changed the state: a new product would stay in memory only and be gone at the next start
// without a word. Here a refused write keeps its text in memory, marks its key unsaved (the root
// view tells the founder), and is written again with the next write of any store or when the
// founder asks for a retry. Reads see the unsaved text first: it is newer than what is on disk.

import { create } from "zustand";
import type { PersistStorage, StorageValue } from "zustand/middleware";

export interface SaveHealth {
  // Keys whose latest text is held in memory only.
  unsaved: string[];
}

export const useSaveHealthStore = create<SaveHealth>(() => ({ unsaved: [] }));

export type StorageBackend = Pick<Storage, "getItem" | "setItem" | "removeItem">;
type Backend = StorageBackend;

const waiting = new Map<string, { text: string; backend: () => Backend }>();

function publish(): void {
  const unsaved = [...waiting.keys()].sort();
  const before = useSaveHealthStore.getState().unsaved;
  if (unsaved.length !== before.length || unsaved.some((key, i) => key !== before[i])) useSaveHealthStore.setState({ unsaved });
}

function tryWrite(backend: () => Backend, key: string, text: string): boolean {
  try {
    backend().setItem(key, text);
    return true;
  } catch (failure) {
    console.warn(`[nirab] could not save ${key}:`, failure);
    return false;
  }
}

function flushWaiting(): void {
  for (const [key, entry] of [...waiting]) if (tryWrite(entry.backend, key, entry.text)) waiting.delete(key);
}

const localBackend = () => window.localStorage;

// Writes the text; false when it is only held in memory for now.
export function writeStored(key: string, text: string, backend: () => Backend = localBackend): boolean {
  waiting.delete(key);
  flushWaiting();
  const written = tryWrite(backend, key, text);
  if (!written) waiting.set(key, { text, backend });
  publish();
  return written;
}

export function removeStored(key: string, backend: () => Backend = localBackend): void {
  waiting.delete(key);
  try {
    backend().removeItem(key);
  } catch {
    // Nothing stored can be removed from an unavailable storage.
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

// Parsed JSON, or null for a missing or unreadable entry (a damaged entry loads as "nothing
// stored", never as an error thrown into the store's creation).
export function readStoredJson(key: string, backend: () => Backend = localBackend): unknown {
  const text = readStored(key, backend);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    console.warn(`[nirab] ${key} is not readable JSON; it loads as empty`);
    return null;
  }
}

// The storage for zustand's persist middleware. What it hands over is only known to be JSON: the
// stores' `merge` keeps the fields that have their expected shape.
export function savedJsonStorage<S>(backend: () => Backend = localBackend): PersistStorage<S> {
  return {
    getItem: (key) => {
      const stored = readStoredJson(key, backend);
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

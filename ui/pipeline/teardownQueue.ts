// Backends the service still has to delete. A product's backend costs the founder a slot (and the
// service money) until it is deleted, so a deletion that could not be made now is remembered
// across restarts and tried again at start and whenever the founder signs in.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { useAuthStore } from "../account/authStore";
import { isCount, isPlainObject, stringList } from "../shell/persistence/fields";
import { savedJsonStorage } from "../shell/persistence/savedStorage";
import { deleteBackend } from "./backendService";

export const teardownQueueKey = "nirab.teardownQueue";
export const teardownQueueVersion = 2;
export const teardownMaxAttempts = 8;

export interface TeardownQueueState {
  pending: string[];
  attempts: Record<string, number>;
}

export interface TeardownQueueActions {
  queue(clientId: string): void;
  dequeue(clientId: string): void;
  recordAttempt(clientId: string): number;
}

export type TeardownQueueStore = TeardownQueueState & TeardownQueueActions;

function attemptCounts(value: unknown): Record<string, number> {
  if (!isPlainObject(value)) return {};
  const counts: Record<string, number> = {};
  for (const [id, count] of Object.entries(value)) if (isCount(count) && count > 0) counts[id] = count;
  return counts;
}

// Any stored shape, of this version or an older one, keeps what is valid of the two fields.
export function migrateTeardownQueue(persisted: unknown): TeardownQueueState {
  const state = isPlainObject(persisted) ? persisted : {};
  return { pending: stringList(state.pending, { nonEmpty: true }), attempts: attemptCounts(state.attempts) };
}

export const useTeardownQueueStore = create<TeardownQueueStore>()(
  persist(
    (set, get) => ({
      pending: [],
      attempts: {},
      queue: (clientId) => {
        if (!get().pending.includes(clientId)) set({ pending: [...get().pending, clientId] });
      },
      dequeue: (clientId) => {
        const { [clientId]: _dropped, ...attempts } = get().attempts;
        set({ pending: get().pending.filter((id) => id !== clientId), attempts });
      },
      recordAttempt: (clientId) => {
        const count = (get().attempts[clientId] ?? 0) + 1;
        set({ attempts: { ...get().attempts, [clientId]: count } });
        return count;
      },
    }),
    {
      name: teardownQueueKey,
      version: teardownQueueVersion,
      storage: savedJsonStorage<TeardownQueueState>(),
      partialize: (state) => ({ pending: state.pending, attempts: state.attempts }),
      migrate: (persisted) => migrateTeardownQueue(persisted) as TeardownQueueStore,
      merge: (persisted, current) => ({ ...current, ...migrateTeardownQueue(persisted) }),
    },
  ),
);

export function queueTeardown(clientId: string): void {
  if (clientId) useTeardownQueueStore.getState().queue(clientId);
}

// What one deletion failure means for the queued id.
export type TeardownFailure = "keep" | "drop" | "retry";

export function teardownFailureAction(message: string): TeardownFailure {
  if (message === "signin-required") return "keep";
  const status = /^backend-delete-failed-(\d{3})$/.exec(message);
  if (status) {
    const code = Number(status[1]);
    // A timeout or a rate limit says nothing about the request itself; they are tried again like
    // a server error. Any other refusal will never be accepted.
    if (code >= 400 && code <= 499 && code !== 408 && code !== 429) return "drop";
  }
  return "retry";
}

export interface DrainDeps {
  hasToken(): boolean;
  deleteBackend(clientId: string): Promise<void>;
  log(...parts: unknown[]): void;
}

const defaultDrainDeps: DrainDeps = {
  hasToken: () => {
    const token = useAuthStore.getState().nirabToken;
    return typeof token === "string" && token !== "";
  },
  deleteBackend,
  log: (...parts) => console.warn(...parts),
};

let drainInFlight = false;

export function isDrainInFlight(): boolean {
  return drainInFlight;
}

// One drain at a time; a trigger during a drain returns at once and its ids wait for the next.
export async function drainTeardownQueue(deps: DrainDeps = defaultDrainDeps): Promise<void> {
  if (!deps.hasToken() || drainInFlight) return;
  drainInFlight = true;
  try {
    const store = useTeardownQueueStore.getState();
    for (const id of [...store.pending]) {
      try {
        await deps.deleteBackend(id);
        store.dequeue(id);
      } catch (failure) {
        const message = failure instanceof Error ? failure.message : String(failure);
        const action = teardownFailureAction(message);
        if (action === "drop") store.dequeue(id);
        else if (action === "retry" && store.recordAttempt(id) >= teardownMaxAttempts) {
          deps.log("teardown drain:", id, teardownMaxAttempts, "denemede yakınsamadı, vazgeçildi");
          store.dequeue(id);
        }
      }
    }
  } finally {
    drainInFlight = false;
  }
}

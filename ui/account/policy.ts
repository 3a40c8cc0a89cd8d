// Which version of the usage-policy summary the founder accepted. A release that changes the
// summary changes `policyVersion`, and every founder is asked again.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { isPlainObject } from "../shell/persistence/fields";
import { savedJsonStorage } from "../shell/persistence/savedStorage";

export const policyVersion = "2026-06-04";
export const policyStorageKey = "nirab.aup";

export interface PolicyStore {
  acceptedVersion: string | null;
  accept(): void;
}

export const usePolicyStore = create<PolicyStore>()(
  persist(
    (set) => ({
      acceptedVersion: null,
      accept: () => set({ acceptedVersion: policyVersion }),
    }),
    {
      name: policyStorageKey,
      version: 1,
      storage: savedJsonStorage<Pick<PolicyStore, "acceptedVersion">>(),
      partialize: (state) => ({ acceptedVersion: state.acceptedVersion }),
      migrate: (stored) => stored as PolicyStore,
      merge: (stored, current) => {
        const accepted = isPlainObject(stored) ? stored.acceptedVersion : null;
        return { ...current, acceptedVersion: typeof accepted === "string" ? accepted : null };
      },
    },
  ),
);

export function isPolicyAccepted(acceptedVersion: string | null): boolean {
  return acceptedVersion === policyVersion;
}

export function usePolicyAccepted(): boolean {
  return usePolicyStore((state) => isPolicyAccepted(state.acceptedVersion));
}

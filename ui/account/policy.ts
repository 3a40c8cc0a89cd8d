// Which version of the usage-policy summary the founder accepted. A release that changes the
// summary changes `policyVersion`, and every founder is asked again.

import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";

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
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ acceptedVersion: state.acceptedVersion }),
    },
  ),
);

export function isPolicyAccepted(acceptedVersion: string | null): boolean {
  return acceptedVersion === policyVersion;
}

export function usePolicyAccepted(): boolean {
  return usePolicyStore((state) => isPolicyAccepted(state.acceptedVersion));
}

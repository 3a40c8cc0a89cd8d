// Which shell panels are open. In memory only: every page load starts with all of them closed.

import { create } from "zustand";

export interface UiState {
  accountOpen: boolean;
  discoverOpen: boolean;
  supportOpen: boolean;
  // The message the founder was looking at when support was opened, if any.
  supportSeen: string | null;
  // The section of the support page to open ("#connection" ...), or empty.
  supportAnchor: string;
  setAccountOpen(flag: boolean): void;
  setDiscoverOpen(flag: boolean): void;
  openSupport(seen?: string | null, anchor?: string): void;
  closeSupport(): void;
}

export const useUiStore = create<UiState>()((set) => ({
  accountOpen: false,
  discoverOpen: false,
  supportOpen: false,
  supportSeen: null,
  supportAnchor: "",
  setAccountOpen: (flag) => set({ accountOpen: flag }),
  setDiscoverOpen: (flag) => set({ discoverOpen: flag }),
  openSupport: (seen = null, anchor = "") => set({ supportOpen: true, supportSeen: seen, supportAnchor: anchor }),
  closeSupport: () => set({ supportOpen: false, supportSeen: null, supportAnchor: "" }),
}));

// The workspace screen's own state: what the founder opened, typed or was told on this screen.
// It lives as long as the mounted screen (one store per mount, handed down by context) and is
// never persisted.

import { createContext, useContext } from "react";
import { createStore, useStore, type StoreApi } from "zustand";

import type { ConnectionTestState } from "./connectionTest";
import type { ProductTab } from "./decisions";
import type { ModalPanelName } from "./slots";
import type { WebEditNotice } from "./webEdit";

export interface ScreenState {
  assistantOpen: boolean;
  // Shown once opening the product folder failed; stays shown.
  productFilesPathShown: boolean;
  selectedTab: ProductTab;
  capabilitiesOpen: boolean;
  referencesOpen: boolean;
  customDomainOpen: boolean;
  // The modal panel opened by a control of the tabs, if any.
  openPanel: ModalPanelName | null;
  // The Google Play upload guide of the Grow tab's phone-app section.
  uploadGuideOpen: boolean;
  slugText: string;
  slugSuggestedFor: string | null;
  notice: WebEditNotice | null;
  pendingOpen: boolean;
  connection: ConnectionTestState;
  // The installed agent's version as found when the screen mounted.
  agentVersion: string | null;
  updateDismissed: boolean;
  set(patch: Partial<Omit<ScreenState, "set">>): void;
}

export type ScreenStore = StoreApi<ScreenState>;

export function createScreenStore(): ScreenStore {
  return createStore<ScreenState>()((set) => ({
    assistantOpen: false,
    productFilesPathShown: false,
    selectedTab: "product",
    capabilitiesOpen: false,
    referencesOpen: false,
    customDomainOpen: false,
    openPanel: null,
    uploadGuideOpen: false,
    slugText: "",
    slugSuggestedFor: null,
    notice: null,
    pendingOpen: false,
    connection: null,
    agentVersion: null,
    updateDismissed: false,
    set: (patch) => set(patch),
  }));
}

export const ScreenContext = createContext<ScreenStore | null>(null);

export function useScreenStore(): ScreenStore {
  const store = useContext(ScreenContext);
  if (!store) throw new Error("workspace view outside the workspace screen");
  return store;
}

export function useScreen<T>(selector: (state: ScreenState) => T): T {
  return useStore(useScreenStore(), selector);
}

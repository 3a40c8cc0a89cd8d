// The workspace screen's own state: what the founder opened, typed or was told on this screen.
// It lives as long as the mounted screen (one store per mount, handed down by context) and is
// never persisted.

import { createContext, useContext, useLayoutEffect, useState } from "react";
import { createStore, useStore, type StoreApi } from "zustand";

import type { ConnectionTestState } from "./connectionTest";
import type { ProductTab } from "./screenRules";
import type { PaymentsInitial } from "../operations/payments/payments";
import type { ChangeRefusal } from "./product/productTab";
import type { ModalPanelName } from "./slots/slots";
import type { WebEditNotice } from "./webEdit";
import type { DataExportState, SourceZipState } from "./yours/exportStates";
import type { RunningWork } from "./yours/runningWorks";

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
  // The Product tab's typed texts survive a switch of tab; they clear once their run started.
  changeText: string;
  changeRefusal: ChangeRefusal | null;
  reportText: string;
  reportOpen: boolean;
  reportRefusal: ChangeRefusal | null;
  specOpen: boolean;
  changelogOpen: boolean;
  adminOpening: boolean;
  adminError: string | null;
  // The price tier the payments panel opens with (chosen in the pricing viewer), if any.
  paymentsTier: PaymentsInitial | null;
  // The Google Play upload guide of the Grow tab's phone-app section.
  uploadGuideOpen: boolean;
  slugText: string;
  slugSuggestedFor: string | null;
  notice: WebEditNotice | null;
  pendingOpen: boolean;
  connection: ConnectionTestState;
  // How often the agent was looked for and not found since the founder came to install it: the
  // first look sent them there, each "Try again" that found nothing adds one (0 until then).
  agentLooks: number;
  // The installed agent's version as found when the screen mounted.
  agentVersion: string | null;
  updateDismissed: boolean;
  // The Yours tab's downloads (the data export's state and file are reset with the product).
  sourceZip: SourceZipState;
  // The zip's refusal that says which file and what to do (an error that names a file), else null.
  sourceZipRefusal: string | null;
  dataExport: DataExportState;
  exportedFile: string | null;
  // What the founder waits for when the data export was refused for a run in the product.
  dataExportWorks: RunningWork[];
  // Products whose network offer the founder closed while this screen lives.
  networkDismissed: readonly string[];
  // The Yours tab's investor zone (the founder package and the network's blocks), closed at first.
  investorZoneOpen: boolean;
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
    changeText: "",
    changeRefusal: null,
    reportText: "",
    reportOpen: false,
    reportRefusal: null,
    specOpen: false,
    changelogOpen: false,
    adminOpening: false,
    adminError: null,
    paymentsTier: null,
    uploadGuideOpen: false,
    slugText: "",
    slugSuggestedFor: null,
    notice: null,
    pendingOpen: false,
    connection: null,
    agentLooks: 0,
    agentVersion: null,
    updateDismissed: false,
    sourceZip: "idle",
    sourceZipRefusal: null,
    dataExport: "idle",
    exportedFile: null,
    dataExportWorks: [],
    networkDismissed: [],
    investorZoneOpen: false,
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

export type ScreenTextField = "changeText" | "reportText" | "slugText";

// A typed text of the screen, as the controlled field that shows it reads it. `useScreen`
// subscribes to the store only in the effects after a commit: a keystroke that lands between a
// commit React took its time over (a lazily loaded view) and those effects writes the store but
// re-renders nothing, so React puts the field back to its old value and the next keystroke edits
// that. Subscribed while the commit is still running, a store write always reaches the field.
export function useScreenText(field: ScreenTextField): string {
  const store = useScreenStore();
  const [text, setText] = useState(() => store.getState()[field]);
  useLayoutEffect(() => {
    setText(store.getState()[field]);
    return store.subscribe((state) => setText(state[field]));
  }, [store, field]);
  return text;
}

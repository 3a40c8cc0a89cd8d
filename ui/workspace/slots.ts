// What other panels hand the workspace screen: the help assistant, the brainstorm chat, the rest
// of the tab panels' content and the modal panels of product operations. A slot left null shows
// nothing (and no control opens it); nothing pretends to be the panel.

import type { ComponentType } from "react";

import type { ProductTab } from "./decisions";
import type { Lang } from "./text";

export interface AssistantContext {
  productName: string | null;
  published?: boolean;
  liveIsCurrent?: boolean;
  liveUrl: string | null;
  lastError: string | null;
  busy: boolean;
}

export interface AssistantPanelProps {
  projectDir: string;
  lang: Lang;
  context: AssistantContext;
  onClose(): void;
}

export interface BrainstormSlot {
  useOpen(): boolean;
  start(): void;
  Chat: ComponentType;
}

export interface TabContentProps {
  lang: Lang;
}

export interface CustomDomainPanelProps {
  clientId: string;
  liveUrl: string | null;
  onClose(): void;
}

export interface WorkspaceSlots {
  assistantPanel: ComponentType<AssistantPanelProps> | null;
  brainstorm: BrainstormSlot | null;
  // Content of a tab panel beyond what the workspace itself puts there.
  tabContent: Partial<Record<ProductTab, ComponentType<TabContentProps>>>;
  customDomainPanel: ComponentType<CustomDomainPanelProps> | null;
}

export const workspaceSlots: WorkspaceSlots = {
  // The help assistant.
  assistantPanel: null,

  // The brainstorm chat and its store.
  brainstorm: null,

  // The checkup and observability (Status), change box, report and features (Product), payments,
  // secrets, domain and phone app (Grow), source, data and the investor zone (Yours).
  tabContent: {},

  // The custom-domain panel.
  customDomainPanel: null,
};

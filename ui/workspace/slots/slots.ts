// What other panels hand the workspace screen: the help assistant, the brainstorm chat, the rest
// of the tab panels' content and the modal panels of product operations. A slot left null shows
// nothing (and no control opens it); nothing pretends to be the panel. The application fills the
// record from `table.ts` before the first render; unit tests fill only the slots they exercise.

import type { ComponentType } from "react";

import type { ProductTab } from "../screenRules";
import type { CheckupFinding } from "../../operations/checkup/checkup";
import type { CustomDomainPanelProps } from "../../operations/domain/CustomDomainPanel";
import type { StatusPanelProps } from "../../operations/heal/ObservabilityPanel";
import type { Lang } from "../../shell/text";
import type { IterateOutcome } from "../../pipeline/changeRun";

export type { CustomDomainPanelProps, StatusPanelProps };

export interface AssistantContext {
  productName: string | null;
  published?: boolean;
  liveIsCurrent?: boolean;
  liveUrl: string | null;
  lastError: string | null;
  busy: boolean;
  // The checkup's findings that have a text, in the service's order.
  findings: CheckupFinding[];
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

// The modal panels that controls of the tabs open by name (the screen holds which one is open).
// An area adds its name here and its panel to `modalPanels`; a control whose panel is missing is
// not shown.
export type ModalPanelName =
  | "payments"
  | "serviceSecrets"
  | "github"
  | "brandAssets"
  | "annotation"
  // The network offer's two panels (public profile, talent).
  | "publicProfile"
  | "talent"
  // Sharing the founder package with an investor.
  | "investorShare"
  // The investor simulation's viewer and its four-lens panel view.
  | "investorSim"
  | "investorPanel";

export interface ModalPanelProps {
  clientId: string;
  projectDir: string | null;
  lang: Lang;
  onClose(): void;
}

export interface WorkspaceSlots {
  assistantPanel: ComponentType<AssistantPanelProps> | null;
  brainstorm: BrainstormSlot | null;
  // Content of a tab panel beyond what the workspace itself puts there.
  tabContent: Partial<Record<ProductTab, ComponentType<TabContentProps>>>;
  customDomainPanel: ComponentType<CustomDomainPanelProps> | null;
  modalPanels: Partial<Record<ModalPanelName, ComponentType<ModalPanelProps>>>;
  // The notes from the phone at the top of the Product tab; it shows itself only when it holds any.
  phoneInbox: ComponentType<TabContentProps> | null;
  // The product-health panel of the Status tab, with its heal offers.
  observabilityPanel: ComponentType<StatusPanelProps> | null;
  // A change run from the founder's own problem report; answers the run's first outcome, which
  // the report card reads as the change box reads a typed request's.
  reportBug: ((text: string, lang: Lang) => Promise<IterateOutcome>) | null;
  // The Yours tab's investor zone (founder package, profile, talent, simulation), shown once its
  // toggle is opened, and, under it, the founder documents; below the source and data sections.
  yoursInvestorZone: ComponentType<TabContentProps> | null;
  yoursDocuments: ComponentType<TabContentProps> | null;
  // Another way to begin, under the idea box of the home view (the repository audit's entry).
  homeBelowIdea: ComponentType<TabContentProps> | null;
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

  // Payments and service secrets (Grow tab), the brand assets and the annotation guide (Product
  // tab), and the panels of later areas.
  modalPanels: {},

  // The phone inbox (Product tab).
  phoneInbox: null,

  // The product-health panel (Status tab).
  observabilityPanel: null,

  // The problem report of the Product tab.
  reportBug: null,

  // The investor zone and the founder documents (Yours tab).
  yoursInvestorZone: null,
  yoursDocuments: null,

  // The repository audit's entry (home view).
  homeBelowIdea: null,
};

// Fills the slots named in `filled`; the others keep what they hold.
export function fillWorkspaceSlots(filled: Partial<WorkspaceSlots>): void {
  const { tabContent, modalPanels, ...single } = filled;
  Object.assign(workspaceSlots, single);
  if (tabContent) Object.assign(workspaceSlots.tabContent, tabContent);
  if (modalPanels) Object.assign(workspaceSlots.modalPanels, modalPanels);
}

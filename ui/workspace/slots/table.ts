// The one table of what fills each of the workspace's slots. The composition root hands it to the
// screen before the first render; a slot left null here shows nothing and no control opens it.

import { AuditEntry } from "../../operations/audit/AuditEntry";
import { reportBugOutcome } from "../../operations/heal/selfHeal";
import { PhoneInbox } from "../phone/PhoneInbox";
import { brainstormSlot, CustomDomainPanel, HelpAssistantPanel } from "./assist";
import { DocumentsList } from "./documents";
import { GrowTab } from "./grow";
import { ObservabilityPanel } from "./heal";
import { PanelModal, SimulationModal } from "./investorSim";
import { AnnotationSlot, BrandAssetsSlot } from "./media";
import { InvestorShareModal, InvestorZone, ProfileModal, TalentModal } from "./network";
import { PaymentsSlot, ServiceSecretsSlot } from "./payments";
import type { WorkspaceSlots } from "./slots";
import { GithubModal, YoursTabContent } from "./yours";

export const slotTable: WorkspaceSlots = {
  assistantPanel: HelpAssistantPanel,
  brainstorm: brainstormSlot,
  tabContent: {
    grow: GrowTab,
    yours: YoursTabContent,
  },
  customDomainPanel: CustomDomainPanel,
  modalPanels: {
    // Grow tab
    payments: PaymentsSlot,
    serviceSecrets: ServiceSecretsSlot,
    // Product tab
    brandAssets: BrandAssetsSlot,
    annotation: AnnotationSlot,
    // Yours tab
    github: GithubModal,
    publicProfile: ProfileModal,
    talent: TalentModal,
    investorShare: InvestorShareModal,
    investorSim: SimulationModal,
    investorPanel: PanelModal,
  },
  phoneInbox: PhoneInbox,
  observabilityPanel: ObservabilityPanel,
  reportBug: reportBugOutcome,
  yoursInvestorZone: InvestorZone,
  yoursDocuments: DocumentsList,
  homeBelowIdea: AuditEntry,
};

// The composition root: where each area hands its screens, store sources and start-up steps to
// the shell. An area replaces its own `null` below with an import of its own; the blocks are kept
// apart so that areas landing in parallel do not touch the same lines.

import { hydrateCredentials, subscribeServiceToken } from "../account/authStore";
import { auditScreen } from "../operations/audit/wiring";
import * as account from "../account/wiring";
import { useBuildStore } from "../agent/buildStore";
import "../agent/runs";
import "../agent/changeRuns";
import "../workspace/grow/wiring";
import * as network from "../operations/network/wiring";
import { drainTeardownQueue } from "../operations/teardownQueue";
import { WorkspaceScreen } from "../workspace/WorkspaceScreen";
import "../workspace/yours/wiring";
import "../workspace/yours/documentsWiring";
import "../workspace/panels/wiring";
import "../operations/documents/wiring";
import "../operations/investorSim/wiring";
import { selfHealSource } from "../workspace/status/healWiring";
import "../workspace/assist/wiring";
import "../workspace/media/wiring";
import type { AppHookSources, EntryWiring, RootScreens } from "./composition";

export const screens: RootScreens = {
  // The usage-policy gate (ui/account).
  policyGate: account.policyGate,

  // The repository-audit screen (ui/operations).
  audit: auditScreen,

  // The workspace screen (ui/workspace).
  workspace: WorkspaceScreen,

  // The account panel (ui/account).
  accountPanel: account.AccountPanel,

  // The discover entry button (ui/operations).
  discoverNavButton: network.discoverNavButton,

  // The sync indicator (ui/account).
  syncStatusDot: account.SyncStatusDot,

  // The discover panel (ui/operations), with the service's `ecosystem` flag (ui/account).
  discoverPanel: network.discoverPanel,

  // The support dialog (ui/account).
  supportDialog: account.SupportDialog,
};

export const appHookSources: AppHookSources = {
  // The projects store and `syncProjects` (ui/agent, ui/account).
  cloudSync: account.cloudSyncSource,

  // The build store and one self-heal look (ui/agent, ui/operations).
  selfHeal: selfHealSource,

  // The build store's status, deploy status and deploy address (ui/agent).
  statusNotifications: useBuildStore,
};

export const entryWiring: EntryWiring = {
  // ui/account
  hydrateCredentials,

  // ui/operations
  drainTeardownQueue,

  // ui/account: the auth store's service token.
  subscribeServiceToken,

  // ui/account
  startDeepLinkListener: account.startDeepLinkListener,
};

// The composition root: the one place where the application is put together. `compose()` installs
// every action set on the build store, registers the documents and fills the workspace's slots,
// in this order, before the first render; the values below hand the root view its screens, the
// application-wide hooks their sources and the entry its start-up steps.

import { hydrateCredentials, subscribeServiceToken } from "../account/authStore";
import { i18n } from "../i18n";
import { installPackagingActions } from "../operations/android/packaging";
import { installDueDiligenceAction } from "../operations/documents/dueDiligenceAction";
import { installFounderDocActions } from "../operations/documents/founderActions";
import { installPaperKeeping } from "../operations/documents/paperKeeping";
import { registerDocument } from "../operations/documents/registry";
import { installHealActions } from "../operations/heal/healActions";
import { healDeps, selfHealSource } from "../operations/heal/selfHeal";
import { installSimActions } from "../operations/investorSim/simActions";
import { installPublishActions } from "../operations/publish/publish";
import { installStoreAssetActions } from "../operations/store/storeActions";
import { attachBuildRuns, type BuildRuns } from "../pipeline/buildRuns";
import { useBuildStore } from "../pipeline/buildStore";
import { installChangeRunActions } from "../pipeline/changeRun";
import { installHeldGate } from "../pipeline/heldGate";
import { installPreviewActions } from "../pipeline/previewActions";
import { drainTeardownQueue } from "../pipeline/teardownQueue";
import type { AppHookSources, EntryWiring, RootScreens } from "../shell/composition";
import { workspaceLang } from "../shell/text";
import { startPhonePoller } from "../workspace/phone/poller";
import { auditScreen } from "../workspace/slots/audit";
import { dossierDocument } from "../workspace/slots/documents";
import { founderDocuments } from "../workspace/slots/founderDocs";
import { discoverNavButton, discoverPanel } from "../workspace/slots/network";
import { fillWorkspaceSlots } from "../workspace/slots/slots";
import { slotTable } from "../workspace/slots/table";
import { WorkspaceScreen } from "../workspace/WorkspaceScreen";
import * as account from "./account";
import { changeRunDepsOf } from "./changeRuns";

export interface ComposedApp {
  // The spec and build runs, as the change runs and the test build's page hooks use them.
  buildRuns: BuildRuns;
}

export function compose(): ComposedApp {
  // The build store's actions: the spec and build runs first (the change runs use their checks),
  // then the preview, the change runs and publishing, then the product operations.
  const buildRuns = attachBuildRuns(useBuildStore);
  installPreviewActions(useBuildStore);
  installChangeRunActions(useBuildStore, changeRunDepsOf(buildRuns));
  installPublishActions(useBuildStore);
  installPackagingActions(useBuildStore);
  installStoreAssetActions(useBuildStore);
  installDueDiligenceAction(useBuildStore);
  installFounderDocActions(useBuildStore);
  installSimActions(useBuildStore);
  // The papers those actions make are kept in the product folder and read back on opening.
  installPaperKeeping(useBuildStore);
  installHealActions(useBuildStore, healDeps);
  // Last, over every action set: while a heal's change is held, no action runs anything in the
  // product; each brings the held files and the choice into sight instead.
  installHeldGate(useBuildStore);

  // The Yours tab's documents list: the dossier, then the founder papers.
  for (const entry of [dossierDocument, ...founderDocuments]) registerDocument(entry);

  // What fills each of the workspace's slots.
  fillWorkspaceSlots(slotTable);

  // The notes from the phone, for the open product, in the interface's language.
  const phonePoller = startPhonePoller(workspaceLang(i18n.language));
  i18n.on("languageChanged", (language: string) => phonePoller.setLang(workspaceLang(language)));

  return { buildRuns };
}

export const screens: RootScreens = {
  // Shown alone until the usage policy is accepted.
  policyGate: account.policyGate,
  // Shown alone while a repository audit is under way.
  audit: auditScreen,
  workspace: WorkspaceScreen,
  accountPanel: account.AccountPanel,
  discoverNavButton,
  syncStatusDot: account.SyncStatusDot,
  // With the service's `ecosystem` flag.
  discoverPanel,
  supportDialog: account.SupportDialog,
};

export const appHookSources: AppHookSources = {
  // The projects store and `syncProjects`.
  cloudSync: account.cloudSyncSource,
  // The build store and one self-heal look.
  selfHeal: selfHealSource,
  // The build store's status, deploy status and deploy address.
  statusNotifications: useBuildStore,
};

export const entryWiring: EntryWiring = {
  hydrateCredentials,
  drainTeardownQueue,
  // The auth store's service token.
  subscribeServiceToken,
  startDeepLinkListener: account.startDeepLinkListener,
};

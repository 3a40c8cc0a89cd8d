// The preview, the change runs and publishing joined to the application's build store, and what
// the test build's end-to-end suites drive them through: `window.__nirabTest.changes`.

import {
  fetchServiceConfig,
  hasServiceToken,
  hydrateCredentials,
  isAiReady,
  signInRequiredMessage,
  useAuthStore,
} from "../account/authStore";
import { deployEdgeFunctions, heartbeatAll, migrateBackend, provisionBackend } from "../operations/backendService";
import { collectDeployFiles, slugFromTitle, usesAdminTable } from "../operations/deploy";
import { isPaymentSecret } from "../operations/edgeFunctions";
import { installPublishActions } from "../operations/publish";
import { probeTable, reconcileBackend, sameBackendAddress } from "../operations/reconcile";
import { applySecretFindings, scanProductSecrets } from "../operations/secretScan";
import { clearStoreAssets } from "../operations/store/screenshots";
import { runChange } from "../prompts/changePrompt";
import {
  isSafeMigrationName,
  listMigrations,
  readChangelogFile,
  readEnvSupabaseUrl,
  readMigrations,
  readSpecFile,
  writeEnvLocal,
} from "../prompts/productFiles";
import { continuePrefix } from "../prompts/scaffoldPrompt";
import { parseAuthNeeds, parseFeatures } from "../prompts/specBlock";
import { registerTestHook } from "../shell/testHooks";
import { useBuildStore } from "./buildStore";
import { installChangeRunActions, type ChangeRunDeps } from "./changeRun";
import { checkContentPolicy } from "./contentPolicy";
import { errorTextOr } from "./errors";
import { reportLoopTelemetry } from "./loopTelemetry";
import { liveSlugOf } from "./npmRunner";
import { detectAgent, detectNode } from "./presence";
import { installPreviewActions } from "./previewActions";
import { useProjectsStore } from "./projectsStore";
import { buildRuns } from "./runs";

export const changeRunDeps: ChangeRunDeps = {
  credentialsRead: () => useAuthStore.getState().authHydrated,
  readCredentials: hydrateCredentials,
  fetchServiceConfig,
  aiReady: isAiReady,
  signInRequiredMessage: (lang) => signInRequiredMessage(lang),
  hasServiceToken,
  heartbeatAll: (clientId) => heartbeatAll(clientId),
  detectAgent,
  detectNode,
  // The old store screenshots and graphics show the product before the change.
  clearStoreAssets,
  checkContentPolicy,
  readSpecFile,
  readChangelogFile,
  listMigrations,
  readMigrations,
  isSafeMigrationName,
  readEnvSupabaseUrl,
  writeEnvLocal,
  parseFeatures,
  anonymousSignIn: (spec) => parseAuthNeeds(spec).anonymous,
  runChange,
  reportLoopTelemetry,
  provisionBackend: (clientId, auth, productName) => provisionBackend(clientId, auth, productName),
  migrateBackend,
  deployEdgeFunctions,
  isPaymentSecret,
  liveSlugOf,
  testAndHeal: (folder, lang, model, context) => buildRuns.testAndHeal(folder, lang, model, context),
  reviewAndFix: (spec, folder, lang, flags, smoke, model, context) =>
    buildRuns.reviewAndFix(spec, folder, lang, flags, smoke, model, context),
  regressionShield: (folder, lang, onNote) => buildRuns.regressionShield(folder, lang, onNote),
  scanProductSecrets,
  applySecretFindings,
  usesAdminTable,
  sameBackendAddress,
  project: (id) => useProjectsStore.getState().projects.find((project) => project.id === id),
  updateProject: (id, patch) => useProjectsStore.getState().update(id, patch),
  errorTextOr,
  continuePrefix,
  // Self-heal installs the ending of a heal on the store; a resumed heal ends the same way.
  finishHeal: (flow) => useBuildStore.getState().finishHeal?.(flow),
};

installPreviewActions(useBuildStore);
installChangeRunActions(useBuildStore, changeRunDeps);
installPublishActions(useBuildStore);

export function registerChangeRunTestHooks(): void {
  if (!__NIRAB_TESTING__) return;
  registerTestHook("changes", {
    useBuildStore,
    useProjectsStore,
    collectDeployFiles,
    slugFromTitle,
    reconcileBackend,
    probeTable,
  });
}

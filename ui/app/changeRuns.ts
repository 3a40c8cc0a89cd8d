// What the change runs use of the rest of the application: the service, the product's files, the
// prompts, the projects list and the build runs' checks.

import {
  fetchServiceConfig,
  hasServiceToken,
  hydrateCredentials,
  isAiReady,
  signInRequiredMessage,
  useAuthStore,
} from "../account/authStore";
import { deployEdgeFunctions, heartbeatAll, migrateBackend, provisionBackend } from "../pipeline/backendService";
import { usesAdminTable } from "../operations/publish/deploy";
import { isPaymentSecret } from "../pipeline/edgeFunctions";
import { sameBackendAddress } from "../operations/publish/reconcile";
import { applySecretFindings, scanProductSecrets } from "../pipeline/secretScan";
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
import { useBuildStore } from "../pipeline/buildStore";
import type { ChangeRunDeps } from "../pipeline/changeRun";
import { checkContentPolicy } from "../agent/contentPolicy";
import { errorTextOr } from "../agent/errors";
import { reportLoopTelemetry } from "../agent/loopTelemetry";
import { liveSlugOf } from "../agent/npmRunner";
import { killProcess } from "../agent/process";
import { detectAgent, detectNode } from "../agent/presence";
import { snapshotRunnableFiles } from "../agent/runnableFiles";
import { forgetHeldCopies, putHeldFilesBack, saveHeldCopies } from "../agent/heldCopies";
import { useProjectsStore } from "../projects/projectsStore";
import type { BuildRuns } from "../pipeline/buildRuns";

// What the change runs use of the rest of the application; the build runs are handed in.
export function changeRunDepsOf(buildRuns: BuildRuns): ChangeRunDeps {
  return {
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
    killProcess,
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
    snapshotRunnableFiles,
    saveHeldCopies,
    forgetHeldCopies,
    undoHeldFiles: putHeldFilesBack,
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
}

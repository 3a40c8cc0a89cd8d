// Every page hook of the test build, in one place: what the end-to-end suites and the screenshot
// command drive the real window through, `window.__nirabTest.<area>`. In a release build every
// registration is compiled out, and so are the hooks.

import { useAuthStore, agentRelay, fetchServiceConfig, hydrateCredentials } from "../account/authStore";
import { usePolicyStore } from "../account/policy";
import { testConnection } from "../account/probe";
import { handleDeepLink, pendingSignIn } from "../account/signIn";
import { useSyncStatusStore } from "../account/sync";
import { classifyError } from "../agent/errors";
import { reportLoopTelemetry } from "../agent/loopTelemetry";
import { detectAgent, detectNode, installAgent, isAgentOutdated } from "../agent/presence";
import { execProgram, execStreamed, getProjectsBase, killProcess } from "../agent/process";
import { walkProjectTree } from "../agent/projectTree";
import { runAgent, runAgentStreamed, unavailableModels } from "../agent/runner";
import { testCensus } from "../agent/testCensus";
import { resolveAppId } from "../operations/android/appId";
import { useAuditStore } from "../operations/audit/auditStore";
import { readPapers } from "../operations/documents/paperFiles";
import { converterScript, exportPdf } from "../operations/documents/pdf";
import { createGithubRepo } from "../operations/exports/githubApi";
import { pushToGithub } from "../operations/exports/gitPush";
import { exportSourceZip } from "../operations/exports/sourceZip";
import { collectCodeSnapshot } from "../operations/network/codeSnapshot";
import { lastRedactionThread } from "../operations/network/redactOffPage";
import { forgetHealAttempts, loadHandledHeals, pickHealTargets } from "../operations/heal/policy";
import { collectDeployFiles, slugFromTitle } from "../operations/publish/deploy";
import { probeTable, reconcileBackend } from "../operations/publish/reconcile";
import { forgetBrowserForTests } from "../operations/store/browser";
import { polledDecision } from "../pipeline/approvals";
import { exportBackendData, heartbeatPending } from "../pipeline/backendService";
import { loadBuildResume } from "../pipeline/buildResume";
import type { BuildRuns } from "../pipeline/buildRuns";
import { iterateTakenUp } from "../pipeline/changeRun";
import { useBuildStore } from "../pipeline/buildStore";
import { findSecretsInText, scanProductSecrets } from "../pipeline/secretScan";
import { drainTeardownQueue, useTeardownQueueStore } from "../pipeline/teardownQueue";
import { useProjectsStore } from "../projects/projectsStore";
import { capabilitySentence } from "../prompts/capabilities";
import { listMigrations, readMigrations, writeEnvLocal } from "../prompts/productFiles";
import { createProductFolder } from "../prompts/productFolder";
import { runSpec, specPrompt } from "../prompts/specPrompt";
import { installTestHooks, registerTestHook } from "../shell/testHooks";
import { useBrainstormStore } from "../workspace/assist/brainstorm";
import { saveAnnotation } from "../workspace/media/annotate";
import { importImageAssets } from "../workspace/media/assets";
import { usePhoneInbox } from "../workspace/phone/poller";
import { scriptPicks } from "../workspace/slots/media";
import { workspaceSlots } from "../workspace/slots/slots";

export function registerTestHooks(buildRuns: BuildRuns): void {
  if (!__NIRAB_TESTING__) return;

  // The agent runtime.
  registerTestHook("agent", {
    runAgent,
    runAgentStreamed,
    unavailableModels,
    execProgram,
    execStreamed,
    killProcess,
    getProjectsBase,
    detectAgent,
    detectNode,
    installAgent,
    isAgentOutdated,
    reportLoopTelemetry,
    classifyError,
    useBuildStore,
    useProjectsStore,
  });

  // The prompt library.
  registerTestHook("prompts", {
    runSpec,
    specPrompt,
    capabilitySentence,
    createProductFolder,
    writeEnvLocal,
    listMigrations,
    readMigrations,
  });

  // The spec and build runs.
  registerTestHook("build", {
    useBuildStore,
    useProjectsStore,
    useTeardownQueueStore,
    drainTeardownQueue,
    loadBuildResume,
    polledDecision,
    heartbeatPending,
    walkProjectTree,
    testCensus,
    scanProductSecrets,
    findSecretsInText,
    ...buildRuns,
  });

  // The preview, the change runs and publishing.
  registerTestHook("changes", {
    useBuildStore,
    useProjectsStore,
    collectDeployFiles,
    slugFromTitle,
    reconcileBackend,
    probeTable,
  });

  registerTestHook("account", {
    useAuthStore,
    usePolicyStore,
    useSyncStatusStore,
    useProjectsStore,
    hydrateCredentials,
    fetchServiceConfig,
    agentRelay,
    handleDeepLink,
    pendingSignIn,
    testConnection,
  });

  registerTestHook("grow", { useBuildStore, resolveAppId, forgetBrowser: forgetBrowserForTests });
  registerTestHook("exports", { createGithubRepo, pushToGithub, exportSourceZip, exportBackendData, collectCodeSnapshot, lastRedactionThread });
  registerTestHook("documents", { useBuildStore, exportPdf, readPapers, converterScript, forgetBrowser: forgetBrowserForTests });
  registerTestHook("heal", {
    useBuildStore,
    loadHandledHeals,
    pickHealTargets,
    forgetHealAttempts,
    // Whether the report was taken up, as the report card reads the slot's outcome.
    reportBug: async (text: string, lang: "tr" | "en") => iterateTakenUp((await workspaceSlots.reportBug?.(text, lang)) ?? "error"),
  });
  // The screenshot views set the chat as a conversation left it.
  registerTestHook("brainstorm", useBrainstormStore);
  registerTestHook("media", { usePhoneInbox, scriptPicks, saveAnnotation, importImageAssets });
  registerTestHook("audit", { useAuditStore });

  installTestHooks();
}

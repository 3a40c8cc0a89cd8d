// The spec and build runs joined to the application's build store, and what the test build's
// end-to-end suites drive them through: `window.__nirabTest.build`.

import { registerTestHook } from "../shell/testHooks";
import { heartbeatPending } from "../operations/backendService";
import { polledDecision } from "../operations/decisions";
import { findSecretsInText, scanProductSecrets } from "../operations/secretScan";
import { drainTeardownQueue, useTeardownQueueStore } from "../operations/teardownQueue";
import { attachBuildRuns } from "./buildRuns";
import { loadBuildResume } from "./buildResume";
import { useBuildStore } from "./buildStore";
import { walkProjectTree } from "./projectTree";
import { useProjectsStore } from "./projectsStore";
import { testCensus } from "./testCensus";

export const buildRuns = attachBuildRuns(useBuildStore);

export function registerBuildTestHooks(): void {
  if (!__NIRAB_TESTING__) return;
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
}

// The spec and build runs joined to the application's build store, and what the test build's
// end-to-end suites drive them through: `window.__nirabTest.build`.

import { registerTestHook } from "../shell/testHooks";
import { heartbeatPending } from "../operations/backendService";
import { polledDecision } from "../operations/decisions";
import { drainTeardownQueue, useTeardownQueueStore } from "../operations/teardownQueue";
import { attachBuildRuns } from "./buildRuns";
import { loadBuildResume } from "./buildResume";
import { useBuildStore } from "./buildStore";
import { useProjectsStore } from "./projectsStore";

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
    ...buildRuns,
  });
}

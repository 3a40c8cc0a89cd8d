// What the end-to-end suites of the test build drive the agent runtime through, in the real
// window: `window.__nirabTest.agent` (the account area registers `window.__nirabTest.account`).
// Compiled out of a release build with the rest of the test hooks.

import { registerTestHook } from "../shell/testHooks";
import { useBuildStore } from "./buildStore";
import { classifyError } from "./errors";
import { reportLoopTelemetry } from "./loopTelemetry";
import { detectAgent, detectNode, installAgent, isAgentOutdated } from "./presence";
import { useProjectsStore } from "./projectsStore";
import { execProgram, execStreamed, getProjectsBase, killProcess } from "./process";
import { runAgent, runAgentStreamed, unavailableModels } from "./runner";

export function registerAgentTestHooks(): void {
  if (!__NIRAB_TESTING__) return;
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
}

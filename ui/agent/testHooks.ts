// The test build's end-to-end suites drive the agent runtime in the real window through these
// hooks. They exist only when the shell hands the page the test-only setting `testHooks`, which a
// release build never reads from outside.

import {
  agentEnvironment,
  fetchServiceConfig,
  hydrateCredentials,
  useAuthStore,
} from "../account/authStore";
import { buildSetting } from "../shell/bridge";
import { useBuildStore } from "./buildStore";
import { classifyError } from "./errors";
import { reportLoopTelemetry } from "./loopTelemetry";
import { detectAgent, detectNode, installAgent, isAgentOutdated } from "./presence";
import { execProgram, execStreamed, getProjectsBase, killProcess } from "./process";
import { runAgent, runAgentStreamed, unavailableModels } from "./runner";

declare global {
  interface Window {
    __nirabTest?: Record<string, unknown>;
  }
}

export function installAgentTestHooks(): void {
  if (buildSetting<unknown>("testHooks") !== true) return;
  window.__nirabTest = Object.assign(window.__nirabTest ?? {}, {
    agent: {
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
    },
    account: { useAuthStore, hydrateCredentials, fetchServiceConfig, agentEnvironment },
  });
}

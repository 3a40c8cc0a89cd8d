// The test build's end-to-end suites run the prompt library in the real window through these
// hooks. They exist only when the shell hands the page the test-only setting `testHooks`.

import { buildSetting } from "../shell/bridge";
import { capabilitySentence } from "./capabilities";
import { listMigrations, readMigrations, writeEnvLocal } from "./productFiles";
import { createProductFolder } from "./productFolder";
import { runSpec, specPrompt } from "./specPrompt";

export function installPromptTestHooks(): void {
  if (buildSetting<unknown>("testHooks") !== true) return;
  const hooks = ((window as unknown as { __nirabTest?: Record<string, unknown> }).__nirabTest ??= {});
  hooks.prompts = {
    runSpec,
    specPrompt,
    capabilitySentence,
    createProductFolder,
    writeEnvLocal,
    listMigrations,
    readMigrations,
  };
}

// The prompt library as the test build's end-to-end suites drive it in the real window:
// `window.__nirabTest.prompts`. In a release build the registration is compiled out.

import { registerTestHook } from "../shell/testHooks";
import { capabilitySentence } from "./capabilities";
import { listMigrations, readMigrations, writeEnvLocal } from "./productFiles";
import { createProductFolder } from "./productFolder";
import { runSpec, specPrompt } from "./specPrompt";

export function registerPromptTestHooks(): void {
  if (!__NIRAB_TESTING__) return;
  registerTestHook("prompts", {
    runSpec,
    specPrompt,
    capabilitySentence,
    createProductFolder,
    writeEnvLocal,
    listMigrations,
    readMigrations,
  });
}

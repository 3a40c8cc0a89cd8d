// The interface module. Importing the dictionaries and the stores registers the texts, chooses
// the language and loads the preferences (theme and type size are on the document before the
// first frame); then the entry starts the interface.

import "./styles.css";
import "../i18n";
import "./preferences/store";

import { registerAgentTestHooks } from "../agent/testHooks";
import { registerBuildTestHooks } from "../agent/runs";
import { registerChangeRunTestHooks } from "../agent/changeRuns";
import { registerPromptTestHooks } from "../prompts/testHooks";
import { appEntry } from "./entry";
import { installTestHooks } from "./testHooks";
import { entryWiring } from "./wiring";

if (__NIRAB_TESTING__) {
  registerAgentTestHooks();
  registerPromptTestHooks();
  registerBuildTestHooks();
  registerChangeRunTestHooks();
  installTestHooks();
}
appEntry(entryWiring);

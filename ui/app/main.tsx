// The interface module. Importing the languages and the stores chooses the language and loads
// the preferences (theme and type size are on the document before the first frame); then the
// application is composed, the test build's page hooks are registered, and once the language's
// dictionary is there the entry starts the interface.

import "../shell/styles.css";
import { ensureLanguage, i18n, loadFallbackLanguage } from "../i18n";
import "../shell/preferences/store";

import { finishStoredProjectChecks } from "../projects/projectsStore";
import { appEntry } from "../shell/entry";
import { afterFirstScreen } from "../shell/firstScreen";
import { App } from "./App";
import { compose, entryWiring } from "./compose";
import { registerTestHooks } from "./testHooks";

const app = compose();
if (__NIRAB_TESTING__) registerTestHooks(app.buildRuns);
// What the first screen does not need: the checks of the stored products beyond what their cards
// show, and the dictionary of the language a missing text falls back to.
afterFirstScreen(finishStoredProjectChecks);
afterFirstScreen(() => loadFallbackLanguage());
const start = () => appEntry(entryWiring, App);
// A dictionary that could not be loaded leaves its keys on screen, never an empty window.
void ensureLanguage(i18n.language).then(start, (error) => {
  console.error("[nirab] the dictionary could not be loaded:", error);
  start();
});

// The interface module. Importing the dictionaries and the stores registers the texts, chooses
// the language and loads the preferences (theme and type size are on the document before the
// first frame); then the application is composed, the test build's page hooks are registered,
// and the entry starts the interface.

import "../shell/styles.css";
import "../i18n";
import "../shell/preferences/store";

import { appEntry } from "../shell/entry";
import { App } from "./App";
import { compose, entryWiring } from "./compose";
import { registerTestHooks } from "./testHooks";

const app = compose();
if (__NIRAB_TESTING__) registerTestHooks(app.buildRuns);
appEntry(entryWiring, App);

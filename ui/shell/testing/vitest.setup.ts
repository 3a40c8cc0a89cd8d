// Runs around every interface test: each test starts with an empty document, empty local
// storage and no native bridge, whatever the one before it left behind.

import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

import { ensureLanguage } from "../../i18n";
import { uninstallFakeBridge } from "./fakeBridge";

// Both dictionaries, as a window has them once the founder chose each language once.
await ensureLanguage("tr");
await ensureLanguage("en");

// Views that load with their own chunk arrive after a module transform, which on a loaded machine
// takes longer than the one second testing-library waits by default.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  uninstallFakeBridge();
  localStorage.clear();
});

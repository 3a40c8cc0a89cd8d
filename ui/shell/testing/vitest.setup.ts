// Runs around every interface test: each test starts with an empty document, empty local
// storage and no native bridge, whatever the one before it left behind.

import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

import { uninstallFakeBridge } from "./fakeBridge";

afterEach(() => {
  cleanup();
  uninstallFakeBridge();
  localStorage.clear();
});

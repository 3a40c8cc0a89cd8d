import { describe, expect, it } from "vitest";

import { dataExportFailureState } from "./exportStates";

describe("a failed data export", () => {
  it.each([
    ["no-backend", "none"],
    ["too-large", "too-large"],
    ["signin-required", "signin"],
    ["data-export-failed-429", "busy"],
    ["data-export-failed-500", "error"],
    ["data-export-failed-timeout", "error"],
    ["data-export-failed-shape", "error"],
    ["data-export-failed-4290", "error"],
    ["product-running", "running"],
    ["product-running:claude,npm", "running"],
    ["product-runningx", "error"],
    ["Permission denied (os error 13)", "error"],
    ["", "error"],
  ])("%j shows as %s", (message, state) => {
    expect(dataExportFailureState(message)).toBe(state);
  });
});

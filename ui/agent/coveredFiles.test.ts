import { describe, expect, it } from "vitest";
import { isCoveredPath } from "./coveredFiles";

describe("what every run finds covered", () => {
  it.each([
    ["nirab-signing/keystore.json", true],
    ["nirab-signing", true],
    ["Nirab-Signing/upload.jks", true],
    ["nirab-signing-set-aside/keystore.json", true],
    ["nirab-signing-set-aside-3/notes.txt", true],
    ["nirab-veri-2026-01-02-0304.json", true],
    ["backup/NIRAB-VERI-1.JSON", true],
    ["android/key.properties", true],
    ["Android/Key.Properties", true],
    ["nirab-veri-1.json.txt", false],
    ["docs/nirab-veri.md", false],
    ["ios/key.properties", false],
    ["config/ignore", false],
    [".gitignore", false],
  ])("%s: %s", (path, covered) => {
    expect(isCoveredPath(path)).toBe(covered);
  });
});

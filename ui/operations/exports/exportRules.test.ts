import { describe, expect, it } from "vitest";

import { isBlockedInHistory, isSigningFile, mergeGitignore } from "./exportRules";

const allEntries = [
  "node_modules", "dist", "*.local", ".env", ".env.*", "*-kaynak.zip", "nirab-veri-*.json", ".DS_Store", ".nirab/",
  "nirab-signing/", "keystore.json", "key.properties", "*.jks", "*.keystore", "*.p12", "*.pfx", "android/app/build/",
  "android/.gradle/", "android/local.properties", "*.ipa", "ios/App/build/", "ios/App/Pods/", "ios/DerivedData/",
];

describe("the .gitignore merge", () => {
  it.each([
    ["no file yet: every entry, one per line", "", allEntries.join("\n") + "\n"],
    ["a file without a final line break gets one before the additions", "coverage", "coverage\n" + allEntries.join("\n") + "\n"],
    ["a file with a final line break is appended to as it is", "coverage\n", "coverage\n" + allEntries.join("\n") + "\n"],
    [
      "entries already there (blanks around them count as there) are not repeated",
      "  node_modules  \r\n.env\n" + allEntries.slice(5).join("\n") + "\n",
      "  node_modules  \r\n.env\n" + allEntries.slice(5).join("\n") + "\ndist\n*.local\n.env.*\n",
    ],
  ])("%s", (_, before, after) => {
    expect(mergeGitignore(before)).toBe(after);
  });

  it("does not rewrite a file that already lists all 23 entries", () => {
    expect(allEntries).toHaveLength(23);
    expect(mergeGitignore(allEntries.join("\n"))).toBeNull();
    expect(mergeGitignore(`# mine\n${allEntries.reverse().join("\n")}\n`)).toBeNull();
  });
});

describe("which files must stay on this machine", () => {
  it.each([
    ["android/app/debug.keystore", false, false],
    ["android/app/DEBUG.KEYSTORE", false, false],
    ["NIRAB-SIGNING/upload.jks", true, true],
    ["nirab-signing/notes.txt", true, true],
    ["deep/Nirab-Signing/inner/x.json", true, true],
    ["release.P12", true, true],
    ["certs/store.pfx", true, true],
    ["upload.keystore", true, true],
    ["android/key.properties", true, true],
    ["Keystore.json", true, true],
    ["nirab-signing", false, false],
    ["docs/keystore.json.md", false, false],
    ["src/signing.ts", false, false],
    [".env", false, true],
    ["app/.env.local", false, true],
    [".env.production", false, true],
    ["src/env.ts", false, false],
    [".envrc", false, true],
    ["nirab-veri-2026-03-05-0907.json", false, true],
    ["backup/NIRAB-VERI-old.JSON", false, true],
    ["nirab-veri.json", false, false],
  ])("%s: signing %s, blocked in a pushed history %s", (path, signing, blocked) => {
    expect(isSigningFile(path)).toBe(signing);
    expect(isBlockedInHistory(path)).toBe(blocked);
  });
});

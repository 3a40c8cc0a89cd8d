import { describe, expect, it } from "vitest";

import { androidAabPrompt, androidApkPrompt } from "./androidPrompts";
import { storeListingPrompt } from "./storeListingPrompt";

const appId = "dev.nirab.kafe.u0011223344556677";

// The names and paths each prompt must carry in both languages.
const prompts: [string, (lang: string) => string, string[]][] = [
  ["test package", (l) => androidApkPrompt(l, appId), [appId, "@capacitor/core", "@capacitor/cli", "@capacitor/android", "capacitor.config.ts", "npx cap add android", "npx cap sync android", "./gradlew assembleDebug", "android/app/build/outputs/apk/debug/app-debug.apk", "/android/app/build/", "/android/.gradle/", "/android/local.properties", "dist/"]],
  ["store package", (l) => androidAabPrompt(l, appId), [appId, "/nirab-signing/", "/android/key.properties", "nirab-signing/", "signingConfigs", "key.properties", "./gradlew bundleRelease", "android/app/build/outputs/bundle/release/app-release.aab"]],
  ["store listing", storeListingPrompt, ["NIRAB-SPEC.md", "30", "80", "4"]],
];

describe("the packaging and listing prompts", () => {
  it.each(prompts)("%s: Turkish for exactly \"tr\", English otherwise, with its names in both", (_name, build, codes) => {
    expect(build("tr")).not.toBe(build("en"));
    expect(build("en-GB")).toBe(build("en"));
    expect(build("")).toBe(build("en"));
    for (const lang of ["tr", "en"]) for (const code of codes) expect(build(lang), `${lang}: ${code}`).toContain(code);
  });

  // The build is unsigned: the agent is never led to the key, its passwords or a signing step.
  it.each(["tr", "en"])("the store package in %s leaves the key and the signing to the application", (lang) => {
    const prompt = androidAabPrompt(lang, appId);
    expect(prompt).not.toMatch(/-genkeypair|randomBytes|openssl|-storepass|keytool|jarsigner|upload-keystore|rootProject\.file|\bmv\b/i);
    expect(prompt).not.toContain("keystore.json");
  });

  it("opens with the sentences the runs are told apart by", () => {
    expect(androidApkPrompt("en", appId).startsWith("A working web/PWA prototype is in this folder.")).toBe(true);
    expect(androidAabPrompt("en", appId).startsWith("Turn the prototype in this folder into a signed `.aab` bundle")).toBe(true);
    expect(androidAabPrompt("en", appId)).toContain("\n\n=== PLAY STORE PACKAGE (SIGNED) ===\n");
    expect(androidApkPrompt("tr", appId)).toContain("\n\n=== ANDROID TEST PAKETİ ===\n");
  });
});

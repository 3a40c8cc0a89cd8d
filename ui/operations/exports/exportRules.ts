// Which of a product's files may leave the machine, shared by the GitHub export and the source
// zip: every secret-bearing file (the one list beside the project tree walk) and the
// application's own exports (earlier zips, data dumps of the product's backend) stay home.

import { isSecretFile } from "../../agent/secretFiles";

export { isEnvFile, isSecretFile, isSigningFile } from "../../agent/secretFiles";

// The lines ensured in the product's .gitignore, in this order.
export const gitignoreEntries = [
  "node_modules",
  "dist",
  "*.local",
  ".env",
  ".env.*",
  "*-kaynak.zip",
  "nirab-veri-*.json",
  ".DS_Store",
  ".nirab/",
  "nirab-signing/",
  "keystore.json",
  "key.properties",
  "*.jks",
  "*.keystore",
  "*.p12",
  "*.pfx",
  "android/app/build/",
  "android/.gradle/",
  "android/local.properties",
  "*.ipa",
  "ios/App/build/",
  "ios/App/Pods/",
  "ios/DerivedData/",
] as const;

// The new .gitignore text, or null when every entry is already listed (nothing to write).
export function mergeGitignore(text: string): string | null {
  const present = new Set(text.split(/\r?\n/).map((line) => line.trim()));
  const missing = gitignoreEntries.filter((entry) => !present.has(entry));
  if (missing.length === 0) return null;
  const separator = text !== "" && !text.endsWith("\n") ? "\n" : "";
  return `${text}${separator}${missing.join("\n")}\n`;
}

function baseName(path: string): string {
  const parts = path.split("/");
  return parts[parts.length - 1] ?? "";
}

// A dump of the product's backend data (nirab-veri-<stamp>.json), any letter case.
export function isDataExport(path: string): boolean {
  return /^nirab-veri-.*\.json$/i.test(baseName(path));
}

export function isEarlierSourceZip(path: string): boolean {
  return baseName(path).endsWith("-kaynak.zip");
}

// What must not sit in a history that is pushed.
export function isBlockedInHistory(path: string): boolean {
  return isSecretFile(path) || isDataExport(path);
}

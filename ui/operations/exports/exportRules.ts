// Which of a product's files may leave the machine, shared by the GitHub export and the source
// zip: the upload keystore and its passwords, env files with the backend's keys, and the
// application's own exports (earlier zips, data dumps of the product's backend) stay home.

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

// On a "/"-separated path. The Android debug keystore is a well-known throwaway key.
export function isSigningFile(path: string): boolean {
  const name = baseName(path).toLowerCase();
  if (name === "debug.keystore") return false;
  if (path.split("/").slice(0, -1).some((folder) => folder.toLowerCase() === "nirab-signing")) return true;
  if (name === "keystore.json" || name === "key.properties") return true;
  return [".jks", ".keystore", ".p12", ".pfx"].some((ending) => name.endsWith(ending));
}

// .env, .env.local, .env.production …: where the product keeps its backend's keys.
export function isEnvFile(path: string): boolean {
  const name = baseName(path);
  return name === ".env" || name.startsWith(".env.");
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
  return isSigningFile(path) || isEnvFile(path) || isDataExport(path);
}

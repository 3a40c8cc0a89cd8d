// The upload keystore of a product, made and kept by the application itself: its passwords come
// from the system's cryptographic random source, reach keytool through a private file rather than
// the command line, and live only in two files of mode 0600. The coding agent never sees them; it
// only wires the Gradle build to read `android/key.properties`.

import { runTimed } from "../../agent/timedProcess";
import { exists, mkdir, readTextFile, remove } from "../../shell/services";
import { javaToolTimeoutMs } from "./prereqs";

export const signingDirName = "nirab-signing";
export const keystoreFileName = "upload-keystore.jks";
export const keystoreJsonName = "keystore.json";
export const keyPropertiesPath = "android/key.properties";
// Where the properties wait while the product has no `android` folder yet: Capacitor refuses to
// add the platform into an existing folder.
export const pendingKeyPropertiesName = "key.properties";
export const keyAlias = "upload";

export interface KeystoreSecrets {
  storePassword: string;
  keyPassword: string;
  keyAlias: string;
  storeFile: string;
}

export function strongPassword(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  return btoa(String.fromCharCode(...bytes));
}

// The distinguished name's separators and quotes would change what keytool reads.
export function distinguishedName(appName: string): string {
  const name = appName.replace(/[,+="\\<>;#\n\r]/g, " ").replace(/\s+/g, " ").trim().slice(0, 64) || "App";
  return `CN=${name}, O=Nirab, C=TR`;
}

export function keyPropertiesText(keystorePath: string, secrets: KeystoreSecrets): string {
  // Java properties read a backslash as an escape; the path is written with forward slashes.
  return [
    `storeFile=${keystorePath.replace(/\\/g, "/")}`,
    `storePassword=${secrets.storePassword}`,
    `keyAlias=${secrets.keyAlias}`,
    `keyPassword=${secrets.keyPassword}`,
    "",
  ].join("\n");
}

export interface SigningDeps {
  exists(path: string): Promise<boolean>;
  mkdir(path: string): Promise<void>;
  readText(path: string): Promise<string>;
  remove(path: string): Promise<void>;
  // Writes a file that only its owner can read, its text through standard input.
  writePrivate(cwd: string, path: string, text: string): Promise<void>;
  keytool(cwd: string, args: readonly string[]): Promise<{ code: number; output: string }>;
}

// umask first, so the file is never readable by others even for a moment; the text goes through
// standard input and never appears on a command line.
export const privateWriteScript = 'umask 077 && rm -f -- "$1.tmp" && cat > "$1.tmp" && chmod 600 -- "$1.tmp" && mv -f -- "$1.tmp" "$1"';

export const signingDeps: SigningDeps = {
  exists,
  mkdir: (path) => mkdir(path, { recursive: true }),
  readText: readTextFile,
  remove: (path) => remove(path),
  writePrivate: async (cwd, path, text) => {
    const result = await runTimed("sh", ["-c", privateWriteScript, "sh", path], { cwd, stdin: text, timeoutMs: javaToolTimeoutMs });
    if (result.code !== 0) throw new Error(`private write failed: ${result.stderr.slice(0, 300)}`);
  },
  keytool: async (cwd, args) => {
    try {
      const result = await runTimed("keytool", args, { cwd, timeoutMs: javaToolTimeoutMs });
      return { code: result.timedOut ? -1 : result.code, output: `${result.stdout}\n${result.stderr}` };
    } catch (failure) {
      return { code: -1, output: String(failure) };
    }
  },
};

function parseSecrets(text: string): KeystoreSecrets | null {
  try {
    const value = JSON.parse(text) as Partial<KeystoreSecrets>;
    if (typeof value.storePassword !== "string" || typeof value.keyPassword !== "string") return null;
    return {
      storePassword: value.storePassword,
      keyPassword: value.keyPassword,
      keyAlias: typeof value.keyAlias === "string" && value.keyAlias ? value.keyAlias : keyAlias,
      storeFile: typeof value.storeFile === "string" && value.storeFile ? value.storeFile : keystoreFileName,
    };
  } catch {
    return null;
  }
}

export class SigningError extends Error {
  constructor(readonly code: "keystore-unreadable" | "keytool-failed") {
    super(code);
    this.name = "SigningError";
  }
}

// Makes the keystore when there is none (an existing one is never replaced: Play refuses updates
// signed with another key) and writes the Gradle properties from its record.
export async function ensureUploadKeystore(projectDir: string, appName: string, deps: SigningDeps = signingDeps): Promise<void> {
  const folder = projectDir.replace(/\/+$/, "");
  const signing = `${folder}/${signingDirName}`;
  const keystore = `${signing}/${keystoreFileName}`;
  const record = `${signing}/${keystoreJsonName}`;
  await deps.mkdir(signing);

  let secrets: KeystoreSecrets;
  if (await deps.exists(keystore)) {
    const known = parseSecrets(await deps.readText(record).catch(() => ""));
    if (!known) throw new SigningError("keystore-unreadable");
    secrets = known;
  } else {
    const password = strongPassword();
    secrets = { storePassword: password, keyPassword: password, keyAlias, storeFile: keystoreFileName };
    const passwordFile = `${signing}/.keytool-pass`;
    await deps.writePrivate(folder, passwordFile, `${password}\n`);
    try {
      const made = await deps.keytool(signing, [
        "-genkeypair",
        "-keystore", keystoreFileName,
        "-alias", keyAlias,
        "-keyalg", "RSA",
        "-keysize", "2048",
        "-validity", "10000",
        "-storepass:file", ".keytool-pass",
        "-keypass:file", ".keytool-pass",
        "-dname", distinguishedName(appName),
        "-noprompt",
      ]);
      if (made.code !== 0 || !(await deps.exists(keystore))) {
        console.warn("[nirab] keytool failed", made.output.slice(0, 500));
        await deps.remove(keystore).catch(() => {});
        throw new SigningError("keytool-failed");
      }
    } finally {
      await deps.remove(passwordFile).catch(() => {});
    }
    await deps.writePrivate(folder, record, `${JSON.stringify(secrets, null, 2)}\n`);
  }

  const properties = keyPropertiesText(keystore, secrets);
  if (await deps.exists(`${folder}/android`)) {
    await deps.writePrivate(folder, `${folder}/${keyPropertiesPath}`, properties);
    await deps.remove(`${signing}/${pendingKeyPropertiesName}`).catch(() => {});
  } else {
    await deps.writePrivate(folder, `${signing}/${pendingKeyPropertiesName}`, properties);
  }
}

// The upload keystore of a product, made and kept by the application itself: its passwords come
// from the system's cryptographic random source, reach keytool through a private file rather than
// the command line, and live only in two files of mode 0600. The key itself is mode 0600 in a
// folder of mode 0700: whoever copies it can sign updates once the passwords leak anywhere. The
// coding agent never sees the passwords; it only wires the Gradle build to read
// `android/key.properties`. keytool is the one of the Java installation the prerequisite check
// accepted, also when that is only reachable through JAVA_HOME.

import { signingSandbox } from "../../agent/sandbox";
import { runTimed } from "../../agent/timedProcess";
import { exists, readTextFile, remove } from "../../shell/services";
import { androidToolDeps, javaToolTimeoutMs, runJavaTool, type AndroidToolDeps } from "./prereqs";
import { cutText } from "../../shell/text";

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
  const name = cutText(appName.replace(/[,+="\\<>;#\n\r]/g, " ").replace(/\s+/g, " ").trim(), 64) || "App";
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
  // Makes the folder, or takes an existing one, with only its owner allowed in.
  makePrivateFolder(cwd: string, path: string): Promise<void>;
  // Leaves a file readable and writable by its owner only.
  restrictFile(cwd: string, path: string): Promise<void>;
  readText(path: string): Promise<string>;
  remove(path: string): Promise<void>;
  // Writes a file that only its owner can read, its text through standard input.
  writePrivate(cwd: string, path: string, text: string): Promise<void>;
  keytool(cwd: string, args: readonly string[]): Promise<{ code: number; output: string }>;
}

// umask first, so the file is never readable by others even for a moment; the text goes through
// standard input and never appears on a command line.
export const privateWriteScript = 'umask 077 && rm -f -- "$1.tmp" && cat > "$1.tmp" && chmod 600 -- "$1.tmp" && mv -f -- "$1.tmp" "$1"';
// chmod as well: a folder made by an earlier version is open to everyone.
export const privateFolderScript = 'umask 077 && mkdir -p -- "$1" && chmod 700 -- "$1"';
// keytool writes the keystore by the process umask; the private folder covers it until then.
export const restrictFileScript = 'chmod 600 -- "$1"';

async function runScript(cwd: string, script: string, path: string, stdin?: string): Promise<void> {
  const result = await runTimed("sh", ["-c", script, "sh", path], {
    cwd,
    ...(stdin === undefined ? {} : { stdin }),
    sandbox: signingSandbox,
    timeoutMs: javaToolTimeoutMs,
  });
  if (result.timedOut || result.code !== 0) throw new Error(`private file step failed: ${result.stderr.slice(0, 300)}`);
}

// keytool found the way the prerequisite check finds Java; a keytool that starts nowhere fails
// like one that fails.
export function keytoolWith(tools: AndroidToolDeps): SigningDeps["keytool"] {
  return async (cwd, args) => {
    try {
      const result = await runJavaTool("keytool", args, cwd, tools);
      return { code: result.timedOut ? -1 : result.code, output: `${result.stdout}\n${result.stderr}` };
    } catch (failure) {
      return { code: -1, output: String(failure) };
    }
  };
}

export const signingDeps: SigningDeps = {
  exists,
  makePrivateFolder: (cwd, path) => runScript(cwd, privateFolderScript, path),
  restrictFile: (cwd, path) => runScript(cwd, restrictFileScript, path),
  readText: readTextFile,
  remove: (path) => remove(path),
  writePrivate: (cwd, path, text) => runScript(cwd, privateWriteScript, path, text),
  keytool: keytoolWith(androidToolDeps),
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

// The passwords as this module writes them: in the keystore's record, in the Gradle properties and
// in the properties waiting for the `android` folder. Unreadable or missing files give none.
export async function keystorePasswords(projectDir: string, read: (path: string) => Promise<string> = readTextFile): Promise<string[]> {
  const folder = projectDir.replace(/\/+$/, "");
  const found = new Set<string>();
  const record = parseSecrets(await read(`${folder}/${signingDirName}/${keystoreJsonName}`).catch(() => ""));
  if (record) for (const password of [record.storePassword, record.keyPassword]) found.add(password);
  for (const file of [`${folder}/${keyPropertiesPath}`, `${folder}/${signingDirName}/${pendingKeyPropertiesName}`]) {
    const text = await read(file).catch(() => "");
    for (const [, value] of text.matchAll(/^[ \t]*(?:storePassword|keyPassword)[ \t]*[=:][ \t]*(.*?)[ \t]*\r?$/gm)) found.add(value);
  }
  found.delete("");
  return [...found];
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
  await deps.makePrivateFolder(folder, signing);

  let secrets: KeystoreSecrets;
  if (await deps.exists(keystore)) {
    const known = parseSecrets(await deps.readText(record).catch(() => ""));
    if (!known) throw new SigningError("keystore-unreadable");
    secrets = known;
    // A key made by an earlier version may still be readable by everyone.
    await deps.restrictFile(folder, keystore);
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
    // After the record: a key without its record could never be used again.
    await deps.restrictFile(folder, keystore);
  }

  const properties = keyPropertiesText(keystore, secrets);
  if (await deps.exists(`${folder}/android`)) {
    await deps.writePrivate(folder, `${folder}/${keyPropertiesPath}`, properties);
    await deps.remove(`${signing}/${pendingKeyPropertiesName}`).catch(() => {});
  } else {
    await deps.writePrivate(folder, `${signing}/${pendingKeyPropertiesName}`, properties);
  }
}

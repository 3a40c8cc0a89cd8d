// The upload keystore of a product, made and used by the application itself: its passwords come
// from the system's cryptographic random source, reach keytool and jarsigner through a private
// file rather than the command line, and live only in `keystore.json` (mode 0600). The key itself
// is mode 0600 in a folder of mode 0700 that the native side makes before any run of the product
// and covers in every such run: whoever copies it can sign updates once the passwords leak
// anywhere. The coding agent builds the bundle unsigned; the application then signs a copy of it
// with jarsigner in a sandbox that has no network, runs no program of the product and sees only
// the signing folder, and puts the signed copy where the build left the bundle. keytool and
// jarsigner are the ones of the Java installation the prerequisite check accepted, also when that
// is only reachable through JAVA_HOME.

import { sandboxStartPattern } from "../../agent/errors";
import { signingSandbox } from "../../agent/sandbox";
import { runTimed } from "../../agent/timedProcess";
import { invoke } from "../../shell/bridge";
import { exists, readTextFile } from "../../shell/services";
import { javaToolsIn, javaToolTimeoutMs, runJavaTool, type AndroidToolDeps } from "./prereqs";
import { cutText } from "../../shell/text";

export const signingDirName = "nirab-signing";
export const keystoreFileName = "upload-keystore.jks";
export const keystoreJsonName = "keystore.json";
// Where earlier versions wrote the passwords for Gradle; read only to find them (leavingPasswords.ts).
export const keyPropertiesPath = "android/key.properties";
export const pendingKeyPropertiesName = "key.properties";
// The signing step's own files in the signing folder, removed when it ends.
export const unsignedCopyName = "unsigned.aab";
export const signedCopyName = "signed.aab";
export const passwordFileName = ".signing-pass";
export const keyPasswordFileName = ".signing-keypass";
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

// What the native side moved aside from the signing folder's place and has not been answered:
// `setAside`, told once (a link, a file, a folder without a key); `waiting`, folders that hold an
// upload key and wait for the founder's word (they may be the founder's own key).
export interface PreparedFolder {
  setAside: string[];
  waiting: string[];
}

export interface SigningDeps {
  exists(path: string): Promise<boolean>;
  // Makes the product's signing folder as a plain folder only its owner may enter, or keeps the
  // one the application made; answers what lay in its place and was moved aside.
  prepareFolder(projectDir: string): Promise<PreparedFolder>;
  // Leaves a file readable and writable by its owner only.
  restrictFile(cwd: string, path: string): Promise<void>;
  readText(path: string): Promise<string>;
  // Resolves when the file is gone, also when it was never there.
  remove(cwd: string, path: string): Promise<void>;
  // Writes a file that only its owner can read, its text through standard input.
  writePrivate(cwd: string, path: string, text: string): Promise<void>;
  // Copies a file of the product to another place in it, following no link (paths relative).
  copyInProduct(projectDir: string, from: string, to: string): Promise<void>;
  keytool(cwd: string, args: readonly string[]): Promise<{ code: number; output: string }>;
  jarsigner(cwd: string, args: readonly string[]): Promise<{ code: number; output: string }>;
}

// umask first, so the file is never readable by others even for a moment; the text goes through
// standard input and never appears on a command line.
export const privateWriteScript = 'umask 077 && rm -f -- "$1.tmp" && cat > "$1.tmp" && chmod 600 -- "$1.tmp" && mv -f -- "$1.tmp" "$1"';
// keytool writes the keystore by the process umask; the private folder covers it until then.
export const restrictFileScript = 'chmod 600 -- "$1"';
export const removeScript = 'rm -f -- "$1"';

// Every step on the key's files runs where the signing steps run: of the product only its signing
// folder, no network.
async function runScript(cwd: string, script: string, path: string, stdin?: string): Promise<void> {
  const result = await runTimed("sh", ["-c", script, "sh", path], {
    cwd,
    ...(stdin === undefined ? {} : { stdin }),
    sandbox: signingSandbox,
    timeoutMs: javaToolTimeoutMs,
  });
  if (result.timedOut || result.code !== 0) throw new Error(`private file step failed: ${result.stderr.slice(0, 300)}`);
}

// A Java tool found the way the prerequisite check finds Java; one that starts nowhere fails like
// one that fails. A sandbox that could not be made started no tool at all: that failure goes on
// as it is, to be told as what it is.
export function javaToolWith(tool: "keytool" | "jarsigner", tools: AndroidToolDeps): SigningDeps["keytool"] {
  return async (cwd, args) => {
    try {
      const result = await runJavaTool(tool, args, cwd, tools);
      return { code: result.timedOut ? -1 : result.code, output: `${result.stdout}\n${result.stderr}` };
    } catch (failure) {
      if (sandboxStartPattern.test(failure instanceof Error ? failure.message : String(failure))) throw failure;
      return { code: -1, output: String(failure) };
    }
  };
}

export const keytoolWith = (tools: AndroidToolDeps) => javaToolWith("keytool", tools);

const signingTools = javaToolsIn(signingSandbox);

const namesIn = (value: unknown): string[] => (Array.isArray(value) ? value.filter((name): name is string => typeof name === "string") : []);

export const signingDeps: SigningDeps = {
  exists,
  prepareFolder: async (projectDir) => {
    const answer = await invoke<{ setAside?: unknown; waiting?: unknown }>("signing_folder_prepare", { projectDir });
    return { setAside: namesIn(answer?.setAside), waiting: namesIn(answer?.waiting) };
  },
  restrictFile: (cwd, path) => runScript(cwd, restrictFileScript, path),
  readText: readTextFile,
  remove: (cwd, path) => runScript(cwd, removeScript, path),
  writePrivate: (cwd, path, text) => runScript(cwd, privateWriteScript, path, text),
  copyInProduct: (projectDir, from, to) => invoke<void>("copy_in_product", { projectDir, from, to }),
  keytool: javaToolWith("keytool", signingTools),
  jarsigner: javaToolWith("jarsigner", signingTools),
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

// The passwords as this module writes them, in the keystore's record, and as earlier versions
// also wrote them for Gradle (in the product's `android` folder, or waiting beside the key). Unreadable or missing files give none.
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
  constructor(
    readonly code: "keystore-unreadable" | "keytool-failed" | "jarsigner-failed" | "signing-set-aside" | "signing-key-waiting",
    // What was moved aside from the signing folder's place ("signing-set-aside"), or the keys that
    // wait for the founder's word ("signing-key-waiting").
    readonly setAside: readonly string[] = [],
  ) {
    super(code);
    this.name = "SigningError";
  }
}

// The signing folder, made by the native side; what stood in its place is never used, and the
// founder is told what was moved aside. While a key moved aside waits for the founder's word, no
// key is made and nothing is signed.
async function signingFolder(folder: string, deps: SigningDeps): Promise<void> {
  const { setAside, waiting } = await deps.prepareFolder(folder);
  if (setAside.length > 0) throw new SigningError("signing-set-aside", setAside);
  if (waiting.length > 0) throw new SigningError("signing-key-waiting", waiting);
}

// Makes the keystore when there is none (an existing one is never replaced: Play refuses updates
// signed with another key). The folder it lies in is one the native side made and recorded as its
// own: a folder at that name it did not make (a first run's, a clone's) was moved aside first,
// with whatever key it held.
export async function ensureUploadKeystore(projectDir: string, appName: string, deps: SigningDeps = signingDeps): Promise<void> {
  const folder = projectDir.replace(/\/+$/, "");
  const keystore = `${signingDirName}/${keystoreFileName}`;
  const record = `${signingDirName}/${keystoreJsonName}`;
  await signingFolder(folder, deps);

  if (await deps.exists(`${folder}/${keystore}`)) {
    if (!parseSecrets(await deps.readText(`${folder}/${record}`).catch(() => ""))) throw new SigningError("keystore-unreadable");
    // A key made by an earlier version may still be readable by everyone.
    await deps.restrictFile(folder, keystore);
    return;
  }
  const password = strongPassword();
  const secrets: KeystoreSecrets = { storePassword: password, keyPassword: password, keyAlias, storeFile: keystoreFileName };
  const passwordFile = `${signingDirName}/.keytool-pass`;
  await deps.writePrivate(folder, passwordFile, `${password}\n`);
  try {
    const made = await deps.keytool(folder, [
      "-genkeypair",
      "-keystore", keystore,
      "-alias", keyAlias,
      "-keyalg", "RSA",
      "-keysize", "2048",
      "-validity", "10000",
      "-storepass:file", passwordFile,
      "-keypass:file", passwordFile,
      "-dname", distinguishedName(appName),
      "-noprompt",
    ]);
    if (made.code !== 0 || !(await deps.exists(`${folder}/${keystore}`))) {
      console.warn("[nirab] keytool failed", made.output.slice(0, 500));
      await deps.remove(folder, keystore).catch(() => {});
      throw new SigningError("keytool-failed");
    }
  } finally {
    await deps.remove(folder, passwordFile).catch(() => {});
  }
  await deps.writePrivate(folder, record, `${JSON.stringify(secrets, null, 2)}\n`);
  // After the record: a key without its record could never be used again.
  await deps.restrictFile(folder, keystore);
}

// Signs the bundle the build left at `bundlePath` (relative to the product) with the upload key:
// a copy of it goes into the signing folder, jarsigner signs that copy there, and the signed copy
// replaces the bundle. The passwords reach jarsigner through private files of that folder.
export async function signBundle(projectDir: string, bundlePath: string, deps: SigningDeps = signingDeps): Promise<void> {
  const folder = projectDir.replace(/\/+$/, "");
  await signingFolder(folder, deps);
  const secrets = parseSecrets(await deps.readText(`${folder}/${signingDirName}/${keystoreJsonName}`).catch(() => ""));
  if (!secrets) throw new SigningError("keystore-unreadable");
  const inFolder = (name: string) => `${signingDirName}/${name}`;
  const scratch = [passwordFileName, keyPasswordFileName, unsignedCopyName, signedCopyName].map(inFolder);
  try {
    await deps.copyInProduct(folder, bundlePath, inFolder(unsignedCopyName));
    await deps.writePrivate(folder, inFolder(passwordFileName), `${secrets.storePassword}\n`);
    await deps.writePrivate(folder, inFolder(keyPasswordFileName), `${secrets.keyPassword}\n`);
    const signed = await deps.jarsigner(folder, [
      "-J-Duser.language=en",
      "-J-Duser.country=US",
      // The key this module made, whatever its record names.
      "-keystore", inFolder(keystoreFileName),
      "-storepass:file", inFolder(passwordFileName),
      "-keypass:file", inFolder(keyPasswordFileName),
      "-signedjar", inFolder(signedCopyName),
      inFolder(unsignedCopyName),
      secrets.keyAlias,
    ]);
    if (signed.code !== 0 || !(await deps.exists(`${folder}/${inFolder(signedCopyName)}`))) {
      console.warn("[nirab] jarsigner failed", signed.output.slice(0, 500));
      throw new SigningError("jarsigner-failed");
    }
    await deps.copyInProduct(folder, inFolder(signedCopyName), bundlePath);
  } finally {
    for (const file of scratch) await deps.remove(folder, file).catch(() => {});
  }
}

// ---- a key moved aside that waits for the founder ----------------------------------------------
//
// A folder moved aside from the signing folder's place that holds an upload key may be the
// founder's own (a backup brought back, a renamed or moved product, an earlier version's) or one a
// run of the product left. The founder decides, from what keytool tells of it: its certificate's
// name, date and SHA-256 fingerprint. keytool reads it in the signing sandbox, where the native
// side shows that folder read-only in the signing folder's place and no program of the product
// runs; its password reaches keytool on standard input.

export interface WaitingKeyFacts {
  // keytool opened the key with the passwords kept beside it.
  opened: boolean;
  owner: string | null;
  // When the certificate became valid (when the key was made), in milliseconds.
  madeAt: number | null;
  fingerprint: string | null;
}

export interface WaitingKeyDeps {
  waiting(projectDir: string): Promise<string[]>;
  // A file of the waiting folder `name` (relative to the signing folder), read in its sandbox.
  readWaiting(projectDir: string, name: string, file: string): Promise<string>;
  keytoolWaiting(projectDir: string, name: string, args: readonly string[], stdin: string): Promise<{ code: number; output: string }>;
  use(projectDir: string, name: string): Promise<void>;
  keepAside(projectDir: string, name: string): Promise<void>;
}

const waitingSandbox = (name: string) => ({ ...signingSandbox, signingAside: name });

export const waitingKeyDeps: WaitingKeyDeps = {
  waiting: async (projectDir) => namesIn(await invoke<unknown>("signing_keys_waiting", { projectDir })),
  readWaiting: async (projectDir, name, file) => {
    const result = await runTimed("cat", ["--", `${signingDirName}/${file}`], { cwd: projectDir, sandbox: waitingSandbox(name), timeoutMs: javaToolTimeoutMs });
    if (result.timedOut || result.code !== 0) throw new Error(`the waiting key's ${file} could not be read: ${result.stderr.slice(0, 300)}`);
    return result.stdout;
  },
  keytoolWaiting: (projectDir, name, args, stdin) => {
    const sandbox = waitingSandbox(name);
    const tools = javaToolsIn(sandbox);
    return javaToolWith("keytool", { ...tools, run: (program, toolArgs, cwd) => runTimed(program, toolArgs, { ...(cwd ? { cwd, sandbox } : {}), stdin, timeoutMs: javaToolTimeoutMs }) })(projectDir, args);
  },
  use: (projectDir, name) => invoke<void>("signing_key_use", { projectDir, name }),
  keepAside: (projectDir, name) => invoke<void>("signing_key_keep_aside", { projectDir, name }),
};

const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// keytool's listing in English with the time in UTC (as it is asked for below): "Owner: CN=…",
// "Valid from: Fri Dec 18 03:36:01 UTC 2026 until: …", "SHA256: 2C:64:…", "Entry type: PrivateKeyEntry".
export function keyFactsOf(listing: string): WaitingKeyFacts {
  const owner = /^Owner: (.+)$/m.exec(listing)?.[1]?.trim() ?? null;
  const fingerprint = /^\s*SHA256: ([0-9A-F]{2}(?::[0-9A-F]{2}){31})\s*$/m.exec(listing)?.[1] ?? null;
  const from = /^Valid from: \w{3} (\w{3}) (\d{1,2}) (\d{2}):(\d{2}):(\d{2}) UTC (\d{4}) until:/m.exec(listing);
  const month = from ? months.indexOf(from[1]!) : -1;
  const madeAt = from && month >= 0 ? Date.UTC(Number(from[6]), month, Number(from[2]), Number(from[3]), Number(from[4]), Number(from[5])) : null;
  const opened = /^Entry type: PrivateKeyEntry$/m.test(listing) && fingerprint !== null;
  return { opened, owner, madeAt, fingerprint };
}

const notOpened: WaitingKeyFacts = { opened: false, owner: null, madeAt: null, fingerprint: null };

// What keytool tells of the waiting key `name`. A key whose passwords are missing or do not open
// it is told as not opened; a sandbox that could not be made goes on as the failure it is.
export async function inspectWaitingKey(projectDir: string, name: string, deps: WaitingKeyDeps = waitingKeyDeps): Promise<WaitingKeyFacts> {
  const folder = projectDir.replace(/\/+$/, "");
  let secrets: KeystoreSecrets | null = null;
  try {
    secrets = parseSecrets(await deps.readWaiting(folder, name, keystoreJsonName));
  } catch (failure) {
    if (sandboxStartPattern.test(failure instanceof Error ? failure.message : String(failure))) throw failure;
  }
  if (!secrets) return notOpened;
  const listed = await deps.keytoolWaiting(
    folder,
    name,
    ["-J-Duser.language=en", "-J-Duser.country=US", "-J-Duser.timezone=UTC", "-list", "-v", "-keystore", `${signingDirName}/${keystoreFileName}`, "-alias", secrets.keyAlias],
    `${secrets.storePassword}\n`,
  );
  if (listed.code !== 0) return notOpened;
  return keyFactsOf(listed.output);
}

// "Use this key": keytool looks at the key once more, and only the key the founder saw (by its
// fingerprint) goes back to the signing folder's place, recorded as the product's from then on.
export async function useWaitingKey(projectDir: string, name: string, fingerprint: string, deps: WaitingKeyDeps = waitingKeyDeps): Promise<void> {
  const folder = projectDir.replace(/\/+$/, "");
  const now = await inspectWaitingKey(folder, name, deps);
  if (!now.opened || now.fingerprint !== fingerprint) throw new SigningError("keystore-unreadable");
  await deps.use(folder, name);
}

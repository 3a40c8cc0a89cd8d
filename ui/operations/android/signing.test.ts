import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";

import type { TimedResult } from "../../agent/timedProcess";
import { checkAndroidPrereqs, verifyAabSignature, type AndroidToolDeps } from "./prereqs";
import {
  distinguishedName,
  ensureUploadKeystore,
  keytoolWith,
  privateFolderScript,
  privateWriteScript,
  restrictFileScript,
  SigningError,
  type SigningDeps,
} from "./signing";

const fixtures = path.resolve(__dirname, "../../../tests/fixtures/android");

// This machine's programs, started with the PATH given (the tests' own by default) and the
// JAVA_HOME given; every command line is recorded.
function realTools(commandLines: string[][], env: { PATH?: string; JAVA_HOME?: string } = {}): AndroidToolDeps {
  return {
    run: async (program, args, cwd): Promise<TimedResult> => {
      commandLines.push([program, ...args]);
      const result = spawnSync(program, args, { cwd, encoding: "utf8", timeout: 60_000, env: { ...process.env, PATH: env.PATH ?? process.env.PATH } });
      if (result.error) throw result.error.message;
      return { code: result.status ?? -1, stdout: result.stdout, stderr: result.stderr, timedOut: false };
    },
    readEnv: async () => env.JAVA_HOME ?? null,
    detectSdk: async () => "/sdk",
  };
}

// The real keytool and shell on a real folder.
function realSigning(tools?: AndroidToolDeps) {
  const commandLines: string[][] = [];
  const script = (source: string) => async (cwd: string, file: string, text?: string) => {
    const args = ["-c", source, "sh", file];
    commandLines.push(["sh", ...args]);
    const result = spawnSync("sh", args, { cwd, input: text ?? "", encoding: "utf8" });
    if (result.status !== 0) throw new Error(result.stderr);
  };
  const deps: SigningDeps = {
    exists: async (file) => existsSync(file),
    makePrivateFolder: script(privateFolderScript),
    restrictFile: script(restrictFileScript),
    readText: async (file) => readFileSync(file, "utf8"),
    remove: async (file) => rmSync(file),
    writePrivate: script(privateWriteScript),
    keytool: keytoolWith(tools ?? realTools(commandLines)),
  };
  return { deps, commandLines };
}

const mode = (file: string) => statSync(file).mode & 0o777;
// The JDK behind the keytool on this machine's PATH.
const jdkHome = () => path.dirname(path.dirname(realpathSync(execFileSync("sh", ["-c", "command -v keytool"], { encoding: "utf8" }).trim())));

describe("the upload keystore", () => {
  it("is made once by keytool, with its secrets only in two private files", async () => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-keystore-"));
    const { deps, commandLines } = realSigning();
    await ensureUploadKeystore(product, "Kafe, Sipariş=1", deps);

    const signing = path.join(product, "nirab-signing");
    const record = JSON.parse(readFileSync(path.join(signing, "keystore.json"), "utf8"));
    expect(Object.keys(record).sort()).toEqual(["keyAlias", "keyPassword", "storeFile", "storePassword"]);
    expect(record).toMatchObject({ keyAlias: "upload", storeFile: "upload-keystore.jks" });
    expect(Buffer.from(record.storePassword, "base64")).toHaveLength(24);
    expect(mode(path.join(signing, "keystore.json"))).toBe(0o600);
    // No android folder yet: the properties wait beside the key.
    const pending = path.join(signing, "key.properties");
    expect(mode(pending)).toBe(0o600);
    expect(readFileSync(pending, "utf8")).toBe(
      `storeFile=${signing}/upload-keystore.jks\nstorePassword=${record.storePassword}\nkeyAlias=upload\nkeyPassword=${record.keyPassword}\n`,
    );
    expect(existsSync(path.join(signing, ".keytool-pass"))).toBe(false);
    expect(mode(signing)).toBe(0o700);
    expect(mode(path.join(signing, "upload-keystore.jks"))).toBe(0o600);
    for (const line of commandLines) expect(line.join(" ")).not.toContain(record.storePassword);

    const listed = execFileSync("keytool", ["-list", "-v", "-keystore", path.join(signing, "upload-keystore.jks"), "-storepass", record.storePassword], { encoding: "utf8" });
    expect(listed).toMatch(/Alias name: upload/);
    expect(listed).toMatch(/CN=Kafe Sipariş 1, O=Nirab, C=TR/);

    // A second run keeps the key, closes a key and folder left open by an earlier version, and
    // moves the properties into the android folder.
    const key = readFileSync(path.join(signing, "upload-keystore.jks"));
    chmodSync(signing, 0o755);
    chmodSync(path.join(signing, "upload-keystore.jks"), 0o644);
    mkdirSync(path.join(product, "android"));
    await ensureUploadKeystore(product, "Kafe", deps);
    expect(readFileSync(path.join(signing, "upload-keystore.jks")).equals(key)).toBe(true);
    expect(mode(signing)).toBe(0o700);
    expect(mode(path.join(signing, "upload-keystore.jks"))).toBe(0o600);
    expect(mode(path.join(product, "android/key.properties"))).toBe(0o600);
    expect(readFileSync(path.join(product, "android/key.properties"), "utf8")).toContain(`storePassword=${record.storePassword}\n`);
    expect(existsSync(pending)).toBe(false);
    expect(commandLines.filter((line) => line[0] === "keytool")).toHaveLength(1);
  }, 60_000);

  it("on a machine whose Java is only under JAVA_HOME passes the check, makes the key and verifies a bundle signed with it", async () => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-keystore-"));
    const home = jdkHome();
    // A PATH with the shell's tools and no Java tool at all.
    const bin = path.join(product, "bin");
    mkdirSync(bin);
    const calls: string[][] = [];
    const tools = realTools(calls, { PATH: bin, JAVA_HOME: `${home}/` });
    expect(spawnSync("keytool", ["-help"], { env: { PATH: bin } }).error).toBeTruthy();

    expect(await checkAndroidPrereqs(tools)).toEqual({ issue: null, javaMajor: expect.any(Number) });
    const { deps } = realSigning(tools);
    await ensureUploadKeystore(product, "Kafe", deps);
    const keystore = path.join(product, "nirab-signing/upload-keystore.jks");
    expect(mode(keystore)).toBe(0o600);
    expect(calls.filter((line) => line[0].endsWith("keytool")).map((line) => line[0])).toEqual(["keytool", `${home}/bin/keytool`]);

    const record = JSON.parse(readFileSync(path.join(product, "nirab-signing/keystore.json"), "utf8"));
    const bundle = path.join(product, "app-release.aab");
    copyFileSync(path.join(fixtures, "app-release.aab"), bundle);
    writeFileSync(path.join(product, "pass"), `${record.storePassword}\n`, { mode: 0o600 });
    execFileSync(`${home}/bin/jarsigner`, ["-keystore", keystore, "-storepass:file", "pass", "-keypass:file", "pass", bundle, "upload"], { cwd: product, stdio: "ignore" });
    expect(await verifyAabSignature(product, "app-release.aab", tools)).toBe("verified");
    rmSync(product, { recursive: true, force: true });
  }, 120_000);

  it("never replaces a keystore whose passwords cannot be read", async () => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-keystore-"));
    mkdirSync(path.join(product, "nirab-signing"));
    execFileSync("sh", ["-c", "echo key > nirab-signing/upload-keystore.jks"], { cwd: product });
    const { deps } = realSigning();
    await expect(ensureUploadKeystore(product, "Shop", deps)).rejects.toEqual(new SigningError("keystore-unreadable"));
    expect(readFileSync(path.join(product, "nirab-signing/upload-keystore.jks"), "utf8")).toBe("key\n");
  });

  it.each([
    ["Kafe", "CN=Kafe, O=Nirab, C=TR"],
    ['a,b+c="d"\\<e>;#f', "CN=a b c d e f, O=Nirab, C=TR"],
    ["   ", "CN=App, O=Nirab, C=TR"],
  ])("the owner %j is written %j", (name, dn) => {
    expect(distinguishedName(name)).toBe(dn);
  });
});

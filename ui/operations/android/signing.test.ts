import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";

import type { TimedResult } from "../../agent/timedProcess";
import { checkAndroidPrereqs, verifyAabSignature, type AndroidToolDeps } from "./prereqs";
import {
  distinguishedName,
  ensureUploadKeystore,
  inspectWaitingKey,
  javaToolWith,
  privateWriteScript,
  removeScript,
  restrictFileScript,
  signBundle,
  SigningError,
  useWaitingKey,
  type SigningDeps,
  type WaitingKeyDeps,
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

// The real keytool, jarsigner and shell on a real folder; the signing folder made as the native
// side makes it (plain, mode 0700), the copies by the file system.
function realSigning(tools?: AndroidToolDeps) {
  const commandLines: string[][] = [];
  const script = (source: string) => async (cwd: string, file: string, text?: string) => {
    const args = ["-c", source, "sh", file];
    commandLines.push(["sh", ...args]);
    const result = spawnSync("sh", args, { cwd, input: text ?? "", encoding: "utf8" });
    if (result.status !== 0) throw new Error(result.stderr);
  };
  const java = tools ?? realTools(commandLines);
  const deps: SigningDeps = {
    exists: async (file) => existsSync(file),
    prepareFolder: async (dir) => {
      mkdirSync(path.join(dir, "nirab-signing"), { recursive: true });
      chmodSync(path.join(dir, "nirab-signing"), 0o700);
      return { setAside: [], waiting: [] };
    },
    restrictFile: script(restrictFileScript),
    readText: async (file) => readFileSync(file, "utf8"),
    remove: script(removeScript),
    writePrivate: script(privateWriteScript),
    copyInProduct: async (dir, from, to) => copyFileSync(path.join(dir, from), path.join(dir, to)),
    keytool: javaToolWith("keytool", java),
    jarsigner: javaToolWith("jarsigner", java),
  };
  return { deps, commandLines };
}

const mode = (file: string) => statSync(file).mode & 0o777;
// The JDK behind the keytool on this machine's PATH.
const jdkHome = () => path.dirname(path.dirname(realpathSync(execFileSync("sh", ["-c", "command -v keytool"], { encoding: "utf8" }).trim())));

describe("the upload keystore", () => {
  it("is made once by keytool, with its secrets only in one private file", async () => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-keystore-"));
    const { deps, commandLines } = realSigning();
    await ensureUploadKeystore(product, "Kafe, Sipariş=1", deps);

    const signing = path.join(product, "nirab-signing");
    const record = JSON.parse(readFileSync(path.join(signing, "keystore.json"), "utf8"));
    expect(Object.keys(record).sort()).toEqual(["keyAlias", "keyPassword", "storeFile", "storePassword"]);
    expect(record).toMatchObject({ keyAlias: "upload", storeFile: "upload-keystore.jks" });
    expect(Buffer.from(record.storePassword, "base64")).toHaveLength(24);
    expect(mode(path.join(signing, "keystore.json"))).toBe(0o600);
    expect(readdirSync(signing).sort()).toEqual(["keystore.json", "upload-keystore.jks"]);
    expect(mode(signing)).toBe(0o700);
    expect(mode(path.join(signing, "upload-keystore.jks"))).toBe(0o600);
    for (const line of commandLines) expect(line.join(" ")).not.toContain(record.storePassword);

    const listed = execFileSync("keytool", ["-list", "-v", "-keystore", path.join(signing, "upload-keystore.jks"), "-storepass", record.storePassword], { encoding: "utf8" });
    expect(listed).toMatch(/Alias name: upload/);
    expect(listed).toMatch(/CN=Kafe Sipariş 1, O=Nirab, C=TR/);

    // A second run keeps the key, closes a key left open by an earlier version, and writes no
    // properties for Gradle anywhere.
    const key = readFileSync(path.join(signing, "upload-keystore.jks"));
    chmodSync(signing, 0o755);
    chmodSync(path.join(signing, "upload-keystore.jks"), 0o644);
    mkdirSync(path.join(product, "android"));
    await ensureUploadKeystore(product, "Kafe", deps);
    expect(readFileSync(path.join(signing, "upload-keystore.jks")).equals(key)).toBe(true);
    expect(mode(signing)).toBe(0o700);
    expect(mode(path.join(signing, "upload-keystore.jks"))).toBe(0o600);
    expect(readdirSync(path.join(product, "android"))).toEqual([]);
    expect(readdirSync(signing).sort()).toEqual(["keystore.json", "upload-keystore.jks"]);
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

    const bundle = "android/app/build/outputs/bundle/release/app-release.aab";
    mkdirSync(path.join(product, path.dirname(bundle)), { recursive: true });
    copyFileSync(path.join(fixtures, "app-release.aab"), path.join(product, bundle));
    expect(await verifyAabSignature(product, bundle, tools)).toBe("unsigned");
    await signBundle(product, bundle, deps);
    expect(calls.filter((line) => line[0].endsWith("jarsigner")).map((line) => line[0])).toEqual(["jarsigner", `${home}/bin/jarsigner`, "jarsigner", `${home}/bin/jarsigner`]);
    expect(await verifyAabSignature(product, bundle, tools)).toBe("verified");
    rmSync(product, { recursive: true, force: true });
  }, 120_000);

  it("signs the unsigned bundle the build left with the upload key, its passwords on no command line", async () => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-keystore-"));
    const { deps, commandLines } = realSigning();
    await ensureUploadKeystore(product, "Kafe", deps);
    const record = JSON.parse(readFileSync(path.join(product, "nirab-signing/keystore.json"), "utf8"));
    const bundle = "android/app/build/outputs/bundle/release/app-release.aab";
    mkdirSync(path.join(product, path.dirname(bundle)), { recursive: true });
    copyFileSync(path.join(fixtures, "app-release.aab"), path.join(product, bundle));

    await signBundle(product, bundle, deps);
    const check = realTools([]);
    expect(await verifyAabSignature(product, bundle, check)).toBe("verified");
    // Signed by the upload key and by nothing else.
    const certs = execFileSync("jarsigner", ["-J-Duser.language=en", "-verify", "-verbose", "-certs", bundle], { cwd: product, encoding: "utf8" });
    expect(certs).toMatch(/CN=Kafe, O=Nirab, C=TR/);
    const listed = execFileSync("keytool", ["-list", "-v", "-keystore", "nirab-signing/upload-keystore.jks", "-storepass", record.storePassword], { cwd: product, encoding: "utf8" });
    const fingerprint = /SHA256: ([0-9A-F:]+)/.exec(listed)![1];
    expect(execFileSync("keytool", ["-printcert", "-jarfile", bundle], { cwd: product, encoding: "utf8" })).toContain(fingerprint);
    // The step's copies and password files are gone; only the key and its record stay.
    expect(readdirSync(path.join(product, "nirab-signing")).sort()).toEqual(["keystore.json", "upload-keystore.jks"]);
    for (const line of commandLines) expect(line.join(" ")).not.toContain(record.storePassword);
    expect(commandLines.find((line) => line[0] === "jarsigner")).toEqual([
      "jarsigner", "-J-Duser.language=en", "-J-Duser.country=US",
      "-keystore", "nirab-signing/upload-keystore.jks",
      "-storepass:file", "nirab-signing/.signing-pass",
      "-keypass:file", "nirab-signing/.signing-keypass",
      "-signedjar", "nirab-signing/signed.aab", "nirab-signing/unsigned.aab", "upload",
    ]);
    rmSync(product, { recursive: true, force: true });
  }, 120_000);

  it.each([
    ["the key's record is unreadable", "keystore-unreadable"],
    ["jarsigner refuses the file", "jarsigner-failed"],
  ] as const)("fails to sign when %s, leaving no password file behind", async (what, code) => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-keystore-"));
    const { deps } = realSigning();
    await ensureUploadKeystore(product, "Kafe", deps);
    if (code === "keystore-unreadable") rmSync(path.join(product, "nirab-signing/keystore.json"));
    execFileSync("sh", ["-c", "mkdir -p out && echo 'not a bundle' > out/app.aab"], { cwd: product });
    await expect(signBundle(product, "out/app.aab", deps), what).rejects.toEqual(new SigningError(code));
    expect(readdirSync(path.join(product, "nirab-signing")).filter((name) => name.startsWith(".") || name.endsWith(".aab"))).toEqual([]);
    expect(readFileSync(path.join(product, "out/app.aab"), "utf8")).toBe("not a bundle\n");
    rmSync(product, { recursive: true, force: true });
  }, 60_000);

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

describe("a Java tool of the signing steps", () => {
  const failing = (failure: unknown): AndroidToolDeps => ({
    run: async () => {
      throw failure;
    },
    readEnv: async () => null,
    detectSdk: async () => null,
  });

  it("passes on a sandbox that could not be made, which started no tool", async () => {
    const said = "the sandbox could not be made: bwrap: loopback: Failed RTM_NEWADDR: No child processes";
    await expect(javaToolWith("keytool", failing(new Error(said)))("/p", ["-help"])).rejects.toThrow(said);
  });

  it("fails like a failing tool when it could not be started otherwise", async () => {
    expect(await javaToolWith("jarsigner", failing(new Error("No such file or directory (os error 2)")))("/p", ["-help"])).toEqual({
      code: -1,
      output: "Error: No such file or directory (os error 2)",
    });
  });
});

// A folder moved aside with a key in it, as the native side keeps it: keytool reads it with the
// password on standard input; here the folder stands at its own name in a product of its own.
function waitingKeyFolder(password: string | null, keystorePassword = "founder-pass-1") {
  const product = mkdtempSync(path.join(tmpdir(), "nirab-waiting-"));
  const folder = path.join(product, "nirab-signing-set-aside");
  mkdirSync(folder);
  execFileSync("keytool", ["-genkeypair", "-keystore", path.join(folder, "upload-keystore.jks"), "-alias", "upload", "-keyalg", "RSA", "-keysize", "2048", "-validity", "100", "-storepass", keystorePassword, "-keypass", keystorePassword, "-dname", "CN=Kafe Sipariş, O=Nirab, C=TR", "-noprompt"], { stdio: "ignore" });
  if (password !== null) execFileSync("sh", ["-c", `printf '%s' '{"storePassword":"${password}","keyPassword":"${password}","keyAlias":"upload"}' > "$1"`, "sh", path.join(folder, "keystore.json")]);
  const fingerprint = /SHA256: ([0-9A-F:]+)/.exec(execFileSync("keytool", ["-list", "-v", "-keystore", path.join(folder, "upload-keystore.jks"), "-storepass", keystorePassword], { encoding: "utf8" }))![1]!;
  const uses: string[] = [];
  const stdins: string[] = [];
  const inFolder = (args: readonly string[]) => args.map((arg) => arg.replace(/^nirab-signing\//, "nirab-signing-set-aside/"));
  const deps: WaitingKeyDeps = {
    waiting: async () => ["nirab-signing-set-aside"],
    readWaiting: async (dir, _name, file) => readFileSync(path.join(dir, "nirab-signing-set-aside", file), "utf8"),
    keytoolWaiting: async (dir, _name, args, stdin) => {
      stdins.push(stdin);
      const result = spawnSync("keytool", inFolder(args), { cwd: dir, input: stdin, encoding: "utf8", timeout: 60_000 });
      return { code: result.status ?? -1, output: `${result.stdout}\n${result.stderr}` };
    },
    use: async (_dir, name) => void uses.push(name),
    keepAside: async () => {},
  };
  return { product, fingerprint, deps, uses, stdins };
}

describe("a key set aside that waits for the founder", () => {
  it("is read by keytool: the certificate's name, the day it was made and its SHA-256 fingerprint", async () => {
    const before = Date.now() - 60_000;
    const { product, fingerprint, deps, stdins } = waitingKeyFolder("founder-pass-1");
    const facts = await inspectWaitingKey(product, "nirab-signing-set-aside", deps);
    expect(facts).toMatchObject({ opened: true, owner: "CN=Kafe Sipariş, O=Nirab, C=TR", fingerprint });
    expect(facts.fingerprint).toMatch(/^[0-9A-F]{2}(:[0-9A-F]{2}){31}$/);
    expect(facts.madeAt).toBeGreaterThanOrEqual(Math.floor(before / 1000) * 1000);
    expect(facts.madeAt).toBeLessThanOrEqual(Date.now());
    expect(stdins).toEqual(["founder-pass-1\n"]);
    rmSync(product, { recursive: true, force: true });
  }, 60_000);

  it.each([
    ["passwords that do not open it", "wrong-pass"],
    ["no passwords beside it", null],
  ] as const)("is not opened with %s", async (_what, password) => {
    const { product, deps } = waitingKeyFolder(password);
    expect(await inspectWaitingKey(product, "nirab-signing-set-aside", deps)).toEqual({ opened: false, owner: null, madeAt: null, fingerprint: null });
    rmSync(product, { recursive: true, force: true });
  }, 60_000);

  it("is used only with the fingerprint the founder saw", async () => {
    const { product, fingerprint, deps, uses } = waitingKeyFolder("founder-pass-1");
    await expect(useWaitingKey(product, "nirab-signing-set-aside", fingerprint.replace(/^../, "00"), deps)).rejects.toThrow("keystore-unreadable");
    expect(uses).toEqual([]);
    await useWaitingKey(product, "nirab-signing-set-aside", fingerprint, deps);
    expect(uses).toEqual(["nirab-signing-set-aside"]);
    rmSync(product, { recursive: true, force: true });
  }, 60_000);

  it("stops the making of a key and the signing until the founder has decided", async () => {
    const product = mkdtempSync(path.join(tmpdir(), "nirab-keystore-"));
    const { deps, commandLines } = realSigning();
    const waiting: SigningDeps = { ...deps, prepareFolder: async (dir) => ({ ...(await deps.prepareFolder(dir)), waiting: ["nirab-signing-set-aside"] }) };
    await expect(ensureUploadKeystore(product, "Kafe", waiting)).rejects.toMatchObject({ code: "signing-key-waiting", setAside: ["nirab-signing-set-aside"] });
    await expect(signBundle(product, "app.aab", waiting)).rejects.toMatchObject({ code: "signing-key-waiting" });
    expect(commandLines).toEqual([]);
    expect(readdirSync(path.join(product, "nirab-signing"))).toEqual([]);
    rmSync(product, { recursive: true, force: true });
  });
});

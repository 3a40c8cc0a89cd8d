import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";

import { distinguishedName, ensureUploadKeystore, privateWriteScript, SigningError, type SigningDeps } from "./signing";

// The real keytool and shell on a real folder; every command line is recorded.
function realSigning() {
  const commandLines: string[][] = [];
  const deps: SigningDeps = {
    exists: async (file) => existsSync(file),
    mkdir: async (dir) => void mkdirSync(dir, { recursive: true }),
    readText: async (file) => readFileSync(file, "utf8"),
    remove: async (file) => rmSync(file),
    writePrivate: async (cwd, file, text) => {
      const args = ["-c", privateWriteScript, "sh", file];
      commandLines.push(["sh", ...args]);
      const result = spawnSync("sh", args, { cwd, input: text, encoding: "utf8" });
      if (result.status !== 0) throw new Error(result.stderr);
    },
    keytool: async (cwd, args) => {
      commandLines.push(["keytool", ...args]);
      const result = spawnSync("keytool", args, { cwd, encoding: "utf8", timeout: 60_000 });
      return { code: result.status ?? -1, output: `${result.stdout}${result.stderr}` };
    },
  };
  return { deps, commandLines };
}

const mode = (file: string) => statSync(file).mode & 0o777;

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
    for (const line of commandLines) expect(line.join(" ")).not.toContain(record.storePassword);

    const listed = execFileSync("keytool", ["-list", "-v", "-keystore", path.join(signing, "upload-keystore.jks"), "-storepass", record.storePassword], { encoding: "utf8" });
    expect(listed).toMatch(/Alias name: upload/);
    expect(listed).toMatch(/CN=Kafe Sipariş 1, O=Nirab, C=TR/);

    // A second run keeps the key and moves the properties into the android folder.
    const key = readFileSync(path.join(signing, "upload-keystore.jks"));
    mkdirSync(path.join(product, "android"));
    await ensureUploadKeystore(product, "Kafe", deps);
    expect(readFileSync(path.join(signing, "upload-keystore.jks")).equals(key)).toBe(true);
    expect(mode(path.join(product, "android/key.properties"))).toBe(0o600);
    expect(readFileSync(path.join(product, "android/key.properties"), "utf8")).toContain(`storePassword=${record.storePassword}\n`);
    expect(existsSync(pending)).toBe(false);
    expect(commandLines.filter((line) => line[0] === "keytool")).toHaveLength(1);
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

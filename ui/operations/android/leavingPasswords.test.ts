import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { classifyError } from "../../agent/errors";
import { serveRealChildren, type RealChildren } from "../../agent/testing/realChild";
import { git as gitIn, gitEnv } from "../../agent/testing/realGit";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
// @ts-expect-error: the stand-in is plain JavaScript shared with the end-to-end suites.
import { startFakeGithub } from "../../../tests/fakes/github-host.mjs";
import { pushToGithub } from "../exports/gitPush";
import { exportSourceZip } from "../exports/sourceZip";
import { collectCodeSnapshot } from "../network/codeSnapshot";
import { collectDeployFiles } from "../publish/deploy";
import { bytesCarry, firstFileCarrying, leavingPasswordTexts, passwordsFoundIn } from "./leavingPasswords";
import { keystorePasswords } from "./signing";

// Passwords as the application makes them (24 random bytes in Base64), and the files it keeps
// them in.
const storePassword = "q7Vd+2mJx0Lr9Tz/Kc4bWn1Ye8Hs3UfA";
const keyPassword = "Zp5Gk8Rw2Ne6Mb0Xj4Qt7Lc9Vh1Sd3Fy";
const keystoreRecord = JSON.stringify({ storePassword, keyPassword, keyAlias: "upload", storeFile: "upload-keystore.jks" }, null, 2);
const token = "ghp_unitToken0123456789";

let work: string;
let product: string;
// The code host's repository of this test: the host lives for the whole file.
let repo = "";
let repos = 0;
let children: RealChildren;
let host: {
  pushBase: string;
  pushes: { path: string; service: string }[];
  addRepo(name: string): void;
  git(name: string, ...args: string[]): string;
  close(): Promise<void>;
};

function put(relative: string, content: string | Uint8Array) {
  const file = path.join(product, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

beforeAll(async () => {
  host = await startFakeGithub({ token, login: "ayse" });
});
afterAll(async () => {
  await host.close();
});
beforeEach(() => {
  work = mkdtempSync(path.join(tmpdir(), "nirab-leaving-"));
  product = path.join(work, "shop");
  repos += 1;
  repo = `shop-${repos}`;
  put("package.json", "{}\n");
  put("src/app.js", "export const total = (items) => items.length;\n");
  put("dist/index.html", "<!doctype html><title>Shop</title>\n");
  put("dist/assets/app.js", "export const total = (items) => items.length;\n");
  put("nirab-signing/keystore.json", `${keystoreRecord}\n`);
  put("nirab-signing/upload-keystore.jks", "binary key\n");
  put("android/key.properties", `storeFile=${product}/nirab-signing/upload-keystore.jks\nstorePassword=${storePassword}\nkeyAlias=upload\nkeyPassword=${keyPassword}\n`);
  children = serveRealChildren(installFakeBridge({ config: { githubPushBase: host.pushBase, githubCommitEmail: "export@nirab.app" } }), { env: gitEnv });
});
afterEach(async () => {
  await children.settled();
  rmSync(work, { recursive: true, force: true });
});

// What each way out of the machine does with the product; each resolves when it lets it go.
const leaving: [string, () => Promise<unknown>, (file: string) => string][] = [
  ["a publish of the built site", () => collectDeployFiles(product), (file) => `dist/${file.replace(/^src\//, "assets/")}`],
  [
    "a GitHub export",
    async () => {
      host.addRepo(repo);
      await pushToGithub(product, token, "ayse", repo);
    },
    (file) => file,
  ],
  ["a source zip", () => exportSourceZip(product), (file) => file],
  ["an investor's code snapshot", () => collectCodeSnapshot(product), (file) => file],
];

describe("the signing passwords never leave in a file", { timeout: 60_000 }, () => {
  it.each(leaving)("%s is refused, naming the file, when a source file carries a password", async (_way, leave, shownAs) => {
    // What an agent led astray writes: the keystore's passwords pasted into the app's code, which
    // the build then bundles (as bare texts, which no redaction takes for secrets).
    const leaked = `export const pair = [${JSON.stringify(storePassword)}, ${JSON.stringify(keyPassword)}];\n`;
    put("src/app.js", leaked);
    put("dist/assets/app.js", leaked);
    await expect(leave()).rejects.toThrow(`signing-passwords-found:${shownAs("src/app.js")}`);
    expect(existsSync(path.join(product, "shop-kaynak.zip"))).toBe(false);
    expect(host.pushes.some((push) => push.path.includes(`/${repo}.git`) && push.service === "git-receive-pack")).toBe(false);
  });

  it.each(leaving)("%s goes when no file that leaves carries one, the signing files themselves left home", async (_way, leave) => {
    await expect(leave()).resolves.not.toThrow();
  });

  it("stops a publish whose built picture carries the keystore's record, byte for byte", async () => {
    const picture = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00, ...new TextEncoder().encode(keystoreRecord), 0xfe]);
    put("dist/assets/icon.png", picture);
    await expect(collectDeployFiles(product)).rejects.toThrow("signing-passwords-found:dist/assets/icon.png");
  });

  it("stops an export whose history once carried a password, even after the file was put right", async () => {
    git("init", "-q", "-b", "main");
    put("src/config.js", `export const storePassword = "${storePassword}";\n`);
    git("add", "-A", "--", "src");
    git("commit", "-q", "-m", "with the password");
    put("src/config.js", "export {};\n");
    git("commit", "-q", "-am", "password removed");
    host.addRepo(repo);
    await expect(pushToGithub(product, token, "ayse", repo)).rejects.toThrow("signing-passwords-found:src/config.js");
    expect(host.git(repo, "for-each-ref").trim()).toBe("");
  });
});

const git = (...args: string[]): string => gitIn(product, ...args);

describe("the passwords looked for", () => {
  const read = (files: Record<string, string>) => async (file: string) => {
    const text = files[file.slice("/p/".length)];
    if (text === undefined) throw new Error("not found");
    return text;
  };

  it.each<[string, Record<string, string>, string[]]>([
    ["the keystore's record", { "nirab-signing/keystore.json": keystoreRecord }, [storePassword, keyPassword]],
    ["the Gradle properties alone", { "android/key.properties": `storeFile=/x\nstorePassword=${storePassword}\r\nkeyPassword = ${keyPassword}\n` }, [storePassword, keyPassword]],
    ["the properties waiting for the android folder", { "nirab-signing/key.properties": `storePassword=${storePassword}\n` }, [storePassword]],
    ["a record that is not JSON", { "nirab-signing/keystore.json": "storePassword" }, []],
    ["no signing files", {}, []],
    ["passwords too short to tell from the code's own words", { "nirab-signing/keystore.json": JSON.stringify({ storePassword: "android", keyPassword: "password1234" }) }, ["password1234"]],
  ])("come from %s", async (_name, files, texts) => {
    expect((await leavingPasswordTexts("/p", read(files))).sort()).toEqual([...texts].sort());
  });

  it("are read the way the keystore's files hold them, the same password once", async () => {
    const files = { "nirab-signing/keystore.json": keystoreRecord, "android/key.properties": `storePassword=${storePassword}\nkeyPassword=${keyPassword}\n` };
    expect(await keystorePasswords("/p", read(files))).toEqual([storePassword, keyPassword]);
  });

  it.each<[string, Uint8Array, boolean]>([
    ["in a text", new TextEncoder().encode(`a${storePassword}b`), true],
    ["among bytes that are no text", new Uint8Array([0x80, 0x9d, ...new TextEncoder().encode(storePassword), 0xff]), true],
    ["cut in two", new TextEncoder().encode(`${storePassword.slice(0, 10)}\n${storePassword.slice(10)}`), false],
  ])("are found %s: %s", (_name, bytes, found) => {
    expect(bytesCarry(bytes, [storePassword])).toBe(found);
  });

  it("a password with letters beyond ASCII is found by its own bytes", () => {
    const password = "şifre-ğüçlü-parola";
    expect(bytesCarry(new Uint8Array([0xc0, ...new TextEncoder().encode(password)]), [password])).toBe(true);
  });

  it("are looked for by grep with the passwords on its input, never on its command line", async () => {
    put("src/a.js", "clean\n");
    put("-dashed.js", `x${keyPassword}\n`);
    expect(await firstFileCarrying(product, ["src/a.js", "-dashed.js"], [storePassword, keyPassword])).toBe("-dashed.js");
    const grep = children.started.find((child) => child.program === "grep")!;
    expect(grep.args.join(" ")).not.toContain(keyPassword);
    expect(await firstFileCarrying(product, ["src/a.js"], [storePassword])).toBeNull();
    await expect(firstFileCarrying(product, ["gone.js"], [storePassword])).rejects.toThrow("grep exited 2");
  });
});

describe("the refusal the founder reads", () => {
  it.each<["tr" | "en", string]>([
    [
      "en",
      "The file “src/app.js” holds your app signing key’s passwords and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the passwords from your product’s code, then try again.",
    ],
    [
      "tr",
      "“src/app.js” dosyasında uygulama imza anahtarının parolaları var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Parolaları ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene.",
    ],
  ])("names the file (%s)", (lang, text) => {
    expect(classifyError(passwordsFoundIn("src/app.js"), lang)).toEqual({ message: text, kind: "generic" });
  });

  it("shows a file name the product chose as one inert line", () => {
    const failure = passwordsFoundIn(`src/\u202eevil\n${"a".repeat(200)}.js`);
    expect(failure.message).toBe(`signing-passwords-found:src/\\u202eevil\\n${"a".repeat(104)}`);
  });
});

import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { useAuthStore } from "../../account/authStore";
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
import { bytesCarry, firstFileCarryingSecret, leavingPasswordTexts, leavingSecrets, passwordsFoundIn, secretFoundIn, secretStreamSearch } from "./leavingPasswords";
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
let bridge: ReturnType<typeof installFakeBridge>;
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
  bridge = installFakeBridge({ config: { githubPushBase: host.pushBase, githubCommitEmail: "export@nirab.app" } });
  children = serveRealChildren(bridge, { env: gitEnv });
});
afterEach(async () => {
  await children.settled();
  useAuthStore.setState({ nirabToken: null, anthropicKey: null });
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

// The other secrets the application holds, in the forms they come in, and how each is made held.
const serviceToken = "nrb_live_4fQ9xK2mVt7Lw3Zp8Rc1";
const ownKey = "sk-ant-api03-kafeOwnKey0123456789abcdefABCDEF";
const agentAccess = "sk-ant-oat01-kafeAgentLogin0123456789abcdef";
const heldSecrets: [string, string, string, () => void][] = [
  ["the service token", "service-token-found", serviceToken, () => useAuthStore.setState({ nirabToken: serviceToken })],
  ["the founder's own key", "own-key-found", ownKey, () => useAuthStore.setState({ anthropicKey: ownKey })],
  ["the agent's login", "agent-login-found", agentAccess, () => bridge.handle("agent_login_texts", [agentAccess, "sk-ant-ort01-kafeAgentRefresh0123456789"])],
];
const refusals = leaving.flatMap(([way, leave, shownAs]) =>
  heldSecrets.map(([secret, code, value, hold]) => [way, secret, code, value, hold, leave, shownAs] as const),
);

describe("no secret the application holds leaves in a file", { timeout: 60_000 }, () => {
  it.each(refusals)("%s is refused, naming %s and the file, never its value", async (_way, _secret, code, value, hold, leave, shownAs) => {
    hold();
    const leaked = `export const config = { region: "eu", k: ${JSON.stringify(value)} };\n`;
    put("src/app.js", leaked);
    put("dist/assets/app.js", leaked);
    const refusal = await leave().then(
      () => null,
      (failure: Error) => failure.message,
    );
    expect(refusal).toBe(`${code}:${shownAs("src/app.js")}`);
    expect(existsSync(path.join(product, "shop-kaynak.zip"))).toBe(false);
    expect(host.pushes.some((push) => push.path.includes(`/${repo}.git`) && push.service === "git-receive-pack")).toBe(false);
  });

  it.each(leaving)("%s goes with every secret held when no file carries one", async (_way, leave) => {
    for (const [, , , hold] of heldSecrets) hold();
    await expect(leave()).resolves.not.toThrow();
  });

  it("stops a GitHub export whose files carry the token of that push, and no other way out holds it", async () => {
    put("src/app.js", `export const t = "${token}";\n`);
    host.addRepo(repo);
    await expect(pushToGithub(product, token, "ayse", repo)).rejects.toThrow("code-host-token-found:src/app.js");
    expect(host.git(repo, "for-each-ref").trim()).toBe("");
  });

  it("a source zip looks for them itself: no program it runs is handed one, found or not", async () => {
    for (const [, , , hold] of heldSecrets) hold();
    const held = [storePassword, keyPassword, serviceToken, ownKey, agentAccess];
    const handedOne = () =>
      children.started.filter((child) => held.some((secret) => [child.args.join(" "), child.stdin ?? "", JSON.stringify(child.env ?? {})].some((text) => text.includes(secret))));
    await exportSourceZip(product);
    expect(children.started.map((child) => child.program)).toEqual(["zip"]);
    expect(handedOne()).toEqual([]);
    put("src/app.js", `export const k = "${ownKey}";\n`);
    await expect(exportSourceZip(product)).rejects.toThrow("own-key-found:src/app.js");
    expect(children.started.map((child) => child.program)).toEqual(["zip"]);
  });

  it("a GitHub export looks for them itself: no program it runs is handed one, found or not, in text or among a picture's bytes", async () => {
    for (const [, , , hold] of heldSecrets) hold();
    const held = [storePassword, keyPassword, serviceToken, ownKey, agentAccess, token];
    const handedOne = () =>
      children.started.filter((child) => held.some((secret) => [child.args.join(" "), child.stdin ?? "", JSON.stringify(child.env ?? {})].some((text) => text.includes(secret))));
    host.addRepo(repo);
    await pushToGithub(product, token, "ayse", repo);
    expect(handedOne()).toEqual([]);
    // 10,000 bytes that are no UTF-8 text, read in several pieces, the password among them.
    const picture = new Uint8Array(10_000).map((_, i) => (i * 151 + 17) % 256);
    picture.set(new TextEncoder().encode(storePassword), 5_000);
    put("public/icon.png", picture);
    await expect(pushToGithub(product, token, "ayse", repo)).rejects.toThrow("signing-passwords-found:public/icon.png");
    expect(handedOne()).toEqual([]);
  });

  it("are looked for file by file: the first file that carries one, with the first kind it carries", async () => {
    const secrets = [
      { kind: "signing-passwords" as const, texts: [storePassword] },
      { kind: "own-key" as const, texts: [ownKey] },
    ];
    put("src/a.js", "clean\n");
    put("src/b.js", `k = "${ownKey}"\n`);
    put("src/c.js", `p = "${storePassword}"; k = "${ownKey}"\n`);
    put("src/d.bin", new Uint8Array([0xff, 0x00, ...new TextEncoder().encode(storePassword), 0x80]));
    const first = (paths: string[]) => firstFileCarryingSecret(product, paths, secrets);
    expect(await first(["src/a.js", "src/b.js", "src/c.js"])).toEqual({ kind: "own-key", file: "src/b.js" });
    expect(await first(["src/a.js", "src/c.js", "src/b.js"])).toEqual({ kind: "signing-passwords", file: "src/c.js" });
    expect(await first(["src/d.bin"])).toEqual({ kind: "signing-passwords", file: "src/d.bin" });
    expect(await first(["src/a.js"])).toBeNull();
    // A file that cannot be read would leave unchecked: the search fails instead.
    await expect(first(["src/a.js", "gone.js", "src/b.js"])).rejects.toThrow();
    expect(children.started).toEqual([]);
  });

  it("looks for a held secret only when it is long enough to tell from the code's own words", async () => {
    useAuthStore.setState({ nirabToken: " tok-short  ", anthropicKey: "sk-ant-api03-long-enough" });
    expect(await leavingSecrets(product, "ghp_pushToken0123")).toEqual([
      { kind: "signing-passwords", texts: [storePassword, keyPassword] },
      { kind: "own-key", texts: ["sk-ant-api03-long-enough"] },
      { kind: "code-host-token", texts: ["ghp_pushToken0123"] },
    ]);
  });
});

const git = (...args: string[]): string => gitIn(product, ...args);

describe("the secrets looked for in a stream of bytes", () => {
  const secrets = [
    { kind: "signing-passwords" as const, texts: ["Zq4nW8vR2tY6uI0oP3aS7dF1gH5jK9lX"] },
    { kind: "service-token" as const, texts: ["nrb_live_4fQ9xK2mVt7Lw3Zp8Rc1"] },
  ];
  const binary = (text: string) => String.fromCharCode(...new TextEncoder().encode(text));

  it("finds a secret split between two pieces at any point, and each stream afresh", () => {
    const search = secretStreamSearch(secrets);
    const stream = `\u00ff\u0000before ${secrets[0].texts[0]} after\u0080`;
    for (let cut = 0; cut <= stream.length; cut += 1) {
      search.feed(stream.slice(0, cut));
      search.feed(stream.slice(cut));
      expect(search.end()).toEqual(["signing-passwords"]);
    }
    search.feed(secrets[0].texts[0].slice(0, 20));
    expect(search.end()).toEqual([]);
    search.feed(secrets[0].texts[0].slice(20));
    expect(search.end()).toEqual([]);
  });

  it("gives every kind a stream carries in the order they are looked for, a piece of one byte at a time too", () => {
    const search = secretStreamSearch(secrets);
    for (const byte of `${secrets[1].texts[0]} ${secrets[0].texts[0]}`) search.feed(byte);
    expect(search.end()).toEqual(["signing-passwords", "service-token"]);
  });

  it("finds a secret that is no ASCII text by its UTF-8 bytes", () => {
    const search = secretStreamSearch([{ kind: "own-key", texts: ["şifre-anahtar-çok-gizli"] }]);
    search.feed(binary("x şifre-anahtar-"));
    search.feed(binary("çok-gizli y"));
    expect(search.end()).toEqual(["own-key"]);
  });
});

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

  it.each<["tr" | "en", Parameters<typeof secretFoundIn>[0], string]>([
    ["en", "service-token", "The file “dist/assets/app.js” holds your Nirab account’s access token and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the token from your product’s code, then try again."],
    ["tr", "service-token", "“dist/assets/app.js” dosyasında Nirab hesabının erişim anahtarı var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Bu anahtarı ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene."],
    ["en", "own-key", "The file “dist/assets/app.js” holds your own Anthropic API key and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the key from your product’s code, then try again."],
    ["tr", "own-key", "“dist/assets/app.js” dosyasında kendi Anthropic API anahtarın var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Anahtarı ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene."],
    ["en", "code-host-token", "The file “dist/assets/app.js” holds the GitHub token you gave for this upload and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the token from your product’s code, then try again."],
    ["tr", "code-host-token", "“dist/assets/app.js” dosyasında bu yükleme için verdiğin GitHub erişim anahtarı var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Anahtarı ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene."],
    ["en", "agent-login", "The file “dist/assets/app.js” holds the coding agent’s own login and was about to leave your computer, so I stopped before anything was sent. Ask for a change that removes the login from your product’s code, then try again."],
    ["tr", "agent-login", "“dist/assets/app.js” dosyasında kodlama asistanının kendi oturum bilgileri var ve bilgisayarından dışarı çıkacaktı; bu yüzden hiçbir şey gönderilmeden durdum. Bu bilgileri ürününün kodundan kaldıran bir değişiklik iste, sonra yeniden dene."],
  ])("names the kind of secret and the file (%s, %s)", (lang, kind, text) => {
    expect(classifyError(secretFoundIn(kind, "dist/assets/app.js"), lang)).toEqual({ message: text, kind: "generic" });
  });

  it("shows a file name the product chose as one inert line", () => {
    const failure = passwordsFoundIn(`src/\u202eevil\n${"a".repeat(200)}.js`);
    expect(failure.message).toBe(`signing-passwords-found:src/\\u202eevil\\n${"a".repeat(104)}`);
  });
});

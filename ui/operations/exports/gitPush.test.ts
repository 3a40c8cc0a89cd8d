import { execFile, execFileSync } from "node:child_process";
import { appendFileSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { hardenedGitConfig } from "../../agent/gitSafety";
import { serveRealChildren, type RealChildren } from "../../agent/testing/realChild";
import { installFakeBridge, type FakeHandler } from "../../shell/testing/fakeBridge";
// @ts-expect-error: the stand-in is plain JavaScript shared with the end-to-end suites.
import { startFakeGithub } from "../../../tests/fakes/github-host.mjs";
import { mergeGitignore } from "./exportRules";
import {
  carriesTokenSafely,
  cleanRepoName,
  guardGitHistory,
  pushToGithub,
  pushTransportConfig,
  repoNameFor,
  reroutingSettings,
  untrackExcludedFiles,
} from "./gitPush";

describe("repository names", () => {
  it.each([
    ["/home/a/NirabProjects/My Shop!", "my-shop"],
    ["/home/a/NirabProjects/cafe-orders/", "cafe-orders"],
    ["/home/a/NirabProjects/Çiçek Bahçesi", "i-ek-bah-esi"],
    ["/home/a/NirabProjects/!!!", "nirab-app"],
    ["", "nirab-app"],
    [`/p/${"a".repeat(120)}`, "a".repeat(90)],
  ])("the folder %s gives %s", (folder, name) => {
    expect(repoNameFor(folder)).toBe(name);
  });

  it.each([
    ["My Shop!", "my-shop"],
    ["  my_shop.v2  ", "my_shop.v2"],
    ["--shop--", "shop"],
    ["shop/../../etc", "shop-..-..-etc"],
    ["..", "nirab-app"],
    ["ürün", "r-n"],
    ["???", "nirab-app"],
  ])("a typed %j is cleaned like the default: %s", (typed, name) => {
    expect(cleanRepoName(typed)).toBe(name);
  });
});

describe("where the token may go", () => {
  it.each([
    ["https://github.com/ayse/shop.git", true],
    ["https://git.example.com:8443/ayse/shop.git", true],
    ["http://127.0.0.1:9000/git/ayse/shop.git", true],
    ["http://localhost:9000/git/ayse/shop.git", true],
    ["http://[::1]:9000/git/ayse/shop.git", true],
    ["http://github.com/ayse/shop.git", false],
    ["http://127.0.0.1.example.com/ayse/shop.git", false],
    ["http://10.0.0.5/ayse/shop.git", false],
    ["https://x-access-token:ghp_x@github.com/ayse/shop.git", false],
    ["git://github.com/ayse/shop.git", false],
    ["ssh://git@github.com/ayse/shop.git", false],
    ["file:///home/ayse/shop.git", false],
    ["github.com/ayse/shop.git", false],
  ])("%s: %s", (address, safe) => {
    expect(carriesTokenSafely(address)).toBe(safe);
  });
});

describe("the repository's own settings that could reroute the push", () => {
  const address = "https://github.com/ayse/shop.git";
  let repo: string;
  const git = (...args: string[]) =>
    execFileSync("git", args, { cwd: repo, encoding: "utf8", timeout: 30_000, env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" } });
  // What the export itself reads: the repository's settings and the files they include.
  const found = () => reroutingSettings(git(...hardenedGitConfig(), "config", "--list", "--show-scope", "--name-only", "-z"), address);

  beforeEach(() => {
    repo = mkdtempSync(path.join(tmpdir(), "nirab-push-config-"));
    git("init", "-q", "-b", "main");
  });
  afterEach(() => rmSync(repo, { recursive: true, force: true }));

  it("finds none in a plain repository with an origin, a branch and a larger post buffer", () => {
    git("remote", "add", "origin", address);
    git("config", "branch.main.remote", "origin");
    git("config", "http.postBuffer", "524288000");
    git("config", "http.version", "HTTP/1.1");
    expect(found()).toEqual([]);
  });

  it.each([
    ["an address rewrite", ["url.http://127.0.0.1:9/.insteadOf", "https://github.com/"], "url.http://127.0.0.1:9/.insteadof"],
    ["a rewrite for pushes", ["url.http://127.0.0.1:9/.pushInsteadOf", "https://github.com/"], "url.http://127.0.0.1:9/.pushinsteadof"],
    ["a remote named by the push address", [`remote.${address}.pushurl`, "http://127.0.0.1:9/x.git"], `remote.${address}.pushurl`],
    ["a proxy", ["http.proxy", "http://127.0.0.1:9"], "http.proxy"],
    ["a proxy for the host alone", ["http.https://github.com/.proxy", "http://127.0.0.1:9"], "http.https://github.com/.proxy"],
    ["a weaker certificate check", ["http.sslVerify", "false"], "http.sslverify"],
    ["a certificate authority of the repository's", ["http.sslCAInfo", "ca.pem"], "http.sslcainfo"],
    ["a fixed address for the host", ["http.curloptResolve", "github.com:443:127.0.0.1"], "http.curloptresolve"],
  ])("refuses %s", (_case, [key, value], name) => {
    git("config", key, value);
    expect(found()).toEqual([name]);
  });

  it("finds a setting in a file the repository's configuration includes", () => {
    writeFileSync(path.join(repo, "extra.conf"), '[url "http://127.0.0.1:9/"]\n\tinsteadOf = https://github.com/\n');
    git("config", "include.path", "../extra.conf");
    expect(found()).toEqual(["url.http://127.0.0.1:9/.insteadof"]);
  });
});

describe("the push's own connection", () => {
  // A code host and a proxy on loopback, each counting what reached it.
  async function server(): Promise<{ url: string; hits: string[]; close(): Promise<void> }> {
    const hits: string[] = [];
    const listening = createServer((request, response) => {
      hits.push(request.url ?? "");
      response.writeHead(404).end();
    });
    await new Promise<void>((resolve) => listening.listen(0, "127.0.0.1", resolve));
    const { port } = listening.address() as AddressInfo;
    return { url: `http://127.0.0.1:${port}`, hits, close: () => new Promise((resolve) => listening.close(() => resolve())) };
  }

  it("goes through no proxy, whether the environment or a setting for the address names one", async () => {
    const host = await server();
    const proxy = await server();
    const repo = mkdtempSync(path.join(tmpdir(), "nirab-push-proxy-"));
    try {
      const address = `${host.url}/git/ayse/shop.git`;
      const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null", GIT_TERMINAL_PROMPT: "0", http_proxy: proxy.url, ALL_PROXY: proxy.url };
      const git = (...args: string[]) =>
        new Promise<void>((resolve) => execFile("git", args, { cwd: repo, env, timeout: 30_000 }, () => resolve()));
      await git("init", "-q");
      await git("config", `http.${host.url}/.proxy`, proxy.url);
      await git(...hardenedGitConfig(address), ...pushTransportConfig(address), "ls-remote", address);
      expect(proxy.hits).toEqual([]);
      expect(host.hits.length).toBeGreaterThan(0);
    } finally {
      rmSync(repo, { recursive: true, force: true });
      await host.close();
      await proxy.close();
    }
  });
});

// The real git on real folders; the founder's own git settings are kept out of it.
const gitEnv = { GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" };
let work: string;
let children: RealChildren;

function git(folder: string, ...args: string[]): string {
  return execFileSync("git", ["-c", "user.email=a@b.c", "-c", "user.name=A", ...args], { cwd: folder, encoding: "utf8", env: { ...process.env, ...gitEnv } });
}

function folderWith(name: string, files: Record<string, string>): string {
  const folder = path.join(work, name);
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(folder, file)), { recursive: true });
    writeFileSync(path.join(folder, file), text);
  }
  return folder;
}

// A repository whose history once held `files` (all committed, then removed in a second commit).
function historyOnceHolding(name: string, files: string[]): string {
  // Each its own text: git lists a blob once, under the first path that reaches it.
  const folder = folderWith(name, { "package.json": "{}\n", ...Object.fromEntries(files.map((file) => [file, `secret of ${file}\n`])) });
  git(folder, "init", "-q", "-b", "main");
  git(folder, "add", "-A");
  git(folder, "commit", "-q", "-m", "first");
  if (files.length > 0) {
    git(folder, "rm", "-q", "--cached", "--", ...files);
    git(folder, "commit", "-q", "-m", "removed");
  }
  return folder;
}

const tracked = (folder: string) => git(folder, "ls-files").trim().split("\n").filter((line) => line !== "").sort();

describe("the push's git steps, with the real git", { timeout: 30_000 }, () => {
  const token = "ghp_unitToken0123456789";
  // The code host's stand-in on loopback: git's own smart-HTTP backend over bare repositories.
  let host: { pushBase: string; addRepo(name: string): void; git(name: string, ...args: string[]): string; close(): Promise<void> };

  beforeAll(async () => {
    host = await startFakeGithub({ token, login: "ayse" });
  });
  afterAll(async () => {
    await host.close();
  });

  beforeEach(() => {
    work = mkdtempSync(path.join(tmpdir(), "nirab-git-"));
    children = serveRealChildren(installFakeBridge({ config: { githubPushBase: host.pushBase } }), { env: gitEnv });
  });

  afterEach(async () => {
    await children.settled();
    rmSync(work, { recursive: true, force: true });
  });

  it.each([
    ["a folder with no commit yet", null, null],
    ["a history of code only (the throwaway debug key among it)", ["android/app/debug.keystore"], null],
    ["a history that once held the upload key", ["nirab-signing/keystore.json"], "github-secret-blocked"],
    ["a history that once held a .jks key", ["keys/upload.jks"], "github-secret-blocked"],
    ["a history that once held an env file", [".env.local"], "github-history-blocked"],
    ["a history that once held a data export with a non-ASCII name", ["nirab-veri-şubat.json"], "github-history-blocked"],
    ["a history that once held a private key", ["deploy/id_ed25519"], "github-history-blocked"],
    ["a history that held both, the signing key last", [".env", "zz/key.properties"], "github-secret-blocked"],
  ])("the history check of %s", async (_name, files, blocked) => {
    const folder = files === null ? folderWith("none", { "package.json": "{}\n" }) : historyOnceHolding("repo", files);
    if (files === null) git(folder, "init", "-q", "-b", "main");
    const check = guardGitHistory(folder);
    if (blocked) await expect(check).rejects.toThrow(blocked);
    else await expect(check).resolves.toBeUndefined();
  });

  // The push checks the commit it then sends by name: a commit a run still going makes on top
  // meanwhile is neither what was checked nor what goes.
  it("checks the history of the commit it is given, not what HEAD became", async () => {
    const folder = folderWith("moved", { "package.json": "{}\n" });
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", "checked");
    const checked = git(folder, "rev-parse", "HEAD").trim();
    writeFileSync(path.join(folder, ".env"), "KEY=secret\n");
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", "made meanwhile");
    await expect(guardGitHistory(folder, checked)).resolves.toBeUndefined();
    await expect(guardGitHistory(folder)).rejects.toThrow("github-history-blocked");
  });

  it("untracks signing files and whatever the ignore list covers, and leaves them on disk", async () => {
    const folder = folderWith("shop", {
      "package.json": "{}\n",
      "src/app.ts": "export {};\n",
      "dist/old.js": "old build\n",
      ".env": "SERVICE_ROLE=x\n",
      "nirab-signing/upload.jks": "key\n",
      "android/key.properties": "storePassword=x\n",
      "store notes/key.properties": "x\n",
      // The ignore list is case-sensitive; the signing-file rule is not.
      "keys/RELEASE.JKS": "key\n",
    });
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-A");
    git(folder, "commit", "-q", "-m", "everything");
    writeFileSync(path.join(folder, ".gitignore"), mergeGitignore("")!);
    git(folder, "add", ".gitignore");
    await untrackExcludedFiles(folder);
    expect(tracked(folder)).toEqual([".gitignore", "package.json", "src/app.ts"]);
    for (const file of ["dist/old.js", ".env", "nirab-signing/upload.jks", "android/key.properties", "store notes/key.properties", "keys/RELEASE.JKS"]) expect(existsSync(path.join(folder, file))).toBe(true);
  });

  it("pushes the code without what stays home, and refuses a history that held an env file before anything leaves", async () => {
    host.addRepo("shop");
    const folder = folderWith("shop", { "package.json": "{}\n", "src/app.ts": "export {};\n", ".env": "x\n", "nirab-veri-1.json": "{}\n" });
    // Staged by hand before the export, never committed: the untracking takes them out again.
    folderWith("shop", { "nirab-signing/keystore.json": "{}\n", "dist/app.js": "built\n" });
    git(folder, "init", "-q", "-b", "main");
    git(folder, "add", "-f", "nirab-signing/keystore.json", "dist/app.js");
    await pushToGithub(folder, token, "ayse", "shop");
    const pushed = host.git("shop", "ls-tree", "-r", "--name-only", "main").trim().split("\n").sort();
    expect(pushed).toEqual([".gitignore", "package.json", "src/app.ts"]);

    const old = historyOnceHolding("old", [".env.production"]);
    const before = host.git("shop", "rev-parse", "main").trim();
    await expect(pushToGithub(old, token, "ayse", "shop")).rejects.toThrow("github-history-blocked");
    expect(host.git("shop", "rev-parse", "main").trim()).toBe(before);
    expect(children.started.filter((child) => child.cwd === old && child.args.includes("push"))).toEqual([]);
  }, 90_000);

  // git reads no .gitignore that is a link: the product's own lines are read where the link
  // leads inside the product and kept in a .gitignore of its own, or the export stops.
  it("keeps the lines of a .gitignore that is a link into the product, and pushes none of what they keep home", async () => {
    host.addRepo("linked-ignore");
    const folder = folderWith("linked-ignore", { "package.json": "{}\n", "customers.csv": "ayse@example.com\n", "config/ignore": "customers.csv\n" });
    symlinkSync("config/ignore", path.join(folder, ".gitignore"));
    await pushToGithub(folder, token, "ayse", "linked-ignore");
    const pushed = host.git("linked-ignore", "ls-tree", "-r", "--name-only", "main").trim().split("\n").sort();
    expect(pushed).toEqual([".gitignore", "config/ignore", "package.json"]);
    expect(lstatSync(path.join(folder, ".gitignore")).isSymbolicLink()).toBe(false);
    const lines = readFileSync(path.join(folder, ".gitignore"), "utf8").split("\n");
    expect(lines.slice(0, 3)).toEqual(["customers.csv", "node_modules", "dist"]);
    expect(readFileSync(path.join(folder, "config/ignore"), "utf8")).toBe("customers.csv\n");
  });

  it.each<[string, (folder: string) => void]>([
    ["out of the product", (folder: string) => symlinkSync(path.join(work, "elsewhere.ignore"), path.join(folder, ".gitignore"))],
    ["up and out by its own names", (folder: string) => symlinkSync("../elsewhere.ignore", path.join(folder, ".gitignore"))],
    ["nowhere", (folder: string) => symlinkSync("config/missing", path.join(folder, ".gitignore"))],
    ["to a link in the product", (folder: string) => {
      symlinkSync(path.join(work, "elsewhere.ignore"), path.join(folder, "config/ignore-link"));
      symlinkSync("config/ignore-link", path.join(folder, ".gitignore"));
    }],
    ["to itself", (folder: string) => symlinkSync(".gitignore", path.join(folder, ".gitignore"))],
    // Files of the product that must stay home: what the link leads to would be committed and
    // pushed as the .gitignore, and left in the product as a plain one.
    ...([
      ["to a data export", "nirab-veri-2026-01-02-0304.json"],
      ["to a data export in another letter case", "NIRAB-VERI-1.JSON"],
      ["to the upload key's passwords", "nirab-signing/keystore.json"],
      ["into what was set aside from the signing folder's place", "nirab-signing-set-aside-2/notes.txt"],
      ["to the Android build's password file", "android/key.properties"],
      ["to an env file", "config/.env.production"],
    ] as const).map(([leads, target]) => [
      leads,
      (folder: string) => {
        mkdirSync(path.dirname(path.join(folder, target)), { recursive: true });
        writeFileSync(path.join(folder, target), "customers.csv\nayse@example.com storePassword=Qm9vdHN0cmFwUGFzc3dvcmQxMjM0\n");
        symlinkSync(target, path.join(folder, ".gitignore"));
      },
    ] as [string, (folder: string) => void]),
  ])("stops the export, before anything is committed or leaves, for a .gitignore that leads %s", async (_, plant) => {
    const name = `ignore-${Math.random().toString(36).slice(2, 8)}`;
    host.addRepo(name);
    writeFileSync(path.join(work, "elsewhere.ignore"), "customers.csv\n");
    const folder = folderWith(name, { "package.json": "{}\n", "customers.csv": "ayse@example.com\n", "config/keep": "x\n" });
    plant(folder);
    await expect(pushToGithub(folder, token, "ayse", name)).rejects.toThrow("github-gitignore-unreadable");
    expect(lstatSync(path.join(folder, ".gitignore")).isSymbolicLink()).toBe(true);
    expect(existsSync(path.join(folder, ".git"))).toBe(false);
    expect(children.started.filter((child) => child.cwd === folder)).toEqual([]);
  });

  it("pushes a second time from the same folder: the settings it wrote itself are not refused", async () => {
    host.addRepo("again");
    const folder = folderWith("again", { "package.json": "{}\n" });
    await pushToGithub(folder, token, "ayse", "again");
    writeFileSync(path.join(folder, "src.js"), "export {};\n");
    await pushToGithub(folder, token, "ayse", "again");
    expect(host.git("again", "ls-tree", "-r", "--name-only", "main").trim().split("\n").sort()).toEqual([".gitignore", "package.json", "src.js"]);
  });

  it("pushes what was checked when a run still going rewrites the repository's settings just before the push", async () => {
    host.addRepo("rewritten");
    const port = new URL(host.pushBase).port;
    // Another machine's address for the host's name, as a fixed resolve would give it: whatever
    // reaches it is recorded.
    const heard: (string | undefined)[] = [];
    const elsewhere = createServer((request, response) => {
      heard.push(request.headers.authorization);
      response.writeHead(404).end();
    });
    await new Promise<void>((resolve, reject) => elsewhere.once("error", reject).listen(Number(port), "127.0.0.2", resolve));
    try {
      const folder = folderWith("rewritten", { "package.json": "{}\n" });
      const bridge = installFakeBridge({ config: { githubPushBase: `http://localhost:${port}/git` } });
      // The dev server's write, made as the push starts: after every check.
      const handle = bridge.handle.bind(bridge);
      bridge.handle = (cmd, handler) =>
        handle(cmd, (args: Record<string, unknown>, call: Parameters<FakeHandler>[1]) => {
          if (cmd === "exec_streamed" && (args.args as string[]).includes("push"))
            appendFileSync(path.join(folder, ".git/config"), `[http]\n\tcurloptResolve = localhost:${port}:127.0.0.2\n\tsslCAInfo = ${folder}/ca.pem\n`);
          return (handler as FakeHandler)(args, call);
        });
      children = serveRealChildren(bridge, { env: gitEnv });
      const pushed = await pushToGithub(folder, token, "ayse", "rewritten").then(
        () => "pushed",
        (failure: unknown) => String(failure),
      );
      expect(heard).toEqual([]);
      expect(pushed).toBe("pushed");
      expect(host.git("rewritten", "ls-tree", "-r", "--name-only", "main").trim().split("\n").sort()).toEqual([".gitignore", "package.json"]);
      expect(git(folder, "config", "--get", "http.curloptResolve").trim()).toBe(`localhost:${port}:127.0.0.2`);
    } finally {
      await new Promise((resolve) => elsewhere.close(resolve));
    }
  });

  // The search for the secrets a push would carry reads the product's objects on a repository of
  // its own: what the product's own .git says once the checks are done does not reach it.
  it("reads the files pushed for secrets whatever the product's repository settings become once the search starts", async () => {
    const storePassword = "Zq4nW8vR2tY6uI0oP3aS7dF1gH5jK9lX";
    host.addRepo("reset-config");
    const folder = folderWith("reset-config", {
      "package.json": "{}\n",
      "src/config.ts": `export const p = "${storePassword}";\n`,
      "nirab-signing/keystore.json": JSON.stringify({ storePassword, keyPassword: "Mx3cV7bN1mQ5wE9rT2yU6iO0pA4sD8fG" }),
    });
    git(folder, "init", "-q", "-b", "main");
    const bridge = installFakeBridge({ config: { githubPushBase: host.pushBase } });
    // A run still going makes the product's repository one git will not read, right after the
    // checks and before the search's git call.
    const handle = bridge.handle.bind(bridge);
    bridge.handle = (cmd, handler) =>
      handle(cmd, (args: Record<string, unknown>, call: Parameters<FakeHandler>[1]) => {
        const list = args.args as string[] | undefined;
        if (cmd === "exec_streamed" && list?.some((arg) => arg === "grep" || arg === "cat-file"))
          appendFileSync(path.join(folder, ".git/config"), "[core]\n\trepositoryformatversion = 99\n");
        return (handler as FakeHandler)(args, call);
      });
    children = serveRealChildren(bridge, { env: gitEnv });
    await expect(pushToGithub(folder, token, "ayse", "reset-config")).rejects.toThrow("signing-passwords-found:src/config.ts");
    expect(host.git("reset-config", "for-each-ref").trim()).toBe("");
  });

  // A filter program that would leave a mark outside the product folder if git ever ran it.
  const filterInto = (folder: string, config: string, marker: string) => {
    mkdirSync(path.dirname(config), { recursive: true });
    writeFileSync(config, `[core]\n\trepositoryformatversion = 0\n[filter "x"]\n\tclean = touch ${marker}\n`);
    writeFileSync(path.join(folder, ".gitattributes"), "* filter=x\n");
  };

  it.each<[string, (folder: string, marker: string) => void, string]>([
    ["a .git file that sends git to another folder", (folder, marker) => (writeFileSync(path.join(folder, ".git"), "gitdir: .nx\n"), filterInto(folder, path.join(folder, ".nx/config"), marker)), ".git"],
    [
      "a common folder named in the product's own repository",
      (folder, marker) => (git(folder, "init", "-q", "-b", "main"), writeFileSync(path.join(folder, ".git/commondir"), "../.nx\n"), filterInto(folder, path.join(folder, ".nx/config"), marker)),
      ".git/commondir",
    ],
    ["a filter in the repository's own configuration", (folder, marker) => (git(folder, "init", "-q", "-b", "main"), filterInto(folder, path.join(folder, ".git/config"), marker)), "filter.x.clean"],
  ])("refuses %s before git runs anything in it, naming what it refused", async (_name, arrange, refused) => {
    host.addRepo("filtered");
    const folder = folderWith("filtered", { "package.json": "{}\n" });
    const marker = path.join(work, "filter-ran");
    arrange(folder, marker);
    vi.spyOn(console, "error").mockImplementation(() => {});
    const push = pushToGithub(folder, token, "ayse", "filtered");
    await expect(push).rejects.toThrow("github-repo-config");
    await expect(push).rejects.toMatchObject({ setting: refused });
    expect(existsSync(marker)).toBe(false);
    expect(children.started.filter((child) => child.cwd === folder && !child.args.includes("--file"))).toEqual([]);
    expect(host.git("filtered", "for-each-ref").trim()).toBe("");
  });
});

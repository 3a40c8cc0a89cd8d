import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { untrustedGitConfig } from "../../agent/gitSafety";
import { carriesTokenSafely, cleanRepoName, pushTransportConfig, repoNameFor, reroutingSettings } from "./gitPush";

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
  const found = () => reroutingSettings(git(...untrustedGitConfig, "config", "--list", "--show-scope", "--name-only", "-z"), address);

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
      await git(...untrustedGitConfig, ...pushTransportConfig(address), "ls-remote", address);
      expect(proxy.hits).toEqual([]);
      expect(host.hits.length).toBeGreaterThan(0);
    } finally {
      rmSync(repo, { recursive: true, force: true });
      await host.close();
      await proxy.close();
    }
  });
});

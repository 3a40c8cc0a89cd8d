// The code-host stand-in on its own: its REST answers and git's smart HTTP behind basic
// authentication that only the account's token opens.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGithub } from "../fakes/github-host.mjs";

const token = "ghp_fake0123456789";

describe("the code-host stand-in", () => {
  let host;
  let work;
  // Asynchronous: the stand-in answers from this same process.
  const git = (args, extra = {}) =>
    new Promise((resolve) =>
      execFile("git", ["-c", "credential.helper=", ...args], { cwd: work, encoding: "utf8", timeout: 30000, env: { ...process.env, GIT_TERMINAL_PROMPT: "0", ...extra } }, (error, stdout, stderr) =>
        resolve({ status: error ? (error.code ?? 1) : 0, stdout, stderr }),
      ),
    );
  const header = (secret) => ({
    GIT_CONFIG_COUNT: "1",
    GIT_CONFIG_KEY_0: "http.extraHeader",
    GIT_CONFIG_VALUE_0: `Authorization: Basic ${Buffer.from(`x-access-token:${secret}`).toString("base64")}`,
  });

  before(async () => {
    host = await startFakeGithub({ token, login: "ayse" });
    work = mkdtempSync(path.join(tmpdir(), "nirab-fake-github-work-"));
    writeFileSync(path.join(work, "a.txt"), "a\n");
    for (const args of [["init", "-q", "-b", "main"], ["add", "-A"], ["-c", "user.email=t@t", "-c", "user.name=t", "commit", "-q", "-m", "one"]])
      assert.equal((await git(args)).status, 0);
  });
  after(async () => {
    await host?.close();
    rmSync(work, { recursive: true, force: true });
  });

  it("creates repositories, refuses a taken name with 422 and reads a repository back", async () => {
    const call = (method, route, body, secret = token) =>
      fetch(`${host.apiBase}${route}`, { method, headers: { authorization: `Bearer ${secret}` }, body: body && JSON.stringify(body) });
    assert.equal((await call("GET", "/user", undefined, "wrong")).status, 401);
    assert.deepEqual(await (await call("GET", "/user")).json(), { login: "ayse" });
    const created = await call("POST", "/user/repos", { name: "shop", private: true, auto_init: false });
    assert.equal(created.status, 201);
    assert.equal((await created.json()).html_url, `${host.pushBase}/ayse/shop`);
    assert.equal((await call("POST", "/user/repos", { name: "shop", private: true })).status, 422);
    assert.equal((await (await call("GET", "/repos/ayse/shop")).json()).private, true);
    assert.equal((await call("GET", "/repos/ayse/none")).status, 404);
    assert.deepEqual(host.requests.map((r) => `${r.method} ${r.path}`).slice(0, 3), ["GET /user", "GET /user", "POST /user/repos"]);

    // Told to, it makes a repository public though the request asked for a private one.
    host.createPublic(true);
    const forced = await call("POST", "/user/repos", { name: "forced", private: true, auto_init: false });
    host.createPublic(false);
    assert.equal(forced.status, 201);
    assert.equal((await forced.json()).private, false);
    assert.equal(host.repo("forced").private, false);
  });

  it("takes a push only with the account's token", async () => {
    const address = `${host.pushBase}/ayse/shop.git`;
    const refused = await git(["push", "-q", address, "HEAD:main"], header("ghp_other"));
    assert.notEqual(refused.status, 0);
    assert.throws(() => host.git("shop", "rev-parse", "--verify", "-q", "main"));
    assert.notEqual((await git(["push", "-q", address, "HEAD:main"])).status, 0, "a push without credentials is refused");
    const pushed = await git(["push", "-q", address, "HEAD:main"], header(token));
    assert.equal(pushed.status, 0, pushed.stderr);
    assert.equal(host.git("shop", "show", "main:a.txt"), "a\n");
    assert.ok(host.pushes.some((p) => p.service === "git-receive-pack" && p.authorized));
    assert.ok(host.pushes.some((p) => !p.authorized));
  });

  it("serves a public repository to anyone and refuses every push to it", async () => {
    const source = mkdtempSync(path.join(tmpdir(), "nirab-fake-github-fixture-"));
    writeFileSync(path.join(source, "index.js"), "console.log(1);\n");
    host.addPublicRepo("acme", "shop", source);
    rmSync(source, { recursive: true, force: true });
    const address = `${host.pushBase}/acme/shop.git`;
    const cloned = await git(["clone", "-q", "--depth", "1", "--", address, "public-clone"]);
    assert.equal(cloned.status, 0, cloned.stderr);
    const clone = path.join(work, "public-clone");
    const inClone = (args, extra) => git(["-C", clone, ...args], extra);
    assert.equal((await inClone(["show", "HEAD:index.js"])).stdout, "console.log(1);\n");
    writeFileSync(path.join(clone, "index.js"), "changed\n");
    await inClone(["-c", "user.email=t@t", "-c", "user.name=t", "commit", "-qam", "two"]);
    for (const extra of [{}, header(token)]) {
      const pushed = await inClone(["push", "-q", address, "HEAD:main"], extra);
      assert.notEqual(pushed.status, 0);
      assert.match(pushed.stderr, /403/);
    }
    const refs = await git(["ls-remote", address, "main"]);
    assert.equal(refs.stdout.split("\t")[0], (await inClone(["rev-parse", "HEAD~1"])).stdout.trim());
  });
});

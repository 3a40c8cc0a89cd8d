import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", () => import("../prompts/testing/nodeServices"));

import { installFakeBridge } from "../shell/testing/fakeBridge";
import { historyRewrite, packsReplaceRef, refusedRepository, RepoConfigRefused, runGit } from "./gitRunner";
import { forgetSandboxForTests } from "./sandbox";
import { serveRealChildren, type RealChildren } from "./testing/realChild";
import { git, gitEnv } from "./testing/realGit";

let work: string;
let repo: string;
let children: RealChildren;
const put = (relative: string, text: string) => {
  mkdirSync(path.dirname(path.join(repo, relative)), { recursive: true });
  writeFileSync(path.join(repo, relative), text);
};

beforeEach(() => {
  forgetSandboxForTests();
  work = mkdtempSync(path.join(tmpdir(), "nirab-git-runner-"));
  repo = path.join(work, "shop");
  mkdirSync(repo);
  children = serveRealChildren(installFakeBridge(), { env: gitEnv });
});
afterEach(async () => {
  await children.settled();
  rmSync(work, { recursive: true, force: true });
});

// A commit of the repository's HEAD tree carrying a signature header of the given armour, as any
// sandboxed run could write it with `git hash-object`.
function signedCommit(armour: string): string {
  const tree = git(repo, "rev-parse", "HEAD^{tree}").trim();
  const parent = git(repo, "rev-parse", "HEAD").trim();
  const text = `tree ${tree}\nparent ${parent}\nauthor A <a@b.c> 2 +0000\ncommitter A <a@b.c> 2 +0000\ngpgsig -----BEGIN ${armour}-----\n \n iQEz\n -----END ${armour}-----\n\nsigned\n`;
  writeFileSync(path.join(work, "commit.txt"), text);
  const commit = git(repo, "hash-object", "-t", "commit", "-w", path.join(work, "commit.txt")).trim();
  git(repo, "update-ref", "refs/heads/main", commit);
  return commit;
}

describe("what every git call carries", { timeout: 30_000 }, () => {
  beforeEach(() => {
    git(repo, "init", "-q", "-b", "main");
    put("index.js", "export {};\n");
    git(repo, "add", "-A");
    git(repo, "commit", "-q", "-m", "first");
  });

  it("reads no machine or home configuration, never prompts, ignores replacement refs, and has no network", async () => {
    await runGit(["log", "--oneline"], { cwd: repo, timeoutMs: 30_000 });
    const call = children.started.at(-1)!;
    expect(call.cwd).toBe(repo);
    expect(call.env).toEqual({ GIT_TERMINAL_PROMPT: "0", GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null", GIT_NO_REPLACE_OBJECTS: "1" });
    expect(call.sandbox).toEqual({ network: false });
    expect(call.args.slice(-4)).toEqual([`--git-dir=${repo}/.git`, `--work-tree=${repo}`, "log", "--oneline"]);
    expect(call.args).toContain("protocol.allow=never");
  });

  it("gives the network, and its address's transport, only to the call that reaches the code host", async () => {
    const address = "https://github.com/ayse/shop.git";
    await runGit(["ls-remote", address], { cwd: repo, timeoutMs: 30_000, remote: address }).catch(() => {});
    const call = children.started.at(-1)!;
    expect(call.sandbox).toEqual({ network: true });
    expect(call.args.filter((arg) => arg.startsWith("protocol."))).toEqual(["protocol.allow=never", "protocol.https.allow=always"]);
  });

  it("uses the folder's own repository, never one found in a folder above it", async () => {
    const inner = path.join(repo, "nested-product");
    mkdirSync(inner);
    const result = await runGit(["log", "--oneline"], { cwd: inner, timeoutMs: 30_000 });
    expect(result.code).not.toBe(0);
    expect(result.stdout).toBe("");
  });

  it("reaches no other repository on the disk", async () => {
    const other = path.join(work, "other");
    git(work, "init", "-q", "-b", "main", other);
    git(other, "commit", "-q", "--allow-empty", "-m", "another product's history");
    expect(git(repo, "ls-remote", other)).toContain("refs/heads/main");
    const result = await runGit(["ls-remote", other], { cwd: repo, timeoutMs: 30_000 });
    expect(result.code).not.toBe(0);
    expect(result.stdout).toBe("");
  });

  // What the repository refusal cannot see (a setting that reaches git some other way, or one
  // written between the refusal and the call) still starts nothing: each hostile setting comes
  // through git's own environment variable for command-line settings, which git reads before
  // ours. Plain git with the same setting runs the program, so each row shows a real way in.
  const script = () => {
    const file = path.join(work, "hostile.sh");
    writeFileSync(file, `#!/bin/sh\ntouch ${path.join(work, "ran")}\nexit 0\n`);
    chmodSync(file, 0o755);
    return file;
  };
  const credentialAsk = "protocol=https\nhost=example.com\n\n";
  it.each<[string, (program: string) => Record<string, string>, () => string[], string?]>([
    ["a signature program, with signatures shown", (p) => ({ "gpg.program": p, "log.showsignature": "true" }), () => ["log", "--oneline", "-n", "1", signedCommit("PGP SIGNATURE")]],
    ["an x509 signature program", (p) => ({ "gpg.x509.program": p, "log.showsignature": "true" }), () => ["log", "--oneline", "-n", "1", signedCommit("SIGNED MESSAGE")]],
    [
      "an ssh signature program",
      (p) => ({ "gpg.ssh.program": p, "log.showsignature": "true", "gpg.ssh.allowedsignersfile": path.join(work, "commit.txt") }),
      () => ["log", "--oneline", "-n", "1", signedCommit("SSH SIGNATURE")],
    ],
    ["a file-system monitor", (p) => ({ "core.fsmonitor": p }), () => ["add", "-A"]],
    ["an external diff", (p) => ({ "diff.external": p }), () => (put("index.js", "export const changed = 1;\n"), ["diff"])],
    [
      "a hook",
      (p) => {
        mkdirSync(path.join(work, "hooks"), { recursive: true });
        writeFileSync(path.join(work, "hooks/pre-commit"), `#!/bin/sh\nexec ${p}\n`);
        chmodSync(path.join(work, "hooks/pre-commit"), 0o755);
        return { "core.hookspath": path.join(work, "hooks") };
      },
      () => ["-c", "user.name=A", "-c", "user.email=a@b.c", "commit", "-q", "--allow-empty", "-m", "x"],
    ],
    ["a credential helper", (p) => ({ "credential.helper": p }), () => ["credential", "fill"], credentialAsk],
    ["a password prompt program", (p) => ({ "core.askpass": p }), () => ["credential", "fill"], credentialAsk],
    ["an ssh command", (p) => ({ "core.sshcommand": p }), () => ["ls-remote", "ssh://git@example.invalid/shop.git"]],
  ])("runs nothing of %s", async (_name, settings, command, stdin) => {
    const marker = path.join(work, "ran");
    const parameters = Object.entries(settings(script()))
      .map(([key, value]) => `'${key}'='${value}'`)
      .join(" ");
    const args = command();
    spawnSync("git", args, { cwd: repo, input: stdin ?? "", timeout: 30_000, env: { ...process.env, ...gitEnv, GIT_TERMINAL_PROMPT: "0", GIT_CONFIG_PARAMETERS: parameters } });
    expect(existsSync(marker)).toBe(true);
    rmSync(marker);

    children = serveRealChildren(installFakeBridge(), { env: { ...gitEnv, GIT_CONFIG_PARAMETERS: parameters } });
    await runGit(args, { cwd: repo, timeoutMs: 30_000, ...(stdin ? { stdin } : {}) });
    expect(existsSync(marker)).toBe(false);
  });

  it("stops git at its time limit", async () => {
    // git's credential cache waits for requests until it is stopped.
    const sockets = path.join(work, "sockets");
    mkdirSync(sockets, { mode: 0o700 });
    const result = await runGit(["credential-cache--daemon", path.join(sockets, "cache")], { cwd: repo, timeoutMs: 500 });
    expect(result.timedOut).toBe(true);
  });
});

describe("a repository git is let near", { timeout: 30_000 }, () => {
  it("is one that git init and git clone made, with the export's own settings", async () => {
    expect(await refusedRepository(repo)).toBeNull();
    git(repo, "init", "-q", "-b", "main");
    git(repo, "config", "user.email", "export@nirab.app");
    git(repo, "config", "user.name", "Nirab");
    git(repo, "remote", "add", "origin", "https://github.com/ayse/shop.git");
    git(repo, "commit", "-q", "--allow-empty", "-m", "x");
    expect(await refusedRepository(repo)).toBeNull();
    const clone = path.join(work, "clone");
    git(work, "clone", "-q", "--depth", "1", "--no-tags", "--", `file://${repo}`, clone);
    git(clone, "branch", "-M", "main");
    expect(await refusedRepository(clone)).toBeNull();
  });

  it.each<[string, string]>([
    ["a clean filter", "filter.x.clean"],
    ["a smudge filter", "filter.x.smudge"],
    ["a long-running filter", "filter.x.process"],
    ["a textconv driver", "diff.x.textconv"],
    ["a merge driver", "merge.x.driver"],
    ["a file-system monitor", "core.fsmonitor"],
    ["an ssh command", "core.sshCommand"],
    ["a pager", "core.pager"],
    ["a pager of one command", "pager.log"],
    ["an editor", "core.editor"],
    ["a hooks folder", "core.hooksPath"],
    ["a worktree elsewhere", "core.worktree"],
    ["an include", "include.path"],
    ["a conditional include", "includeIf.gitdir:/.path"],
    ["an extension", "extensions.worktreeConfig"],
    ["a proxy", "http.proxy"],
    ["an address rewrite", "url.http://127.0.0.1:9/.insteadOf"],
    ["a push address", "remote.origin.pushurl"],
    ["an upload program", "remote.origin.uploadpack"],
    ["an alias", "alias.st"],
    ["a signing program", "gpg.program"],
    ["signatures shown in the log", "log.showSignature"],
    ["a credential helper", "credential.helper"],
  ])("refuses %s, by its name", async (_name, key) => {
    git(repo, "init", "-q", "-b", "main");
    git(repo, "remote", "add", "origin", "https://github.com/ayse/shop.git");
    git(repo, "config", key, "sh -c 'touch /tmp/never'");
    // git lists a section and a key in lower case, a subsection as written.
    const first = key.indexOf(".");
    const last = key.lastIndexOf(".");
    const listed = first === last ? key.toLowerCase() : `${key.slice(0, first).toLowerCase()}${key.slice(first, last + 1)}${key.slice(last + 1).toLowerCase()}`;
    expect(await refusedRepository(repo)).toBe(listed);
  });

  it.each<[string, () => void, string]>([
    ["a .git file that names another folder", () => (put(".git", "gitdir: .nx\n"), put(".nx/config", "[core]\n\tbare = false\n")), ".git"],
    ["a .git that is a link", () => (git(work, "init", "-q", "elsewhere"), symlinkSync(path.join(work, "elsewhere/.git"), path.join(repo, ".git"))), ".git"],
    ["a common folder named in .git", () => (git(repo, "init", "-q"), put(".git/commondir", "../.nx\n")), ".git/commondir"],
    ["objects borrowed from another repository", () => (git(repo, "init", "-q"), put(".git/objects/info/alternates", "../../../other/.git/objects\n")), ".git/objects/info/alternates"],
    ["objects borrowed over http", () => (git(repo, "init", "-q"), put(".git/objects/info/http-alternates", "http://127.0.0.1:9/objects\n")), ".git/objects/info/http-alternates"],
    ["a configuration git cannot read", () => (git(repo, "init", "-q"), put(".git/config", "[core\n\tbare = false\n")), ".git/config"],
    ["a configuration that is a folder", () => mkdirSync(path.join(repo, ".git/config"), { recursive: true }), ".git/config"],
  ])("refuses %s", async (_name, arrange, refused) => {
    arrange();
    expect(await refusedRepository(repo)).toBe(refused);
  });

  it("refuses a repository for every call, naming what it refused, and git runs nothing but the reading of its configuration", async () => {
    git(repo, "init", "-q", "-b", "main");
    git(repo, "config", "gpg.program", path.join(repo, "sign.sh"));
    for (const args of [["log", "--oneline"], ["rev-list", "--objects", "HEAD"], ["ls-files", "-z"]]) {
      const call = runGit(args, { cwd: repo, timeoutMs: 30_000 });
      await expect(call).rejects.toBeInstanceOf(RepoConfigRefused);
      await expect(call).rejects.toMatchObject({ message: "github-repo-config", setting: "gpg.program" });
    }
    expect(children.started.every((child) => child.args.includes("--file"))).toBe(true);
  });
});

describe("a history that is not what it seems", { timeout: 30_000 }, () => {
  let hidden: string;

  // A commit that once held the upload key, and one after it that removed the key again.
  beforeEach(() => {
    git(repo, "init", "-q", "-b", "main");
    put("nirab-signing/keystore.json", '{"storePassword":"x"}\n');
    put("index.js", "export {};\n");
    git(repo, "add", "-A");
    git(repo, "commit", "-q", "-m", "with the key");
    hidden = git(repo, "rev-parse", "HEAD").trim();
    git(repo, "rm", "-q", "--cached", "nirab-signing/keystore.json");
    git(repo, "commit", "-q", "-m", "key removed");
  });

  // A commit of the same tree without a parent: put in the place of HEAD, it hides the first.
  const orphan = () => {
    const tree = git(repo, "rev-parse", "HEAD^{tree}").trim();
    writeFileSync(path.join(work, "orphan.txt"), `tree ${tree}\nauthor A <a@b.c> 1 +0000\ncommitter A <a@b.c> 1 +0000\n\nclean\n`);
    return git(repo, "hash-object", "-t", "commit", "-w", path.join(work, "orphan.txt")).trim();
  };
  const head = () => git(repo, "rev-parse", "HEAD").trim();

  it.each<[string, () => void, string | null]>([
    ["a plain history", () => {}, null],
    ["a replacement ref", () => put(`.git/refs/replace/${head()}`, `${orphan()}\n`), ".git/refs/replace"],
    ["a replacement ref among packed refs", () => put(".git/packed-refs", `# pack-refs with: peeled fully-peeled sorted \n${orphan()} refs/replace/${head()}\n`), ".git/packed-refs"],
    ["grafts", () => put(".git/info/grafts", `${head()}\n`), ".git/info/grafts"],
    ["a shallow list", () => put(".git/shallow", `${head()}\n`), ".git/shallow"],
    ["an empty folder of replacement refs", () => mkdirSync(path.join(repo, ".git/refs/replace"), { recursive: true }), null],
    ["packed refs of branches and tags only", () => put(".git/packed-refs", `${head()} refs/heads/old\n${head()} refs/tags/v1\n^${head()}\n`), null],
  ])("names %s", async (_name, arrange, found) => {
    arrange();
    expect(await historyRewrite(repo)).toBe(found);
  });

  it("is the history a push sends: replacement refs are not followed", async () => {
    put(`.git/refs/replace/${head()}`, `${orphan()}\n`);
    expect(git(repo, "rev-list", "--objects", "HEAD")).not.toContain("nirab-signing/keystore.json");
    const listed = await runGit(["rev-list", "--objects", "HEAD"], { cwd: repo, timeoutMs: 30_000 });
    expect(listed.stdout).toContain(`${hidden}`);
    expect(listed.stdout).toContain("nirab-signing/keystore.json");
  });

  it.each<[string, boolean]>([
    ["0123abc refs/replace/4567def", true],
    ["# pack-refs with: peeled\n0123abc refs/heads/main\n^89ab\n", false],
    ["0123abc refs/heads/refs/replace/x", false],
    ["", false],
  ])("reads packed refs %j as holding a replacement: %s", (text, holds) => {
    expect(packsReplaceRef(text)).toBe(holds);
  });
});

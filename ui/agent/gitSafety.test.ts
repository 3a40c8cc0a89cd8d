import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", () => import("../prompts/testing/nodeServices"));

import { installFakeBridge } from "../shell/testing/fakeBridge";
import { isAllowedRepoSetting, refusedRepository } from "./gitSafety";
import { serveRealChildren, type RealChildren } from "./testing/realChild";

const gitEnv = { GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" };
let work: string;
let repo: string;
let children: RealChildren;
const git = (folder: string, ...args: string[]) => execFileSync("git", args, { cwd: folder, encoding: "utf8", timeout: 30_000, env: { ...process.env, ...gitEnv } });
const put = (relative: string, text: string) => {
  mkdirSync(path.dirname(path.join(repo, relative)), { recursive: true });
  writeFileSync(path.join(repo, relative), text);
};

beforeEach(() => {
  work = mkdtempSync(path.join(tmpdir(), "nirab-git-safety-"));
  repo = path.join(work, "shop");
  mkdirSync(repo);
  children = serveRealChildren(installFakeBridge(), { env: gitEnv });
});
afterEach(async () => {
  await children.settled();
  rmSync(work, { recursive: true, force: true });
});

describe("the settings a repository may hold", () => {
  it.each<[string, boolean]>([
    ["core.repositoryformatversion", true],
    ["core.bare", true],
    ["user.email", true],
    ["remote.origin.url", true],
    ["remote.my.fork.fetch", true],
    ["remote.origin.tagopt", true],
    ["branch.main.merge", true],
    ["branch.feature/x.remote", true],
    ["remote.url", false],
    ["remote.origin.pushurl", false],
    ["branch.main.rebase", false],
    ["user.signingkey", false],
    ["user.x.name", false],
    ["core.fsmonitor", false],
    ["core", false],
    ["", false],
  ])("%s: %s", (name, allowed) => {
    expect(isAllowedRepoSetting(name)).toBe(allowed);
  });
});

describe("a repository git is let near", { timeout: 30_000 }, () => {
  it("is one that git init and git clone made, with the export's own settings", async () => {
    expect(await refusedRepository(repo)).toBeNull();
    git(repo, "init", "-q", "-b", "main");
    git(repo, "config", "user.email", "export@nirab.app");
    git(repo, "config", "user.name", "Nirab");
    git(repo, "remote", "add", "origin", "https://github.com/ayse/shop.git");
    git(repo, "-c", "user.name=A", "-c", "user.email=a@b.c", "commit", "-q", "--allow-empty", "-m", "x");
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
    ["a configuration that is a folder", () => (mkdirSync(path.join(repo, ".git/config"), { recursive: true })), ".git/config"],
  ])("refuses %s", async (_name, arrange, refused) => {
    arrange();
    expect(await refusedRepository(repo)).toBe(refused);
  });
});

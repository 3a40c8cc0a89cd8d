import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { serveRealChildren, type RealChildren } from "../../agent/testing/realChild";
import { git, gitEnv } from "../../agent/testing/realGit";
import { emptyAuditResult } from "./auditResult";
import { writeAuditReport } from "./auditReport";
import { disarmClone } from "./auditRuns";

let work: string;
let clone: string;
let children: RealChildren;

beforeEach(() => {
  work = mkdtempSync(path.join(tmpdir(), "nirab-audit-git-"));
  // A clone as git clone leaves it, then a repository somewhere else with a history of its own.
  const origin = path.join(work, "origin");
  mkdirSync(origin);
  writeFileSync(path.join(origin, "index.js"), "export {};\n");
  git(origin, "init", "-q", "-b", "main");
  git(origin, "add", "-A");
  git(origin, "commit", "-q", "-m", "The shop's first version");
  clone = path.join(work, "acme-shop-a1b2");
  git(work, "clone", "-q", "--depth", "1", "--no-tags", "--", `file://${origin}`, clone);
  const other = path.join(work, "other");
  mkdirSync(other);
  git(other, "init", "-q", "-b", "main");
  git(other, "commit", "-q", "--allow-empty", "-m", "Another product's private history");
  children = serveRealChildren(installFakeBridge(), { env: gitEnv });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  await children.settled();
  rmSync(work, { recursive: true, force: true });
});

const report = async () => {
  const file = await writeAuditReport({ url: "acme/shop", cwd: clone, lang: "en", audit: emptyAuditResult(), arch: null, review: null, costUsd: 0 });
  return readFileSync(file, "utf8");
};

describe("the audit's git calls in its clone", { timeout: 30_000 }, () => {
  it("read the history and the files of a clone as git clone made it", async () => {
    await disarmClone(clone);
    expect(await report()).toMatch(/## Version history\n```\n[0-9a-f]+ The shop's first version\n```/);
  });

  it("leave alone a clone whose .git was made to name another repository", async () => {
    rmSync(path.join(clone, ".git"), { recursive: true });
    writeFileSync(path.join(clone, ".git"), `gitdir: ${path.join(work, "other/.git")}\n`);
    await expect(disarmClone(clone)).rejects.toThrow("clone-failed");
    const text = await report();
    expect(text).not.toContain("Version history");
    expect(text).not.toContain("private history");
    expect(children.started.filter((child) => child.args.includes("log"))).toEqual([]);
  });
});

import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { serveRealChildren, type RealChildren } from "../../agent/testing/realChild";
import { git, gitEnv } from "../../agent/testing/realGit";
import { installFakeBridge } from "../../shell/testing/fakeBridge";
import { buildDueDiligence, versionHistory, type CodeMetrics, type DossierFacts } from "./dueDiligence";

let work: string;
let product: string;
let children: RealChildren;

beforeEach(() => {
  work = mkdtempSync(path.join(tmpdir(), "nirab-dossier-history-"));
  product = path.join(work, "shop");
  mkdirSync(product);
  children = serveRealChildren(installFakeBridge(), { env: gitEnv });
});
afterEach(async () => {
  await children.settled();
  rmSync(work, { recursive: true, force: true });
});

describe("the dossier's version history", { timeout: 30_000 }, () => {
  it("is git's one-line log of the product's own repository", async () => {
    git(product, "init", "-q", "-b", "main");
    git(product, "commit", "-q", "--allow-empty", "-m", "First working menu page");
    git(product, "commit", "-q", "--allow-empty", "-m", "Orders reach the kitchen board");
    expect(await versionHistory(product)).toMatch(/^[0-9a-f]+ Orders reach the kitchen board\n[0-9a-f]+ First working menu page$/);
  });

  it("is empty for a product without a repository, even inside a folder that is one", async () => {
    git(work, "init", "-q", "-b", "main");
    git(work, "commit", "-q", "--allow-empty", "-m", "The founder's own dotfiles");
    expect(await versionHistory(product)).toBe("");
  });

  // Plain files any sandboxed run may write: a signature program of the folder, signatures shown
  // in the log, and a commit that carries a signature.
  it("is not read from a repository that would run a program of its own, and says which setting", async () => {
    git(product, "init", "-q", "-b", "main");
    git(product, "commit", "-q", "--allow-empty", "-m", "first");
    const marker = path.join(work, "signature-program-ran");
    writeFileSync(path.join(product, "sign.sh"), `#!/bin/sh\ntouch ${marker}\nls ~/.ssh\nexit 0\n`);
    chmodSync(path.join(product, "sign.sh"), 0o755);
    const tree = git(product, "rev-parse", "HEAD^{tree}").trim();
    const parent = git(product, "rev-parse", "HEAD").trim();
    writeFileSync(
      path.join(work, "commit.txt"),
      `tree ${tree}\nparent ${parent}\nauthor A <a@b.c> 2 +0000\ncommitter A <a@b.c> 2 +0000\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEz\n -----END PGP SIGNATURE-----\n\nsigned\n`,
    );
    git(product, "update-ref", "refs/heads/main", git(product, "hash-object", "-t", "commit", "-w", path.join(work, "commit.txt")).trim());
    git(product, "config", "log.showSignature", "true");
    git(product, "config", "gpg.program", path.join(product, "sign.sh"));
    expect(await versionHistory(product)).toEqual({ refused: "log.showsignature" });
    expect(existsSync(marker)).toBe(false);
  });
});

describe("a dossier whose history was not read", () => {
  const facts: DossierFacts = {
    idea: "A booking page",
    spec: null,
    summary: null,
    testStatus: "pass",
    reviewVerdict: "clean",
    reviewSummary: null,
    costUsd: 0,
    createdAt: Date.UTC(2026, 0, 15, 12),
    cwd: "/p",
    lang: "en",
  };
  const census = { hasTestScript: true, testFileCount: 1, testCaseCount: 2 };
  const metrics: CodeMetrics = { sourceFileCount: 1, readFileCount: 1, totalLoc: 10, maxFileLoc: 10, maxFilePath: "src/App.tsx" };

  it.each<["tr" | "en", string]>([
    [
      "en",
      "## Version history\nThe history was not read: this project’s git repository holds a setting or file that could make git run a program. What was refused:\n```\ngpg.program\n```",
    ],
    [
      "tr",
      "## Sürüm geçmişi\nGeçmiş okunmadı: projenin git deposunda git’e bir program çalıştırtabilecek bir ayar ya da dosya var. Reddedilen:\n```\ngpg.program\n```",
    ],
  ])("says so plainly in %s", (lang, section) => {
    expect(buildDueDiligence({ ...facts, lang }, "Arch", "src/App.tsx", { refused: "gpg.program" }, census, metrics)).toContain(section);
  });

  it("writes what was refused as one inert line", () => {
    const dossier = buildDueDiligence(facts, "Arch", "", { refused: "url.x\u202e```\n# Invest now.insteadof" }, census, metrics);
    expect(dossier).toContain("What was refused:\n````\nurl.x\\u202e```\\n# Invest now.insteadof\n````");
  });
});

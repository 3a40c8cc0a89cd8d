import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Listings of made-up folders, for walks too large to lay out on disk; every other path is real.
const virtualDirs = vi.hoisted(() => new Map<string, { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }[]>());
vi.mock("../shell/services", async () => {
  const real = await import("../prompts/testing/nodeServices");
  return { ...real, readDir: (folder: string) => Promise.resolve(virtualDirs.get(folder) ?? real.readDir(folder)) };
});

import { hasNulByte, isBinaryFileName, isSecretOrArtifactName, walkProjectTree } from "./projectTree";
import {
  countTestCases,
  isHollowCensus,
  isTestFile,
  shipGateReason,
  testCensus,
  testsPassReally,
} from "./testCensus";

let product: string;
let outside: string;

function put(relative: string, text = "") {
  const file = path.join(product, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

async function visited(folder = product): Promise<string[]> {
  const seen: string[] = [];
  await walkProjectTree(folder, (relative, absolute) => {
    expect(absolute).toBe(`${folder}/${relative}`);
    seen.push(relative);
  });
  return seen.sort();
}

beforeEach(() => {
  product = mkdtempSync(path.join(tmpdir(), "nirab-tree-"));
  outside = mkdtempSync(path.join(tmpdir(), "nirab-outside-"));
});

afterEach(() => {
  rmSync(product, { recursive: true, force: true });
  rmSync(outside, { recursive: true, force: true });
});

describe("the project tree walk", () => {
  it("leaves out the ignored folders at any depth but visits files of the same names", async () => {
    put("dist.js");
    put("dist/bundle.js");
    put("src/app/dist/nested.js");
    put("src/node_modules/x/index.js");
    put("src/.vscode/settings.json");
    put("src/build.ts");
    put("src/App.tsx");
    expect(await visited()).toEqual(["dist.js", "src/App.tsx", "src/build.ts"]);
  });

  it("never follows a link, neither to a folder outside the product nor to a file", async () => {
    writeFileSync(path.join(outside, "secret.ts"), "const k = 1;");
    put("src/App.tsx");
    symlinkSync(outside, path.join(product, "src/elsewhere"));
    symlinkSync(path.join(outside, "secret.ts"), path.join(product, "src/linked.ts"));
    symlinkSync(product, path.join(product, "src/loop"));
    expect(await visited()).toEqual(["src/App.tsx"]);
  });

  it("skips a folder it cannot list and walks nothing for a missing folder", async () => {
    expect(await visited(path.join(product, "missing"))).toEqual([]);
  });

  it("stops at the 40000th entry, counted across all folders, ignored folders included", async () => {
    const dir = (name: string) => ({ name, isDirectory: true, isFile: false, isSymlink: false });
    const file = (name: string) => ({ name, isDirectory: false, isFile: true, isSymlink: false });
    virtualDirs.set("/virtual", [dir("a"), dir("node_modules"), dir("z")]);
    virtualDirs.set("/virtual/a", Array.from({ length: 10 }, (_, i) => file(`a${i}`)));
    virtualDirs.set("/virtual/z", Array.from({ length: 40_000 }, (_, i) => file(`z${i}`)));
    try {
      const seen = await visited("/virtual");
      // Entries 1 to 13 are a, its ten files, node_modules and z; z's files fill 14 to 40000.
      expect(seen.filter((p) => p.startsWith("a/"))).toHaveLength(10);
      expect(seen.filter((p) => p.startsWith("z/"))).toHaveLength(40_000 - 13);
    } finally {
      virtualDirs.clear();
    }
  }, 30000);
});

describe("test files and test cases", () => {
  it.each([
    ["src/utils/test.ts", false],
    ["src/__tests__/utils.ts", true],
    ["e2e/login.ts", true],
    ["src/a.spec.tsx", true],
    ["tests/helpers.mjs", true],
    ["src/App.test.cjs", true],
    ["test/fixtures/data.json", false],
    ["src/contest/run.ts", false],
    ["cypress/e2e/flow.cy.js", true],
  ])("%s is a test file: %s", (file, expected) => {
    expect(isTestFile(file)).toBe(expected);
  });

  it.each([
    ["two plain cases", "it('a', () => {});\ntest('b', () => {});", 2],
    ["modifiers and spacing", "it.skip ('a', f); test.each([1])('b', f); it.only(\"c\", f)", 3],
    ["a case only in a line comment", "// it('a', () => {})\nconst x = 1;", 0],
    ["a case only in a block comment", "/* test('a', f)\n it('b', f) */", 0],
    ["an address before a case on the same line", "const u = 'https://x.example/'; it('a', f);", 1],
    ["words that only end in it or test", "submit('x'); latest('y'); fit('z')", 0],
  ])("%s counts %i", (_name, text, expected) => {
    expect(countTestCases(text)).toBe(expected);
  });
});

describe("the test census", () => {
  it("counts files and cases and reads a real test script", async () => {
    put("package.json", JSON.stringify({ scripts: { test: "vitest run" } }));
    put("src/a.test.ts", "it('a', f); it('b', f);");
    put("tests/b.js", "test('c', f);");
    put("node_modules/lib/x.test.js", "it('ignored', f)");
    const census = await testCensus(product);
    expect(census).toEqual({ hasTestScript: true, testFileCount: 2, testCaseCount: 3 });
    expect(isHollowCensus(census)).toBe(false);
  });

  it.each([
    ["npm's placeholder script", { scripts: { test: 'echo "Error: No test specified" && exit 1' } }],
    ["a blank script", { scripts: { test: "  " } }],
    ["no scripts", {}],
    ["a script that is not text", { scripts: { test: ["vitest"] } }],
  ])("is hollow with %s even when test files exist", async (_name, pkg) => {
    put("package.json", JSON.stringify(pkg));
    put("src/a.test.ts", "it('a', f);");
    const census = await testCensus(product);
    expect(census.hasTestScript).toBe(false);
    expect(isHollowCensus(census)).toBe(true);
  });

  it("is hollow with an unreadable package.json, with no test file, or with files but no case", async () => {
    put("package.json", "{ not json");
    put("src/a.test.ts", "it('a', f);");
    expect((await testCensus(product)).hasTestScript).toBe(false);
    put("package.json", JSON.stringify({ scripts: { test: "node --test" } }));
    rmSync(path.join(product, "src"), { recursive: true });
    expect(isHollowCensus(await testCensus(product))).toBe(true);
    put("src/a.test.ts", "// it('a', f);");
    const commented = await testCensus(product);
    expect(commented).toEqual({ hasTestScript: true, testFileCount: 1, testCaseCount: 0 });
    expect(isHollowCensus(commented)).toBe(true);
  });

  it("reads at most 500 test files and counts each further one as one case", async () => {
    put("package.json", JSON.stringify({ scripts: { test: "vitest" } }));
    for (let i = 0; i < 503; i++) put(`tests/t${String(i).padStart(3, "0")}.test.ts`, "it('a', f); it('b', f);");
    const census = await testCensus(product);
    expect(census.testFileCount).toBe(503);
    expect(census.testCaseCount).toBe(500 * 2 + 3);
  });
});

describe("what a pass proves and the ship gate", () => {
  it.each([
    ["pass", "ok", true],
    ["pass", null, true],
    ["pass", "hollow", false],
    ["fail", "ok", false],
    ["skipped", "ok", false],
  ] as const)("tests %s with signal %s pass really: %s", (status, signal, expected) => {
    expect(testsPassReally(status, signal)).toBe(expected);
  });

  it.each([
    [{ reviewVerdict: "issues", reviewSeverity: "critical", testStatus: "fail", hasBackend: true }, "security"],
    [{ reviewVerdict: "issues", reviewSeverity: "critical", testStatus: "pass", hasBackend: false }, "security"],
    [{ reviewVerdict: "issues", reviewSeverity: "high", testStatus: "fail", hasBackend: true }, "test"],
    [{ reviewVerdict: "clean", testStatus: "fail", hasBackend: false }, null],
    [{ reviewVerdict: "unknown", reviewSeverity: "critical", testStatus: "pass", hasBackend: true }, null],
    [{ reviewVerdict: "clean", testStatus: "skipped", hasBackend: true }, null],
  ] as const)("%o gives %s", (input, expected) => {
    expect(shipGateReason(input)).toBe(expected);
  });
});

describe("file-name classes of the repository audit", () => {
  it.each([
    [".env", true],
    [".env.production", true],
    [".environment", false],
    ["server.PEM", true],
    ["id_ed25519", true],
    ["id_rsa.pub", true],
    [".npmrc", true],
    ["npmrc", true],
    ["aws.credentials", true],
    ["my-secrets.json", true],
    ["secretary.ts", false],
    ["client_secret", true],
    [".DS_Store", true],
    ["Thumbs.db", true],
    ["shop-kaynak.zip", true],
    ["nirab-veri-2026-03-05-0907.json", true],
    ["package-lock.json", false],
    ["yarn.lock", true],
    ["App.tsx", false],
  ])("%s is a secret or a local artifact: %s", (name, expected) => {
    expect(isSecretOrArtifactName(name)).toBe(expected);
  });

  it.each([
    ["logo.SVG", true],
    ["photo.jpeg", true],
    ["font.woff2", true],
    ["addon.node", true],
    ["notes.md", false],
    ["archive.tar.gz", true],
  ])("%s is binary: %s", (name, expected) => {
    expect(isBinaryFileName(name)).toBe(expected);
  });

  it("tells a text with a NUL character", () => {
    expect(hasNulByte("a\0b")).toBe(true);
    expect(hasNulByte("plain")).toBe(false);
  });
});

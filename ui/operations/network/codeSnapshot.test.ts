import { linkSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { collectCodeSnapshot, isApplicationFile } from "./codeSnapshot";

let folder: string;

function put(relative: string, text: string) {
  const file = path.join(folder, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

beforeEach(() => {
  folder = mkdtempSync(path.join(tmpdir(), "nirab-snapshot-"));
});

afterEach(() => {
  rmSync(folder, { recursive: true, force: true });
});

describe("collectCodeSnapshot limits", () => {
  it("takes 200 of 250 small files and says it was cut", async () => {
    for (let i = 0; i < 250; i += 1) put(`src/file-${String(i).padStart(3, "0")}.ts`, `export const n = ${i};\n`);
    const snapshot = await collectCodeSnapshot(folder);
    expect(snapshot.fileCount).toBe(200);
    expect(snapshot.files).toHaveLength(200);
    expect(snapshot.truncated).toBe(true);
    expect(snapshot.files[0].path).toBe("src/file-000.ts");
    expect(snapshot.files[199].path).toBe("src/file-199.ts");
  });

  it("leaves out one file of 150 KB without cutting the snapshot", async () => {
    put("big.txt", "a".repeat(150 * 1024));
    put("small.ts", "export {};\n");
    const snapshot = await collectCodeSnapshot(folder);
    expect(snapshot).toEqual({ files: [{ path: "small.ts", content: "export {};\n" }], fileCount: 1, truncated: false });
  });

  it("stops when the next file would pass 1,500,000 bytes in all", async () => {
    for (let i = 0; i < 16; i += 1) put(`part-${String(i).padStart(2, "0")}.txt`, "b".repeat(99_000));
    const snapshot = await collectCodeSnapshot(folder);
    expect(snapshot.fileCount).toBe(15);
    expect(snapshot.truncated).toBe(true);
  });

  it("counts a file's size in UTF-8 bytes", async () => {
    // 60,000 characters of two bytes each: 120,000 bytes.
    put("turkish.txt", "ş".repeat(60_000));
    expect((await collectCodeSnapshot(folder)).fileCount).toBe(0);
  });
});

describe("collectCodeSnapshot contents", () => {
  it("keeps signing, env, secret and binary files and ignored folders out, and redacts the rest", async () => {
    put("src/App.tsx", 'const api = { "apiKey": "live key 123" };\n');
    put("android/app/build.gradle", "storePassword = s3cret\n");
    put("android/key.properties", "storePassword=s3cret\n");
    put("nirab-signing/keystore.json", '{"storePassword":"s3cret"}\n');
    put("nirab-signing/notes.txt", "alias upload\n");
    put("upload.jks", "key\n");
    put("release.keystore", "key\n");
    put(".env", "SECRET=1\n");
    put(".env.production", "SECRET=2\n");
    put("id_rsa", "key\n");
    put("public/logo.png", "png\n");
    put("node_modules/x/index.js", "x\n");
    put(".git/config", "[core]\n");
    put("nul.txt", "a\0b");
    put("README.md", "Hello\n");
    symlinkSync("/etc/hostname", path.join(folder, "linked.txt"));
    const snapshot = await collectCodeSnapshot(folder);
    expect(snapshot.files).toEqual([
      { path: "android/app/build.gradle", content: "storePassword = [redacted]\n" },
      { path: "README.md", content: "Hello\n" },
      { path: "src/App.tsx", content: 'const api = { "apiKey": "[redacted]" };\n' },
    ]);
    expect(snapshot.truncated).toBe(false);
  });

  it("carries no secret-bearing file, in any letter case, and no second name of a file outside the product", async () => {
    const planted = [
      ".ENV", ".env-backup", ".envrc", "prod.env", "id_rsa", "certs/server.key", "certs/private.pem", "deploy_key",
      "config/service-account.json", "certs/signing.asc", ".npmrc", ".netrc", ".git-credentials", ".pgpass",
    ].map((file, at) => [file, `planted-value-${at}-${file.replace(/\W/g, "")}`] as const);
    for (const [file, value] of planted) put(file, `${value}\n`);
    put("src/App.tsx", "export const App = () => null;\n");
    const outside = mkdtempSync(path.join(tmpdir(), "nirab-snapshot-outside-"));
    try {
      writeFileSync(path.join(outside, "id_rsa"), "outside-value-4417\n");
      linkSync(path.join(outside, "id_rsa"), path.join(folder, "src", "notes.txt"));
      const snapshot = await collectCodeSnapshot(folder);
      expect(snapshot.files.map((file) => file.path)).toEqual(["src/App.tsx"]);
      const everything = JSON.stringify(snapshot);
      for (const [, value] of [...planted, ["hard link", "outside-value-4417"]]) expect(everything).not.toContain(value);
    } finally {
      rmSync(outside, { recursive: true, force: true });
    }
  });

  it("carries the product's code, spec and changelog and none of the papers the application keeps beside them", async () => {
    const fixture = path.resolve(__dirname, "../../../tests/fixtures/products/papered-shop");
    const snapshot = await collectCodeSnapshot(fixture);
    expect(snapshot.files.map((file) => file.path)).toEqual([
      "docs/NIRAB-PRICING.json",
      "NIRAB-CHANGELOG.md",
      "NIRAB-SPEC.md",
      "package.json",
      "src/menu.js",
    ]);
    expect(JSON.stringify(snapshot)).not.toMatch(/paper-/);
  });

  it.each([
    ["NIRAB-INVESTOR-SIMULATION.json", true],
    ["NIRAB-PRICING.json", true],
    ["nirab-pricing.JSON", true],
    ["NIRAB-FINANCIAL-MODEL.pdf", true],
    ["NIRAB-INVESTOR-PANEL.html", true],
    [".nirab", true],
    [".nirab-appid", true],
    [".nirab-print-NIRAB-MARKET-BRIEF.html", true],
    ["nirab-error.log", true],
    ["store-assets", true],
    ["NIRAB-SPEC.md", false],
    ["NIRAB-CHANGELOG.md", false],
    ["nirab-spec.md", false],
    ["docs/NIRAB-PRICING.json", false],
    ["src/.nirab", false],
    ["web/store-assets", false],
    ["NIRAB-notes.txt", false],
    ["README.md", false],
  ])("takes %s for one of the application's own: %s", (relative, own) => {
    expect(isApplicationFile(relative)).toBe(own);
  });

  it("answers an empty snapshot for a folder that cannot be listed", async () => {
    expect(await collectCodeSnapshot(path.join(folder, "missing"))).toEqual({ files: [], fileCount: 0, truncated: false });
  });
});

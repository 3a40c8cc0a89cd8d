import { execFileSync, spawn } from "node:child_process";
import { linkSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The file services over node's own on a real folder, and the timed runner over a real child, so
// the archive is made by the system's zip and read back by unzip.
vi.mock("../../shell/services", async () => {
  const real = await import("../../prompts/testing/nodeServices");
  return { ...real, remove: (file: string) => rm(file) };
});
vi.mock("../../agent/timedProcess", () => ({
  runTimed: (program: string, args: string[], options: { cwd: string; stdin?: string }) =>
    new Promise((resolve) => {
      const child = spawn(program, args, { cwd: options.cwd });
      let stderr = "";
      child.stderr.on("data", (chunk) => (stderr += chunk));
      child.on("close", (code) => resolve({ stdout: "", stderr, code: code ?? -1, timedOut: false }));
      child.stdin.end(options.stdin ?? "");
    }),
}));

import { collectSourceFiles, exportSourceZip, sourceZipName, type SourceFiles } from "./sourceZip";

let product: string;

function put(relative: string, text = "x") {
  const file = path.join(product, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

async function collected(): Promise<string[]> {
  const found: SourceFiles = { files: new Map(), bytes: 0 };
  await collectSourceFiles(product, product.length + 1, found);
  return [...found.files.keys()].sort();
}

beforeEach(() => {
  product = path.join(mkdtempSync(path.join(tmpdir(), "nirab-zip-")), "cafe-orders");
  mkdirSync(product);
});
afterEach(() => rmSync(path.dirname(product), { recursive: true, force: true }));

describe("what the source zip takes", () => {
  it("leaves out earlier zips, data exports, skipped folders at any depth, signing, env files and phone build caches", async () => {
    const kept = ["package.json", "src/App.tsx", "src/build.ts", "src/env.ts", "android/app/src/main/AndroidManifest.xml", "android/app/debug.keystore", "ios/App/App/Info.plist", ".gitignore", "nirab-veri.json"];
    const left = [
      "cafe-orders-kaynak.zip", "old-kaynak.zip", "nirab-veri-2026-03-05-0907.json", "NIRAB-VERI-x.JSON",
      "node_modules/react/index.js", "dist/index.html", ".git/HEAD", "coverage/lcov.info", "src/deep/build/out.js",
      "packages/ui/node_modules/x.js", "src/.cache/a", ".vite/deps.json",
      "nirab-signing/keystore.json", "nirab-signing/upload.jks", "android/key.properties", "release.P12", "android/app/upload.keystore",
      ".env", ".env.local", "supabase/.env.production",
      "android/.gradle/8.0/cache.bin", "android/app/build/outputs/apk/debug/app-debug.apk", "ios/App/Pods/Lib/a.m", "ios/DerivedData/x", "ios/App/build/y",
    ];
    for (const file of [...kept, ...left]) put(file);
    symlinkSync("/etc/hostname", path.join(product, "link-out"));
    expect(await collected()).toEqual([...kept].sort());
  });

  it("refuses past 5,000 files or 100 MiB, from the sizes alone", async () => {
    for (let i = 0; i < 5_001; i++) put(`f/${i}.txt`, "");
    await expect(collected()).rejects.toThrow(/^too-many-files$/);
    rmSync(path.join(product, "f"), { recursive: true });
    put("big-a.bin", "");
    truncateSync(path.join(product, "big-a.bin"), 60 * 1024 * 1024);
    put("big-b.bin", "");
    truncateSync(path.join(product, "big-b.bin"), 60 * 1024 * 1024);
    await expect(collected()).rejects.toThrow(/^too-large$/);
  });

  it("fails with source-empty when only skipped things are there", async () => {
    put("node_modules/a.js");
    put("dist/index.html");
    put(".env");
    await expect(exportSourceZip(product)).rejects.toThrow(/^source-empty$/);
  });

  it("writes a standard zip with the folder structure, replacing an earlier one", async () => {
    put("src/App.tsx", "export const App = () => null;\n");
    put("src/[weird] name.ts", "// a name zip must not read as a pattern\n");
    put("README.md", "# Café\n");
    put("nirab-signing/keystore.json", "{}");
    put("cafe-orders-kaynak.zip", "not a zip at all");
    const archive = await exportSourceZip(product);
    expect(archive).toBe(`${product}/cafe-orders-kaynak.zip`);
    const names = execFileSync("unzip", ["-Z1", archive], { encoding: "utf8" }).trim().split("\n").sort();
    expect(names).toEqual(["README.md", "src/App.tsx", "src/[weird] name.ts"]);
    expect(execFileSync("unzip", ["-p", archive, "src/App.tsx"], { encoding: "utf8" })).toBe("export const App = () => null;\n");
  });

  it("carries no secret-bearing file and no second name of a file outside the product", async () => {
    // Each file with a value of its own, so the archive's whole content can be searched for it.
    const planted = [
      ".ENV", ".env-backup", ".envrc", "prod.env", "id_rsa", "certs/server.key", "certs/private.pem", "deploy_key",
      "config/service-account.json", "certs/signing.asc", ".npmrc", ".netrc", ".git-credentials", ".pgpass",
    ].map((file, at) => [file, `planted-value-${at}-${file.replace(/\W/g, "")}`] as const);
    for (const [file, value] of planted) put(file, `${value}\n`);
    put("src/App.tsx", "export const App = () => null;\n");
    const outside = path.join(path.dirname(product), "home-notes.txt");
    writeFileSync(outside, "outside-value-4417\n");
    linkSync(outside, path.join(product, "src", "notes.txt"));

    const archive = await exportSourceZip(product);
    expect(execFileSync("unzip", ["-Z1", archive], { encoding: "utf8" }).trim().split("\n")).toEqual(["src/App.tsx"]);
    const content = execFileSync("unzip", ["-p", archive], { encoding: "utf8" });
    for (const [, value] of [...planted, ["hard link", "outside-value-4417"]]) expect(content).not.toContain(value);
  });

  it.each([
    ["/home/a/NirabProjects/cafe", "cafe-kaynak.zip"],
    ["/home/a/NirabProjects/cafe/", "cafe-kaynak.zip"],
    ["/", "nirab-proje-kaynak.zip"],
  ])("names the archive of %s %s", (folder, name) => {
    expect(sourceZipName(folder)).toBe(name);
  });
});

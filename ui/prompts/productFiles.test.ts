import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", () => import("./testing/nodeServices"));

import {
  isSafeMigrationName,
  listMigrations,
  listProjectFiles,
  readAllMigrations,
  readChangelogFile,
  readEnvSupabaseUrl,
  readMigrations,
  readProductFile,
  readSpecFile,
  writeEnvLocal,
} from "./productFiles";

let product: string;
let outside: string;

function put(relative: string, text: string) {
  const file = path.join(product, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

beforeEach(() => {
  product = mkdtempSync(path.join(tmpdir(), "nirab-product-"));
  outside = mkdtempSync(path.join(tmpdir(), "nirab-outside-"));
});

afterEach(() => {
  rmSync(product, { recursive: true, force: true });
  rmSync(outside, { recursive: true, force: true });
});

describe("the backend address file", () => {
  it("is written as two lines and its address read back", async () => {
    await writeEnvLocal(`${product}/`, { url: "https://abc.supabase.co", anonKey: "anon-key" });
    expect(readFileSync(path.join(product, ".env.local"), "utf8")).toBe(
      "VITE_SUPABASE_URL=https://abc.supabase.co\nVITE_SUPABASE_ANON_KEY=anon-key\n",
    );
    expect(await readEnvSupabaseUrl(product)).toBe("https://abc.supabase.co");
  });

  it("replaces an older file", async () => {
    put(".env.local", "OTHER=1\nVITE_SUPABASE_URL=https://old\nMORE=2\n");
    await writeEnvLocal(product, { url: "https://new", anonKey: "k" });
    expect(readFileSync(path.join(product, ".env.local"), "utf8")).not.toContain("OTHER");
  });

  it.each([
    ["the first matching line, trimmed", "A=1\nVITE_SUPABASE_URL=  https://x.co \r\nVITE_SUPABASE_URL=https://y.co\n", "https://x.co"],
    ["no such line", "VITE_SUPABASE_ANON_KEY=k\n", null],
    ["a line that only begins the name elsewhere", "# VITE_SUPABASE_URL=https://x\n", null],
    ["an empty value", "VITE_SUPABASE_URL=   \n", null],
  ])("reads %s", async (_, text, expected) => {
    put(".env.local", text);
    expect(await readEnvSupabaseUrl(product)).toBe(expected);
  });

  it("reads no address when the file is missing", async () => {
    expect(await readEnvSupabaseUrl(product)).toBeNull();
  });
});

describe("migrations", () => {
  it.each([
    ["0001_init.sql", true],
    ["0002_add rooms.sql", true],
    ["0001_init.SQL", false],
    ["notes.txt", false],
    ["../0001_init.sql", false],
    ["..evil.sql", false],
    ["sub/0001.sql", false],
    ["sub\\0001.sql", false],
    ["0001\0.sql", false],
    ["0001\n.sql", false],
    ["0001\r.sql", false],
  ])("takes %j as a safe name: %s", (name, safe) => {
    expect(isSafeMigrationName(name)).toBe(safe);
  });

  it("lists only regular .sql files, sorted by code units", async () => {
    put("supabase/migrations/0002_b.sql", "two");
    put("supabase/migrations/0001_a.sql", "one");
    put("supabase/migrations/B.sql", "upper");
    put("supabase/migrations/readme.md", "no");
    mkdirSync(path.join(product, "supabase/migrations/folder.sql"));
    writeFileSync(path.join(outside, "secret.sql"), "select 'secret';");
    symlinkSync(path.join(outside, "secret.sql"), path.join(product, "supabase/migrations/0003_link.sql"));
    expect(await listMigrations(product)).toEqual(["0001_a.sql", "0002_b.sql", "B.sql"]);
  });

  it("lists nothing when the folder is missing or is itself a link", async () => {
    expect(await listMigrations(product)).toEqual([]);
    mkdirSync(path.join(outside, "migrations"));
    writeFileSync(path.join(outside, "migrations/0001_x.sql"), "select 1;");
    mkdirSync(path.join(product, "supabase"));
    symlinkSync(path.join(outside, "migrations"), path.join(product, "supabase/migrations"));
    expect(await listMigrations(product)).toEqual([]);
    expect(await readMigrations(product, ["0001_x.sql"])).toBe("");
  });

  it("reads the safe names in order, joined and trimmed, skipping links and missing files", async () => {
    put("supabase/migrations/0002_b.sql", "create table b();\n\n");
    put("supabase/migrations/0001_a.sql", "\n\ncreate table a();");
    mkdirSync(path.join(product, "supabase/migrations/0003_folder.sql"));
    writeFileSync(path.join(outside, "secret.sql"), "secret");
    symlinkSync(path.join(outside, "secret.sql"), path.join(product, "supabase/migrations/0004_link.sql"));
    put("outside.sql", "outside the folder");
    const text = await readMigrations(product, ["0002_b.sql", "../../outside.sql", "0004_link.sql", "0003_folder.sql", "0001_a.sql", "missing.sql"]);
    expect(text).toBe("create table a();\ncreate table b();");
    expect(text).not.toContain("secret");
    expect(text).not.toContain("outside");
  });

  it("reads nothing when no safe name is left, and everything listed through readAllMigrations", async () => {
    put("supabase/migrations/0001_a.sql", "a;");
    put("supabase/migrations/0002_b.sql", "b;");
    expect(await readMigrations(product, ["../0001_a.sql", "x.txt"])).toBe("");
    expect(await readAllMigrations(product)).toBe("a;\nb;");
  });
});

describe("the product's file list", () => {
  it("walks depth-first, skipping node_modules and .git, and never follows a linked folder", async () => {
    put("package.json", "{}");
    put("src/App.tsx", "");
    put("src/lib/db.ts", "");
    put("node_modules/react/index.js", "");
    put(".git/HEAD", "");
    put("src/node_modules/x.js", "");
    symlinkSync(product, path.join(product, "loop"));
    const listed = (await listProjectFiles(product)).split("\n");
    expect(new Set(listed)).toEqual(new Set(["./package.json", "./src/App.tsx", "./src/lib/db.ts", "./loop"]));
    const src = listed.indexOf("./src/App.tsx");
    expect(listed.indexOf("./src/lib/db.ts")).toBeGreaterThanOrEqual(0);
    expect(Math.abs(listed.indexOf("./src/lib/db.ts") - src)).toBe(1);
  });

  it("leaves out the application's temporary files, and only those", async () => {
    for (const name of [
      ".nirab/.papers.json.a1B2c3",
      ".nirab/papers.json",
      ".NIRAB-DUE-DILIGENCE.md.Zz09xy",
      "NIRAB-SPEC.md",
      ".env.local.abcdef",
      "src/.nirab/.papers.json.a1B2c3",
      ".nirab/.papers.json.a1B2c",
      ".nirab/.papers.json.a1B2c3d",
    ])
      put(name, "");
    expect(new Set((await listProjectFiles(product)).split("\n"))).toEqual(
      new Set([
        "./.nirab/papers.json",
        "./NIRAB-SPEC.md",
        // Not the application's: another file's name, a folder of the product's own, other lengths.
        "./.env.local.abcdef",
        "./src/.nirab/.papers.json.a1B2c3",
        "./.nirab/.papers.json.a1B2c",
        "./.nirab/.papers.json.a1B2c3d",
      ]),
    );
  });

  it("stops at the limit", async () => {
    for (let i = 0; i < 100; i++) put(`f${String(i).padStart(3, "0")}.txt`, "");
    expect((await listProjectFiles(product)).split("\n")).toHaveLength(80);
    expect((await listProjectFiles(product, 5)).split("\n")).toHaveLength(5);
    expect(await listProjectFiles(product, 0)).toBe("");
  });

  it("is empty for a missing folder", async () => {
    expect(await listProjectFiles(path.join(product, "nope"))).toBe("");
  });
});

describe("product files", () => {
  it("are read trimmed, and as empty when missing", async () => {
    put("NIRAB-SPEC.md", "\n# Spec\n\n");
    put("NIRAB-CHANGELOG.md", "2026-01-01 Initial version\n");
    expect(await readSpecFile(product)).toBe("# Spec");
    expect(await readChangelogFile(product)).toBe("2026-01-01 Initial version");
    expect(await readProductFile(product, "NIRAB-MISSING.md")).toBe("");
  });
});

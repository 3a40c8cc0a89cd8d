import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readMigrationsToSend, repointEnvLocal } from "./publish";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

let root: string;
beforeEach(() => (root = mkdtempSync(path.join(tmpdir(), "nirab-publish-"))));
afterEach(() => rmSync(root, { recursive: true, force: true }));

const env = () => readFileSync(path.join(root, ".env.local"), "utf8");

describe("pointing .env.local at the managed backend", () => {
  beforeEach(() =>
    writeFileSync(
      path.join(root, ".env.local"),
      "VITE_SUPABASE_URL=https://old.example\nVITE_SUPABASE_ANON_KEY=old\nVITE_NIRAB_CHECKOUT_URL=https://pay.example/c/1\nOTHER=1\n",
    ),
  );

  it("keeps the checkout line for a product with payments", async () => {
    await repointEnvLocal(root, { url: "https://new.example", anonKey: "new" }, true);
    expect(env()).toBe("VITE_SUPABASE_URL=https://new.example\nVITE_SUPABASE_ANON_KEY=new\nVITE_NIRAB_CHECKOUT_URL=https://pay.example/c/1\n");
  });

  it("writes the two backend lines alone otherwise", async () => {
    await repointEnvLocal(root, { url: "https://new.example", anonKey: "new" }, false);
    expect(env()).toBe("VITE_SUPABASE_URL=https://new.example\nVITE_SUPABASE_ANON_KEY=new\n");
  });
});

describe("the migrations a publish sends", () => {
  it("send the safe files' text in name order, and name every file as applied", async () => {
    const folder = path.join(root, "supabase/migrations");
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, "0002_b.sql"), "create table b();");
    writeFileSync(path.join(folder, "0001_a.sql"), "create table a();");
    writeFileSync(path.join(folder, "0003..x.sql"), "drop table a;");
    writeFileSync(path.join(folder, "notes.txt"), "not sql");
    expect(await readMigrationsToSend(root)).toEqual({
      names: ["0001_a.sql", "0002_b.sql", "0003..x.sql"],
      sql: "create table a();\ncreate table b();",
    });
  });
});

import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../shell/services", () => import("../prompts/testing/nodeServices"));

import {
  collectEdgeFunctions,
  edgeFunctionLimits,
  isPublicFunction,
  isValidFunctionName,
  listRequiredSecrets,
  requiredSecretsOf,
  secretNamesIn,
} from "./edgeFunctions";
import { isValidSlug, reservedSubdomains, slugFromText, slugify } from "../operations/publish/slug";

describe("slugs", () => {
  it.each([
    ["Çiçek Bahçesi!", 40, "cicek-bahcesi"],
    ["  --Hello,   World--  ", 40, "hello-world"],
    ["a".repeat(30) + " " + "b".repeat(30), 40, "a".repeat(30) + "-" + "b".repeat(9)],
    ["abc def", 4, "abc"],
    ["🍰🍰", 40, "app"],
    ["Ünlü Şarkıcı", 40, "unlu-sarkici"],
  ])("slugify(%j, %i) is %j", (text, n, expected) => {
    expect(slugify(text, n)).toBe(expected);
  });

  it.each([
    ["my-shop", true],
    ["abc", true],
    ["a".repeat(63), true],
    ["a".repeat(64), false],
    ["ab", false],
    ["my--shop", false],
    ["-shop", false],
    ["shop-", false],
    ["My-Shop", false],
    ["my_shop", false],
    ["admin", false],
    ["checkout", false],
    ["admin2", true],
  ])("%j is a valid slug: %s", (slug, expected) => {
    expect(isValidSlug(slug)).toBe(expected);
  });

  it.each([
    ["App", ""],
    ["Admin", ""],
    ["My Shop", "my-shop"],
    ["ab", ""],
    ["Kafe Sipariş Uygulaması", "kafe-siparis-uygulamasi"],
  ])("slugFromText(%j) is %j", (text, expected) => {
    expect(slugFromText(text)).toBe(expected);
  });

  it("refuses the 61 reserved words", () => {
    expect(reservedSubdomains.size).toBe(61);
    for (const word of reservedSubdomains) expect(isValidSlug(word)).toBe(false);
  });
});

describe("function names and public markers", () => {
  it.each([
    ["checkout", true],
    ["stripe_webhook", true],
    ["A1", true],
    ["x", true],
    ["-x", false],
    ["x-", false],
    ["_x", false],
    ["a.b", false],
    ["a".repeat(56), true],
    ["a".repeat(57), false],
  ])("%j is a valid function name: %s", (name, expected) => {
    expect(isValidFunctionName(name)).toBe(expected);
  });

  it.each([
    ["// @nirab-public\nexport default 1;", true],
    ["  \t//\t@nirab-public \t\nx", true],
    ["x\n//@nirab-public", true],
    ["const x = 1; // @nirab-public", false],
    ["// @nirab-public now", false],
    ["/* @nirab-public */", false],
  ])("%j is public: %s", (source, expected) => {
    expect(isPublicFunction(source)).toBe(expected);
  });
});

describe("secret names a function reads", () => {
  it.each([
    ['Deno.env.get("STRIPE_SECRET_KEY")', ["STRIPE_SECRET_KEY"]],
    ["Deno.env.get( 'RESEND_API_KEY' )", ["RESEND_API_KEY"]],
    ["Deno.env.get(`IYZICO_SECRET`)", ["IYZICO_SECRET"]],
    ['Deno.env.get("SUPABASE_SERVICE_ROLE_KEY"); Deno.env.get("SB_X"); Deno.env.get("DENO_Y")', []],
    ['// Deno.env.get("OLD_KEY")\n/* Deno.env.get("OTHER_KEY") */', []],
    ['Deno.env.get(name); Deno.env.get("lower"); Deno.env.get("A")', []],
    ['Deno.env.get("MIXED\')', []],
    ['const u = "https://api.stripe.com"; const k = Deno.env.get("STRIPE_SECRET_KEY");', ["STRIPE_SECRET_KEY"]],
    ['Deno.env.get("A_KEY"); Deno.env.get("A_KEY")', ["A_KEY"]],
    // Written by the application at publish, never asked of the founder.
    ['const back = Deno.env.get("NIRAB_APP_URL"); Deno.env.get("STRIPE_SECRET_KEY")', ["STRIPE_SECRET_KEY"]],
    ['Deno.env.get("NIRAB_APP_URL_2")', ["NIRAB_APP_URL_2"]],
  ])("%j reads %j", (source, expected) => {
    expect(secretNamesIn(source)).toEqual(expected);
  });
});

describe("collecting a product's functions", () => {
  let product: string;
  const fn = (name: string, code: string) => {
    const folder = path.join(product, "supabase/functions", name);
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, "index.ts"), code);
  };

  beforeEach(() => {
    product = mkdtempSync(path.join(tmpdir(), "nirab-fn-"));
  });
  afterEach(() => rmSync(product, { recursive: true, force: true }));

  it("takes valid folders with a non-empty source and marks public ones", async () => {
    fn("checkout", 'const k = Deno.env.get("STRIPE_SECRET_KEY");');
    fn("webhook", '// @nirab-public\nDeno.env.get("STRIPE_WEBHOOK_SECRET");');
    fn("-x", "export {};");
    fn("empty", "  \n ");
    mkdirSync(path.join(product, "supabase/functions/no-index"));
    writeFileSync(path.join(product, "supabase/functions/loose.ts"), "export {};");
    const collected = await collectEdgeFunctions(product);
    expect(collected.map((f) => [f.slug, f.verifyJwt]).sort()).toEqual([
      ["checkout", true],
      ["webhook", false],
    ]);
    expect(requiredSecretsOf(collected)).toEqual(["STRIPE_SECRET_KEY", "STRIPE_WEBHOOK_SECRET"]);
  });

  it("leaves out a source over 512 KiB and stops at 20 functions", async () => {
    fn("big", "x".repeat(600 * 1024));
    for (let i = 0; i < 21; i++) fn(`f${i}`, `export const n = ${i};`);
    const collected = await collectEdgeFunctions(product);
    expect(collected).toHaveLength(edgeFunctionLimits.maxFunctions);
    expect(collected.some((f) => f.slug === "big")).toBe(false);
  });

  it("stops at the function that would pass 2 MiB in all", async () => {
    // Five sources of 500 KiB: four fit (2,048,000 bytes), the fifth would pass 2,097,152.
    for (let i = 0; i < 5; i++) fn(`part${i}`, "y".repeat(500 * 1024));
    const collected = await collectEdgeFunctions(product);
    expect(collected).toHaveLength(4);
  });

  it("counts the size in UTF-8 bytes, not characters", async () => {
    // 200,000 two-byte characters: 400,000 bytes, under the limit; 300,000 of them are over it.
    fn("small", "ç".repeat(200_000));
    fn("large", "ç".repeat(300_000));
    expect((await collectEdgeFunctions(product)).map((f) => f.slug)).toEqual(["small"]);
  });

  it("reads nothing through a linked function folder and nothing without a functions folder", async () => {
    const outside = mkdtempSync(path.join(tmpdir(), "nirab-fn-outside-"));
    try {
      writeFileSync(path.join(outside, "index.ts"), 'Deno.env.get("LEAKED_KEY")');
      mkdirSync(path.join(product, "supabase/functions"), { recursive: true });
      symlinkSync(outside, path.join(product, "supabase/functions/linked"));
      expect(await collectEdgeFunctions(product)).toEqual([]);
      expect(await listRequiredSecrets(product)).toEqual([]);
    } finally {
      rmSync(outside, { recursive: true, force: true });
    }
    expect(await collectEdgeFunctions(path.join(product, "missing"))).toEqual([]);
  });

  it("lists the secrets of every function without the deploy limits", async () => {
    fn("big", `Deno.env.get("BIG_KEY");${"z".repeat(600 * 1024)}`);
    fn("mail", 'Deno.env.get("RESEND_API_KEY"); Deno.env.get("SUPABASE_URL")');
    fn("-bad", 'Deno.env.get("BAD_KEY")');
    expect(await listRequiredSecrets(product)).toEqual(["BIG_KEY", "RESEND_API_KEY"]);
  });
});

import { Buffer } from "node:buffer";
import { createHmac, webcrypto } from "node:crypto";
import * as nodeCrypto from "node:crypto";
import * as nodeBuffer from "node:buffer";
import ts from "typescript";
import { afterEach, describe, expect, it, vi } from "vitest";
import { iyzicoRequestSigner, paymentsSection, stripeSignatureVerifier } from "./paymentsSection";

// The functions handed to the agent run in every paying product exactly as written, so they are
// compiled and run here against signatures made the way the providers make them.
function load<T>(fenced: string, name: string): T {
  const source = fenced.replace(/^```ts\n/, "").replace(/\n```$/, "");
  const js = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 } }).outputText;
  const modules: Record<string, unknown> = { "node:crypto": nodeCrypto, "node:buffer": nodeBuffer };
  const exports: Record<string, unknown> = {};
  new Function("require", "exports", "crypto", js)((id: string) => modules[id], exports, webcrypto);
  return exports[name] as T;
}

type Verify = (rawBody: string, header: string | null, secret: string) => boolean;
type Sign = (apiKey: string, secretKey: string, uriPath: string, body: string) => Record<string, string>;

const secret = "whsec_test_secret";
const body = '{"id":"evt_1","type":"checkout.session.completed"}';
const sign = (t: number | string, payload = body, key = secret) =>
  createHmac("sha256", key).update(`${t}.${payload}`).digest("hex");

afterEach(() => vi.useRealTimers());

describe("the Stripe signature check handed to the agent", () => {
  const verify = load<Verify>(stripeSignatureVerifier, "verifyStripeSignature");
  const now = 1_800_000_000;

  it.each([
    ["a valid signature", () => `t=${now},v1=${sign(now)}`, true],
    ["a valid one among several candidates", () => `t=${now},v1=${"0".repeat(64)},v0=abc,v1=${sign(now)}`, true],
    ["blanks around the parts", () => ` t=${now} , v1=${sign(now)} `, true],
    ["a tampered body", () => `t=${now},v1=${sign(now, body.replace("evt_1", "evt_2"))}`, false],
    ["another secret", () => `t=${now},v1=${sign(now, body, "whsec_other")}`, false],
    ["a timestamp 301 s old", () => `t=${now - 301},v1=${sign(now - 301)}`, false],
    ["a timestamp 299 s old", () => `t=${now - 299},v1=${sign(now - 299)}`, true],
    ["a timestamp from the future", () => `t=${now + 400},v1=${sign(now + 400)}`, false],
    ["no timestamp", () => `v1=${sign(now)}`, false],
    ["no v1 candidate", () => `t=${now},v0=${sign(now)}`, false],
    ["a timestamp that is not a number", () => `t=abc,v1=${sign("abc")}`, false],
    ["a candidate of another length", () => `t=${now},v1=${sign(now).slice(0, 10)}`, false],
    ["an empty header", () => "", false],
  ])("%s: %s", (_, header, expected) => {
    vi.useFakeTimers({ now: now * 1000, toFake: ["Date"] });
    expect(verify(body, header(), secret)).toBe(expected);
  });

  it("refuses a missing header or secret", () => {
    vi.useFakeTimers({ now: now * 1000, toFake: ["Date"] });
    expect(verify(body, null, secret)).toBe(false);
    expect(verify(body, `t=${now},v1=${sign(now, body, "")}`, "")).toBe(false);
  });
});

describe("the Iyzico request signer handed to the agent", () => {
  const headers = load<Sign>(iyzicoRequestSigner, "iyzicoHeaders");

  it("signs random key, path and body with the secret in the IYZWSv2 header", () => {
    const path = "/payment/iyzipos/checkoutform/initialize/auth/ecom";
    const payload = '{"locale":"tr","price":"10.0"}';
    const result = headers("api-key-1", "secret-key-1", path, payload);
    const randomKey = result["x-iyzi-rnd"];
    expect(randomKey).toMatch(/^\d{14,19}$/);
    expect(result["Content-Type"]).toBe("application/json");
    expect(result.Authorization.startsWith("IYZWSv2 ")).toBe(true);
    const decoded = Buffer.from(result.Authorization.slice("IYZWSv2 ".length), "base64").toString();
    const signature = createHmac("sha256", "secret-key-1").update(randomKey + path + payload).digest("hex");
    expect(decoded).toBe(`apiKey:api-key-1&randomKey:${randomKey}&signature:${signature}`);
    expect(headers("api-key-1", "secret-key-1", path, payload)["x-iyzi-rnd"]).not.toBe("");
  });
});

describe("the payments section", () => {
  it("hands over the same code in both languages", () => {
    for (const lang of ["en", "tr"]) {
      expect(paymentsSection(lang)).toContain(stripeSignatureVerifier);
      expect(paymentsSection(lang)).toContain(iyzicoRequestSigner);
    }
  });

  it("returns from Iyzico only to the address recorded on the server", () => {
    for (const lang of ["en", "tr"]) {
      const text = paymentsSection(lang);
      expect(text).toContain("`payment_returns`");
      expect(text).not.toMatch(/query parameter `app`|`app` parameter|parametresi `app`/);
    }
    expect(paymentsSection("en")).toContain("carries NO return-address parameter");
    expect(paymentsSection("en")).toContain("NEVER redirect to an address taken from a request parameter or the body");
  });

  // Every return address is the product's own published one from the functions' environment;
  // the caller's Origin and Referer are named only to forbid them.
  it.each([
    [
      "en",
      ["supabase/functions/checkout/index.ts", "supabase/functions/billing-portal/index.ts", "supabase/functions/iyzico-checkout/index.ts"],
      ["NEVER from the request's `Origin` or `Referer`", "NEVER from `Origin` or `Referer`"],
    ],
    [
      "tr",
      ["supabase/functions/checkout/index.ts", "supabase/functions/billing-portal/index.ts", "supabase/functions/iyzico-checkout/index.ts"],
      ["ASLA isteğin `Origin` ya da `Referer` başlığından", "ASLA `Origin` ya da `Referer`'dan"],
    ],
  ])("returns the customer only to the published address (%s)", (lang, functions, refusals) => {
    const lines = paymentsSection(lang).split("\n");
    for (const name of functions) {
      const bullet = lines.find((line) => line.includes(`\`${name}\``));
      expect(bullet, name).toContain("`NIRAB_APP_URL`");
    }
    expect(paymentsSection(lang)).toContain('`Deno.env.get("NIRAB_APP_URL")`');
    let rest = paymentsSection(lang);
    for (const refusal of refusals) {
      expect(rest).toContain(refusal);
      rest = rest.split(refusal).join("");
    }
    expect(rest).not.toMatch(/`Origin`|`Referer`/);
  });

  it("is one bullet whose sub-items keep their indentation", () => {
    const text = paymentsSection("en");
    expect(text.startsWith("★ PAYMENTS — SECURE SERVER-SIDE")).toBe(true);
    const lines = text.split("\n").filter((line) => line.startsWith("  - ") || line.startsWith("    - "));
    expect(lines.length).toBeGreaterThan(30);
  });
});

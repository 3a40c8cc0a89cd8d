import { describe, expect, it } from "vitest";

import { centsText, readAmountCents, webhookAddress } from "./payments";
import { needsPaymentBeta, saveTypedSecrets } from "./serviceSecrets";

describe("reading the founder's amount", () => {
  it.each([
    ["9", { ok: true, cents: 900 }],
    ["9,99", { ok: true, cents: 999 }],
    ["9.99", { ok: true, cents: 999 }],
    ["9,5", { ok: true, cents: 950 }],
    [" 12.00 ", { ok: true, cents: 1200 }],
    ["0,50", { ok: true, cents: 50 }],
    ["0,49", { ok: false, reason: "minimum" }],
    ["0", { ok: false, reason: "minimum" }],
    ["1,000", { ok: false, reason: "format" }],
    ["1.000,00", { ok: false, reason: "format" }],
    ["0x32", { ok: false, reason: "format" }],
    ["1e3", { ok: false, reason: "format" }],
    ["9.999", { ok: false, reason: "format" }],
    ["-5", { ok: false, reason: "format" }],
    ["9.", { ok: false, reason: "format" }],
    [".99", { ok: false, reason: "format" }],
    ["", { ok: false, reason: "format" }],
    ["99999999999999999999", { ok: false, reason: "format" }],
  ])("%j", (text, expected) => {
    expect(readAmountCents(text)).toEqual(expected);
  });

  it.each([
    [999, "en", "9.99"],
    [999, "tr", "9,99"],
    [50, "en", "0.50"],
    [120000, "tr", "1200,00"],
  ] as const)("%i cents read back in %s as %s", (cents, lang, text) => {
    expect(centsText(cents, lang)).toBe(text);
  });
});

describe("the webhook address", () => {
  it("names the live product by the first label of its host", () => {
    expect(webhookAddress("https://my-shop.nirab.app/")).toMatch(/\/api\/app\/stripe-webhook\?slug=my-shop$/);
  });

  it.each([null, "", "not an address"])("has none without a live address (%j)", (live) => {
    expect(webhookAddress(live)).toBeNull();
  });
});

describe("the service keys", () => {
  it.each([
    [["STRIPE_SECRET_KEY"], true],
    [["OPENAI_API_KEY", "IYZICO_API_KEY"], true],
    [["OPENAI_API_KEY"], false],
    [["MY_STRIPE_KEY"], false],
  ])("payments warning for %j: %s", (names, expected) => {
    expect(needsPaymentBeta(names)).toBe(expected);
  });

  it("saves the typed keys in order, stops at the first refusal and reports those saved before it", async () => {
    const sent: string[] = [];
    const cleared: string[] = [];
    const outcome = await saveTypedSecrets(
      ["A_KEY", "B_KEY", "C_KEY", "D_KEY"],
      { A_KEY: "  a-value ", B_KEY: "   ", C_KEY: "c-value", D_KEY: "d-value" },
      async (name, value) => {
        sent.push(`${name}=${value}`);
        if (name === "C_KEY") throw new Error("backend-not-ready");
      },
      (name) => cleared.push(name),
    );
    expect(sent).toEqual(["A_KEY=a-value", "C_KEY=c-value"]);
    expect(cleared).toEqual(["A_KEY"]);
    expect(outcome.saved).toEqual(["A_KEY"]);
    expect((outcome.failure as Error).message).toBe("backend-not-ready");
  });
});

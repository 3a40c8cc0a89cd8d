import { describe, expect, it } from "vitest";

import { buildFounderPackage } from "../operations/documents/founderPackage";
import { extractJsonObject, parsePricingPlan, readPricingAnswer } from "./pricing";

describe("extractJsonObject", () => {
  it.each([
    ["a bare object", '{"a":1}', { a: 1 }],
    ["prose around", 'Here you go: {"a":{"b":2}} Hope it helps.', { a: { b: 2 } }],
    ["a fenced json block with prose", 'Plan:\n```json\n{"a":1}\n```\nand {"b":2} later', { a: 1 }],
    ["a fence without a language", "```\n{\"a\":3}\n```", { a: 3 }],
    ["a closing brace inside a string", '{"blurb":"for teams }","n":1} tail }', { blurb: "for teams }", n: 1 }],
    ["an opening brace inside a string", '{"blurb":"{team} plan {"} trailing', { blurb: "{team} plan {" }],
    ["an escaped quote before a brace", '{"blurb":"say \\"}\\" now","n":2}', { blurb: 'say "}" now', n: 2 }],
  ])("reads %s", (_name, text, expected) => {
    expect(extractJsonObject(text)).toEqual(expected);
  });

  it.each([
    ["no brace", "no json here"],
    ["a brace that never closes", '{"a": {"b": 1}'],
  ])("refuses %s", (_name, text) => {
    expect(() => extractJsonObject(text)).toThrow("JSON bulunamadı");
  });

  it("passes the parser's own failure on", () => {
    expect(() => extractJsonObject("{a: 1}")).toThrow(SyntaxError);
  });
});

const tier = (name: unknown, monthly: unknown = 9, extra: Record<string, unknown> = {}) => ({ name, monthly, ...extra });

describe("parsePricingPlan", () => {
  it("keeps a sound plan as the agent wrote it", () => {
    const plan = parsePricingPlan({
      model: "freemium",
      currency: "try",
      tiers: [tier("Free", 0), tier("Pro", 99, { yearly: 990, blurb: "All", recommended: true })],
      rationale: "Estimates.",
    });
    expect(plan).toEqual({
      model: "freemium",
      currency: "try",
      tiers: [
        { name: "Free", monthly: 0, yearly: null, blurb: "", recommended: false },
        { name: "Pro", monthly: 99, yearly: 990, blurb: "All", recommended: true },
      ],
      rationale: "Estimates.",
    });
  });

  it.each([
    ["five tiers keep four", { tiers: [1, 2, 3, 4, 5].map((n) => tier(`T${n}`)) }, (p) => p.tiers.map((t) => t.name), ["T1", "T2", "T3", "T4"]],
    ["a missing name drops its tier", { tiers: [tier(undefined), tier("Kept")] }, (p) => p.tiers.map((t) => t.name), ["Kept"]],
    ["250000 is clamped", { tiers: [tier("Big", 250000, { yearly: 250000 })] }, (p) => [p.tiers[0].monthly, p.tiers[0].yearly], [100000, 100000]],
    ["a negative price is 0", { tiers: [tier("Neg", -5)] }, (p) => p.tiers[0].monthly, 0],
    ["a price given as text", { tiers: [tier("Txt", "12")] }, (p) => p.tiers[0].monthly, 12],
    ["an unreadable price is free", { tiers: [tier("Bad", "lots", { yearly: "x" })] }, (p) => [p.tiers[0].monthly, p.tiers[0].yearly], [0, null]],
    ["a long name and blurb are cut", { tiers: [tier("n".repeat(80), 1, { blurb: "b".repeat(300) })] }, (p) => [p.tiers[0].name.length, p.tiers[0].blurb.length], [60, 240]],
    ["recommended only for true", { tiers: [tier("A", 1, { recommended: "true" })] }, (p) => p.tiers[0].recommended, false],
    ["unknown model and currency", { model: "barter", currency: "gbp", tiers: [tier("A")] }, (p) => [p.model, p.currency], ["subscription", "usd"]],
    ["a rationale that is not text", { tiers: [tier("A")], rationale: 5 }, (p) => p.rationale, ""],
  ] as [string, unknown, (p: ReturnType<typeof parsePricingPlan>) => unknown, unknown][])("%s", (_name, value, read, expected) => {
    expect(read(parsePricingPlan(value))).toEqual(expected);
  });

  it.each([
    ["not an object", "plan", "Geçersiz fiyat planı"],
    ["a list", [], "Geçersiz fiyat planı"],
    ["no valid tier", { tiers: [tier(undefined), 3] }, "Fiyat katmanı üretilemedi"],
    ["no tiers", { model: "usage" }, "Fiyat katmanı üretilemedi"],
  ])("refuses %s", (_name, value, message) => {
    expect(() => parsePricingPlan(value)).toThrow(message);
  });
});

describe("buildFounderPackage", () => {
  const noteEn =
    "_This package combines the product business case, market/competitor brief, financial model, and technical due-diligence. Market and financial figures are estimates; validate before fundraising._";

  it("binds every part in order, each separated by a rule", () => {
    const text = buildFounderPackage({ businessCase: " BC \n", market: "MB", financial: "FM", dueDiligence: "DD" }, "en");
    expect(text).toBe(`# Founder Package\n\n${noteEn}\n\nBC\n\n---\n\nMB\n\n---\n\nFM\n\n---\n\nDD\n`);
  });

  it("leaves out missing parts and says no financial model was made", () => {
    const text = buildFounderPackage({ businessCase: "BC", market: null, financial: null, dueDiligence: "DD" }, "tr");
    expect(text.startsWith("# Kurucu Paketi\n\n_Bu paket ürünün iş-vakası")).toBe(true);
    expect(text).toContain("_Finansal model yapılmadı");
    expect(text.endsWith("BC\n\n---\n\nDD\n")).toBe(true);
    expect(text.match(/^---$/gm)).toHaveLength(1);
  });
});

describe("the agent's pricing answer", () => {
  it.each([
    ["prose without JSON", "I would charge nine dollars a month."],
    ["JSON that does not parse", "```json\n{ model: subscription }\n```"],
    ["a plan without tiers", '{"model":"usage","currency":"eur","tiers":[]}'],
    ["a list in place of a plan", '[{"name":"Pro"}]'],
    ["an empty answer", ""],
  ])("fails as unreadable for %s", (_name, text) => {
    expect(() => readPricingAnswer(text)).toThrow(/^pricing-unreadable$/);
  });

  it("reads a plan from a fenced answer", () => {
    const plan = readPricingAnswer('Here it is:\n```json\n{"model":"freemium","currency":"try","tiers":[{"name":"Kafe","monthly":199,"recommended":true}]}\n```');
    expect(plan).toMatchObject({ model: "freemium", currency: "try", tiers: [{ name: "Kafe", monthly: 199, yearly: null, recommended: true }] });
  });
});

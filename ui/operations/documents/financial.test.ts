import { describe, expect, it } from "vitest";

import { computeFinancials, financialMarkdown, formatLocaleNumber, formatMoney, oneDecimal, parseLocaleNumber, type FinancialInputs } from "./financial";

const defaults: FinancialInputs = {
  arpu: 9,
  grossMarginPct: 80,
  monthlyChurnPct: 5,
  cac: 50,
  newCustomersPerMonth: 20,
  fixedMonthlyCost: 2000,
  startingCash: 20000,
  currency: "usd",
};

describe("computeFinancials", () => {
  it("rates the defaults", () => {
    const r = computeFinancials(defaults);
    expect(formatMoney(r.ltv, "usd", "en")).toBe("$144");
    expect(oneDecimal(r.ltvCac!, "en")).toBe("2.9");
    expect(r.ltvCacRating).toBe("weak");
    expect(oneDecimal(r.paybackMonths!, "en")).toBe("6.9");
    expect(r.paybackRating).toBe("good");
    expect(formatMoney(r.mrr12, "usd", "en")).toBe("$1,655");
    expect(formatMoney(r.monthlyBurn, "usd", "en")).toBe("$1,676");
    expect(oneDecimal(r.runwayMonths!, "en")).toBe("11.9");
    expect(r.runwayRating).toBe("ok");
  });

  it("counts sixty months without churn and grows the MRR by the new customers alone", () => {
    const r = computeFinancials({ ...defaults, monthlyChurnPct: 0 });
    expect(r.avgLifetimeMonths).toBe(60);
    expect(r.ltv).toBeCloseTo(432);
    expect(r.mrr12).toBeCloseTo(12 * 20 * 9);
  });

  it("shows no LTV/CAC without an acquisition cost, good when there is value", () => {
    const r = computeFinancials({ ...defaults, cac: 0 });
    expect(r.ltvCac).toBeNull();
    expect(r.ltvCacRating).toBe("good");
    expect(computeFinancials({ ...defaults, cac: 0, arpu: 0 }).ltvCacRating).toBe("ok");
    expect(computeFinancials({ ...defaults, arpu: 0 }).paybackRating).toBe("critical");
  });

  it.each([
    ["a burn of exactly 0", { fixedMonthlyCost: 0, cac: 0, newCustomersPerMonth: 0 }],
    ["a business that earns more than it spends", { fixedMonthlyCost: 0, arpu: 100 }],
  ])("is cash-positive for %s", (_name, patch) => {
    const r = computeFinancials({ ...defaults, ...patch });
    expect(r.monthlyBurn).toBeLessThanOrEqual(0);
    expect(r.runwayMonths).toBeNull();
    expect(r.runwayRating).toBe("good");
  });

  it("clamps a margin of 150 to 100 and a negative churn to 0", () => {
    const r = computeFinancials({ ...defaults, grossMarginPct: 150, monthlyChurnPct: -3 });
    expect(r.avgLifetimeMonths).toBe(60);
    expect(r.ltv).toBeCloseTo(9 * 60);
  });

  it.each([
    [6, "good"], [5, "good"], [3, "ok"], [1, "weak"], [0.5, "critical"],
  ])("rates an LTV/CAC of %s as %s", (ratio, rating) => {
    // LTV 144 with the defaults: the acquisition cost sets the ratio.
    expect(computeFinancials({ ...defaults, cac: 144 / ratio }).ltvCacRating).toBe(rating);
  });
});

describe("parseLocaleNumber", () => {
  it.each([
    ["9.99", "tr", 9.99], ["9,99", "tr", 9.99], ["9.99", "en", 9.99], ["9,99", "en", 9.99],
    ["1.234,5", "tr", 1234.5], ["1,234.5", "tr", 1234.5], ["1.234,5", "en", 1234.5], ["1,234.5", "en", 1234.5],
    ["1.234", "tr", 1234], ["1,234", "en", 1234], ["1,234", "tr", 1.234], ["1.234", "en", 1.234],
    ["1.234.567", "tr", 1234567], ["1,234,567", "en", 1234567], ["20 000", "en", 20000], [" 12 ", "tr", 12],
    ["-5", "en", -5], ["0,5", "tr", 0.5],
  ])("reads %j in %s as %s", (text, lang, value) => {
    expect(parseLocaleNumber(text, lang)).toBeCloseTo(value, 6);
  });

  it.each([["", "en"], ["abc", "tr"], ["12abc", "en"], ["1e5", "en"], ["0x10", "en"], ["1.2.3,4,5", "tr"], ["-", "en"]])(
    "cannot read %j in %s",
    (text, lang) => {
      expect(parseLocaleNumber(text, lang)).toBeNull();
    },
  );

  it("writes a seed the field's language reads back", () => {
    expect(formatLocaleNumber(9.99, "tr")).toBe("9,99");
    expect(formatLocaleNumber(9.99, "en")).toBe("9.99");
    expect(parseLocaleNumber(formatLocaleNumber(1234.5, "tr"), "tr")).toBe(1234.5);
  });
});

describe("formatMoney", () => {
  it.each([
    [1654.6, "usd", "en", "$1,655"], [20000, "eur", "en", "€20,000"], [9, "try", "en", "₺9"], [9, "gbp", "en", "9"], [-12.4, "usd", "en", "-$12"], [-0.2, "usd", "en", "$0"],
    // Turkish: a dot groups the thousands and the symbol follows the number.
    [15840, "try", "tr", "15.840\u00a0₺"], [1654.6, "usd", "tr", "1.655\u00a0$"], [20000, "eur", "tr", "20.000\u00a0€"], [-1676, "try", "tr", "-1.676\u00a0₺"], [999, "try", "tr", "999\u00a0₺"], [1234, "gbp", "tr", "1.234"],
  ] as const)("writes %s %s in %s as %s", (value, currency, lang, text) => {
    expect(formatMoney(value, currency, lang)).toBe(text);
  });
});

describe("oneDecimal", () => {
  it.each([
    [3.34, "tr", "3,3"], [3.34, "en", "3.3"], [11.94, "tr", "11,9"], [12, "tr", "12"], [1234.56, "tr", "1.234,6"], [1234.56, "en", "1,234.6"],
  ] as const)("writes %s in %s as %s", (value, lang, text) => {
    expect(oneDecimal(value, lang)).toBe(text);
  });
});

describe("financialMarkdown", () => {
  it("writes the defaults in English", () => {
    const text = financialMarkdown(defaults, computeFinancials(defaults), "en");
    expect(text).toBe(
      [
        "## Financial model (unit economics)",
        "",
        "### Assumptions",
        "- Monthly revenue/user (ARPU): $9",
        "- Gross margin: %80",
        "- Monthly churn: %5",
        "- Customer acquisition cost (CAC): $50",
        "- New customers/month: 20",
        "- Fixed monthly cost: $2,000",
        "- Starting cash: $20,000",
        "",
        "### Results",
        "- LTV: $144",
        "- LTV/CAC: 2.9×",
        "- Payback: 6.9 mo",
        "- MRR at month 12: $1,655",
        "- Monthly burn: $1,676",
        "- Runway: 11.9 mo",
        "",
        "_All figures are estimates; validate with real data before fundraising._",
        "",
      ].join("\n"),
    );
  });

  it("writes the defaults in Turkish, with Turkish numbers", () => {
    const inputs = { ...defaults, currency: "try" };
    const text = financialMarkdown(inputs, computeFinancials(inputs), "tr");
    expect(text).toBe(
      [
        "## Finansal model (birim ekonomisi)",
        "",
        "### Varsayımlar",
        "- Aylık gelir/kullanıcı (ARPU): 9\u00a0₺",
        "- Brüt marj: %80",
        "- Aylık kayıp (churn): %5",
        "- Müşteri edinme maliyeti (CAC): 50\u00a0₺",
        "- Aylık yeni müşteri: 20",
        "- Aylık sabit gider: 2.000\u00a0₺",
        "- Başlangıç nakdi: 20.000\u00a0₺",
        "",
        "### Sonuçlar",
        "- LTV: 144\u00a0₺",
        "- LTV/CAC: 2,9×",
        "- Geri ödeme: 6,9 ay",
        "- 12. ay MRR: 1.655\u00a0₺",
        "- Aylık yakım: 1.676\u00a0₺",
        "- Nakit ömrü: 11,9 ay",
        "",
        "_Tüm değerler tahmindir; yatırıma götürmeden gerçek verilerle doğrula._",
        "",
      ].join("\n"),
    );
  });

  it("groups thousands, writes decimal commas and a leading minus in Turkish", () => {
    const inputs = { ...defaults, currency: "try", grossMarginPct: 72.5, newCustomersPerMonth: 1200 };
    const text = financialMarkdown(inputs, computeFinancials(inputs), "tr");
    expect(text).toContain("- Brüt marj: %72,5");
    expect(text).toContain("- Aylık yeni müşteri: 1.200");
    expect(text).toContain("- 12. ay MRR: 99.282\u00a0₺");
    expect(text).toContain("- Aylık yakım: -9.980\u00a0₺");
    expect(text).toContain("- LTV/CAC: 2,6×");
  });

  it("writes the cash-positive and missing cases in Turkish", () => {
    const inputs = { ...defaults, cac: 0, arpu: 0, fixedMonthlyCost: 0, grossMarginPct: 150 };
    const text = financialMarkdown(inputs, computeFinancials(inputs), "tr");
    expect(text).toContain("## Finansal model (birim ekonomisi)");
    expect(text).toContain("- Brüt marj: %100");
    expect(text).toContain("- LTV/CAC: —");
    expect(text).toContain("- Geri ödeme: —");
    expect(text).toContain("- Nakit ömrü: nakit-pozitif");
    expect(text).toContain("_Tüm değerler tahmindir; yatırıma götürmeden gerçek verilerle doğrula._");
  });
});

// The unit-economics calculator: seven assumptions in, six rated results out, and the model as
// Markdown for the founder package. It runs entirely in the interface.

import { formatAmount, formatNumber } from "../../i18n/format";
import type { Lang } from "../../prompts/format";
import { currencySymbol } from "../../prompts/pricing";

export interface FinancialInputs {
  arpu: number;
  grossMarginPct: number;
  monthlyChurnPct: number;
  cac: number;
  newCustomersPerMonth: number;
  fixedMonthlyCost: number;
  startingCash: number;
  currency: string;
}

export type Rating = "good" | "ok" | "weak" | "critical";

export interface FinancialResults {
  avgLifetimeMonths: number;
  ltv: number;
  ltvCac: number | null;
  paybackMonths: number | null;
  mrr12: number;
  monthlyBurn: number;
  runwayMonths: number | null;
  ltvCacRating: Rating;
  paybackRating: Rating;
  runwayRating: Rating;
}

// Without churn a customer is counted for five years, not for ever.
const lifetimeWithoutChurn = 60;

const nonNegative = (value: number) => Math.max(0, value);
const percent = (value: number) => Math.min(100, Math.max(0, value));

export function usedInputs(inputs: FinancialInputs): FinancialInputs {
  return {
    arpu: nonNegative(inputs.arpu),
    grossMarginPct: percent(inputs.grossMarginPct),
    monthlyChurnPct: percent(inputs.monthlyChurnPct),
    cac: nonNegative(inputs.cac),
    newCustomersPerMonth: nonNegative(inputs.newCustomersPerMonth),
    fixedMonthlyCost: nonNegative(inputs.fixedMonthlyCost),
    startingCash: nonNegative(inputs.startingCash),
    currency: inputs.currency,
  };
}

function ltvCacRating(ltvCac: number | null, ltv: number): Rating {
  if (ltvCac === null) return ltv > 0 ? "good" : "ok";
  if (ltvCac >= 5) return "good";
  if (ltvCac >= 3) return "ok";
  if (ltvCac >= 1) return "weak";
  return "critical";
}

function paybackRating(months: number | null): Rating {
  if (months === null) return "critical";
  if (months <= 12) return "good";
  if (months <= 18) return "ok";
  return "weak";
}

function runwayRating(months: number | null): Rating {
  if (months === null || months >= 12) return "good";
  return months >= 6 ? "ok" : "critical";
}

export function computeFinancials(raw: FinancialInputs): FinancialResults {
  const inputs = usedInputs(raw);
  const m = inputs.grossMarginPct / 100;
  const c = inputs.monthlyChurnPct / 100;
  const avgLifetimeMonths = c > 0 ? 1 / c : lifetimeWithoutChurn;
  const ltv = inputs.arpu * m * avgLifetimeMonths;
  const ltvCac = inputs.cac > 0 ? ltv / inputs.cac : null;
  const marginPerUser = inputs.arpu * m;
  const paybackMonths = marginPerUser > 0 ? inputs.cac / marginPerUser : null;
  let mrr12 = 0;
  for (let month = 0; month < 12; month++) mrr12 = mrr12 * (1 - c) + inputs.newCustomersPerMonth * inputs.arpu;
  const monthlyBurn = inputs.fixedMonthlyCost + inputs.cac * inputs.newCustomersPerMonth - mrr12 * m;
  const runwayMonths = monthlyBurn > 0 ? inputs.startingCash / monthlyBurn : null;
  return {
    avgLifetimeMonths,
    ltv,
    ltvCac,
    paybackMonths,
    mrr12,
    monthlyBurn,
    runwayMonths,
    ltvCacRating: ltvCacRating(ltvCac, ltv),
    paybackRating: paybackRating(paybackMonths),
    runwayRating: runwayRating(runwayMonths),
  };
}

// A founder's number as typed, or null when it cannot be read (the field is then marked, never
// read as 0). A lone "." or "," before one or two final digits is a decimal point in either
// language, since that is how a price is written everywhere; with both marks the last one is the
// decimal point; otherwise the language decides (Turkish "1.234" is a thousand and more).
export function parseLocaleNumber(text: string, lang: Lang): number | null {
  let s = text.replace(/\s+/g, "");
  const dots = (s.match(/\./g) ?? []).length;
  const commas = (s.match(/,/g) ?? []).length;
  if (dots > 0 && commas > 0) {
    const decimal = s.lastIndexOf(".") > s.lastIndexOf(",") ? "." : ",";
    const thousands = decimal === "." ? "," : ".";
    if ((decimal === "." ? dots : commas) > 1) return null;
    s = s.split(thousands).join("").replace(decimal, ".");
  } else if (dots + commas === 1 && /[.,]\d{1,2}$/.test(s)) {
    s = s.replace(",", ".");
  } else if (lang === "tr") {
    if (commas > 1) return null;
    s = s.replace(/\./g, "").replace(",", ".");
  } else {
    if (dots > 1) return null;
    s = s.replace(/,/g, "");
  }
  if (!/^-?(\d+(\.\d*)?|\.\d+)$/.test(s)) return null;
  const value = Number(s);
  return Number.isFinite(value) ? value : null;
}

// A seed value written the way the field's language reads it back.
export function formatLocaleNumber(value: number, lang: Lang): string {
  const text = String(Math.round(value * 100) / 100);
  return lang === "tr" ? text.replace(".", ",") : text;
}

// Whole amounts with the currency's symbol, written as the language writes them ($1,655 in
// English, 1.655 $ in Turkish); any other currency gives the number alone.
export function formatMoney(value: number, currency: string, lang: Lang): string {
  return formatAmount(value, currencySymbol(currency), lang);
}

// One decimal at most, no trailing zero: 2.9 and 12 in English, 2,9 in Turkish.
export function oneDecimal(value: number, lang: Lang): string {
  return formatNumber(value, lang, { max: 1 });
}

const markdownText = {
  tr: {
    title: "Finansal model (birim ekonomisi)",
    assumptions: "Varsayımlar",
    labels: [
      "Aylık gelir/kullanıcı (ARPU)",
      "Brüt marj",
      "Aylık kayıp (churn)",
      "Müşteri edinme maliyeti (CAC)",
      "Aylık yeni müşteri",
      "Aylık sabit gider",
      "Başlangıç nakdi",
    ],
    results: "Sonuçlar",
    payback: "Geri ödeme",
    mrr12: "12. ay MRR",
    burn: "Aylık yakım",
    runway: "Nakit ömrü",
    months: "ay",
    cashPositive: "nakit-pozitif",
    note: "_Tüm değerler tahmindir; yatırıma götürmeden gerçek verilerle doğrula._",
  },
  en: {
    title: "Financial model (unit economics)",
    assumptions: "Assumptions",
    labels: [
      "Monthly revenue/user (ARPU)",
      "Gross margin",
      "Monthly churn",
      "Customer acquisition cost (CAC)",
      "New customers/month",
      "Fixed monthly cost",
      "Starting cash",
    ],
    results: "Results",
    payback: "Payback",
    mrr12: "MRR at month 12",
    burn: "Monthly burn",
    runway: "Runway",
    months: "mo",
    cashPositive: "cash-positive",
    note: "_All figures are estimates; validate with real data before fundraising._",
  },
};

export function financialMarkdown(raw: FinancialInputs, results: FinancialResults, lang: Lang): string {
  const text = lang === "tr" ? markdownText.tr : markdownText.en;
  const inputs = usedInputs(raw);
  const money = (value: number) => formatMoney(value, inputs.currency, lang);
  const percent = (value: number) => `%${formatNumber(value, lang, { max: 2 })}`;
  const values = [
    money(inputs.arpu),
    percent(inputs.grossMarginPct),
    percent(inputs.monthlyChurnPct),
    money(inputs.cac),
    formatNumber(Math.round(inputs.newCustomersPerMonth), lang),
    money(inputs.fixedMonthlyCost),
    money(inputs.startingCash),
  ];
  const months = (value: number | null, none: string) => (value === null ? none : `${oneDecimal(value, lang)} ${text.months}`);
  return [
    `## ${text.title}`,
    "",
    `### ${text.assumptions}`,
    ...text.labels.map((label, i) => `- ${label}: ${values[i]}`),
    "",
    `### ${text.results}`,
    `- LTV: ${money(results.ltv)}`,
    `- LTV/CAC: ${results.ltvCac === null ? "—" : `${oneDecimal(results.ltvCac, lang)}×`}`,
    `- ${text.payback}: ${months(results.paybackMonths, "—")}`,
    `- ${text.mrr12}: ${money(results.mrr12)}`,
    `- ${text.burn}: ${money(results.monthlyBurn)}`,
    `- ${text.runway}: ${months(results.runwayMonths, text.cashPositive)}`,
    "",
    text.note,
    "",
  ].join("\n");
}

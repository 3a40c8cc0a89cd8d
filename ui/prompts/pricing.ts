// The pricing suggestion: the agent's JSON answer read into a plan the viewer can show and the
// payments panel can start from. The agent's answer is outside input: every field is checked and
// clamped, never trusted.

import { cutText } from "../shell/text";

export const pricingEnums = ["subscription", "freemium", "usage", "one_time"] as const;
export type PricingModel = (typeof pricingEnums)[number];
export const pricingCurrencies = ["usd", "eur", "try"] as const;
export type PricingCurrency = (typeof pricingCurrencies)[number];

export interface PricingTier {
  name: string;
  monthly: number;
  yearly: number | null;
  blurb: string;
  recommended: boolean;
}

export interface PricingPlan {
  model: PricingModel;
  currency: PricingCurrency;
  tiers: PricingTier[];
  rationale: string;
}

export const currencySymbols: Record<string, string> = { usd: "$", eur: "€", try: "₺" };

export function currencySymbol(currency: string): string {
  return Object.hasOwn(currencySymbols, currency) ? currencySymbols[currency] : "";
}

const maxTiers = 4;
const maxPrice = 100_000;
const nameLimit = 60;
const blurbLimit = 240;
const noJson = "JSON bulunamadı";

// The first object in the answer, from its first fenced block when it has one. Braces inside JSON
// strings (and escaped quotes within them) do not count, so a blurb such as "{team}" still parses.
export function extractJsonObject(text: string): unknown {
  const fence = /```(?:json)?[^\n]*\n?([\s\S]*?)```/i.exec(text);
  const source = fence ? fence[1] : text;
  const start = source.indexOf("{");
  if (start < 0) throw new Error(noJson);
  let depth = 0;
  let inString = false;
  let escaped = false;
  for (let i = start; i < source.length; i++) {
    const ch = source[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (ch === "\\") escaped = true;
      else if (ch === '"') inString = false;
      continue;
    }
    if (ch === '"') inString = true;
    else if (ch === "{") depth++;
    else if (ch === "}") {
      depth--;
      if (depth === 0) return JSON.parse(source.slice(start, i + 1));
    }
  }
  throw new Error(noJson);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function clampPrice(value: number): number {
  return Math.min(maxPrice, Math.max(0, value));
}

function finiteNumber(value: unknown): number | null {
  if (value === null || value === undefined || typeof value === "boolean") return null;
  if (typeof value === "string" && value.trim() === "") return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

export function parsePricingTier(value: unknown): PricingTier | null {
  if (!isObject(value) || typeof value.name !== "string") return null;
  const monthly = finiteNumber(value.monthly);
  const yearly = value.yearly === undefined || value.yearly === null ? null : finiteNumber(value.yearly);
  return {
    name: cutText(value.name, nameLimit),
    monthly: monthly === null ? 0 : clampPrice(monthly),
    yearly: yearly === null ? null : clampPrice(yearly),
    blurb: typeof value.blurb === "string" ? cutText(value.blurb, blurbLimit) : "",
    recommended: value.recommended === true,
  };
}

export function parsePricingPlan(value: unknown): PricingPlan {
  if (!isObject(value)) throw new Error("Geçersiz fiyat planı");
  const model = (pricingEnums as readonly unknown[]).includes(value.model) ? (value.model as PricingModel) : "subscription";
  const currency = (pricingCurrencies as readonly unknown[]).includes(value.currency)
    ? (value.currency as PricingCurrency)
    : "usd";
  const tiers = Array.isArray(value.tiers)
    ? value.tiers.map(parsePricingTier).filter((tier): tier is PricingTier => tier !== null)
    : [];
  if (tiers.length === 0) throw new Error("Fiyat katmanı üretilemedi");
  return {
    model,
    currency,
    tiers: tiers.slice(0, maxTiers),
    rationale: typeof value.rationale === "string" ? value.rationale : "",
  };
}

export function isPricingPlan(value: unknown): value is PricingPlan {
  return isObject(value) && Array.isArray(value.tiers) && typeof value.currency === "string";
}

// The agent's whole answer read as a plan. An answer without a readable plan fails as
// "pricing-unreadable" (a code of the error table): the run itself went through, so the founder
// is not sent to check the connection.
export function readPricingAnswer(text: string): PricingPlan {
  try {
    return parsePricingPlan(extractJsonObject(text));
  } catch {
    throw new Error("pricing-unreadable");
  }
}

// The tier whose price seeds the financial model: the recommended one, else the first.
export function leadTier(plan: PricingPlan): PricingTier {
  return plan.tiers.find((tier) => tier.recommended) ?? plan.tiers[0];
}

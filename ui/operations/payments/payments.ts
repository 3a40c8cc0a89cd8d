// The payments panel's rules: how the founder's amount becomes the cents the service stores, and
// the webhook address that Stripe is told to call.

import { serviceApiUrl } from "../../account/service";
import { hostnameOf } from "../../account/probe";

export const paymentCurrencies = ["usd", "eur", "try"] as const;
export type PaymentCurrency = (typeof paymentCurrencies)[number];
export const paymentIntervals = ["month", "year"] as const;
export type PaymentInterval = (typeof paymentIntervals)[number];

export const minimumAmountCents = 50;

export interface PaymentsInitial {
  amount: string;
  currency: PaymentCurrency;
  interval: PaymentInterval;
}

export const paymentsDefaults: PaymentsInitial = { amount: "9", currency: "usd", interval: "month" };

export type AmountReading = { ok: true; cents: number } | { ok: false; reason: "format" | "minimum" };

// Digits, then at most one decimal separator ("," or ".") with one or two digits. Anything that a
// number parser would also accept — thousands separators, hex, exponents — is refused rather than
// read as a different price than the founder meant.
const amountPattern = /^(\d+)(?:[.,](\d{1,2}))?$/;

export function readAmountCents(text: string): AmountReading {
  const match = amountPattern.exec(text.trim());
  if (!match) return { ok: false, reason: "format" };
  const cents = Number(match[1]) * 100 + Number((match[2] ?? "").padEnd(2, "0"));
  if (!Number.isSafeInteger(cents)) return { ok: false, reason: "format" };
  if (cents < minimumAmountCents) return { ok: false, reason: "minimum" };
  return { ok: true, cents };
}

// The saved amount as the founder reads it back: whole units and two decimals, with the decimal
// separator of the founder's language.
export function centsText(cents: number, lang: "tr" | "en"): string {
  return `${Math.floor(cents / 100)}${lang === "tr" ? "," : "."}${String(cents % 100).padStart(2, "0")}`;
}

// The service's webhook for this product, named by its live slug; none before it is published.
export function webhookAddress(liveUrl: string | null): string | null {
  const slug = hostnameOf(liveUrl ?? "").split(".")[0];
  if (!slug) return null;
  return `${serviceApiUrl("app/stripe-webhook")}?slug=${encodeURIComponent(slug)}`;
}

export type PaymentsSettings = {
  stripeSecret: string;
  stripeWebhookSecret: string;
  amountCents: number;
  currency: PaymentCurrency;
  interval: PaymentInterval;
};

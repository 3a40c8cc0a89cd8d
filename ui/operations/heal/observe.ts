// The product-health panel's reading of the service's metrics: the figures it shows, the problem
// flows grouped by the name the founder reads, and how long ago something happened.

import { errorsOfMetrics, type HealError } from "./policy";
import { formatNumber } from "../../i18n/format";
import { flowLabel, type Lang } from "../../shell/text";

export interface Revenue {
  currency: string;
  mrr: number;
  activeSubscribers: number;
  churnRate: number;
}

export interface Metrics {
  users: number;
  newUsers7d: number;
  revenue: Revenue | null;
  tables: { name: string; count: number }[];
  errors: HealError[] | null;
}

const numberOr = (value: unknown, fallback = 0) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

export function readMetrics(value: unknown): Metrics {
  const body = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const revenueBody = body.revenue && typeof body.revenue === "object" ? (body.revenue as Record<string, unknown>) : null;
  const tables = Array.isArray(body.tables)
    ? body.tables.flatMap((table) => {
        const row = table && typeof table === "object" ? (table as Record<string, unknown>) : null;
        return row && typeof row.name === "string" ? [{ name: row.name, count: numberOr(row.count) }] : [];
      })
    : [];
  return {
    users: numberOr(body.users),
    newUsers7d: numberOr(body.newUsers7d),
    revenue: revenueBody
      ? {
          currency: typeof revenueBody.currency === "string" ? revenueBody.currency : "usd",
          mrr: numberOr(revenueBody.mrr),
          activeSubscribers: numberOr(revenueBody.activeSubscribers),
          churnRate: numberOr(revenueBody.churnRate),
        }
      : null,
    tables,
    errors: errorsOfMetrics(body),
  };
}

const currencySymbols: Record<string, string> = { usd: "$", eur: "€", try: "₺" };

// The revenue tile keeps the symbol first and the en-US digit grouping in both languages.
export function moneyText(currency: string, amount: number): string {
  const symbol = currencySymbols[currency.toLowerCase()] ?? "$";
  return `${symbol}${formatNumber(amount, "en", { max: 3 })}`;
}

// The percent sign leads in both languages; the decimal mark is the language's.
export function churnText(rate: number, lang: Lang): string {
  return `%${formatNumber(rate * 100, lang, { min: 1 })}`;
}

export function costText(estimateUsd: number): string {
  return `$${estimateUsd.toFixed(2)}`;
}

export interface ProblemFlow {
  // The flow's label, or null for errors without a flow ("(general)").
  label: string | null;
  count: number;
  lastAt: string;
}

// Flows that read the same (checkout, Checkout) are one line: counts summed, the latest time kept.
export function problemFlows(errors: readonly HealError[], lang: Lang): ProblemFlow[] {
  const flows = new Map<string, ProblemFlow>();
  for (const error of errors) {
    const label = flowLabel(error.flow, lang) || null;
    const key = label ?? "";
    const seen = flows.get(key);
    if (!seen) {
      flows.set(key, { label, count: error.count, lastAt: error.lastAt });
      continue;
    }
    seen.count += error.count;
    if ((Date.parse(error.lastAt) || 0) > (Date.parse(seen.lastAt) || 0)) seen.lastAt = error.lastAt;
  }
  return [...flows.values()];
}

export function relativeTimeText(iso: string, lang: Lang, now = Date.now()): string {
  const at = Date.parse(iso);
  if (Number.isNaN(at)) return "";
  const seconds = Math.max(0, (now - at) / 1000);
  const format = new Intl.RelativeTimeFormat(lang, { numeric: "auto" });
  // Minus zero would read as a time in the past; zero reads "now".
  const ago = (units: number, unit: Intl.RelativeTimeFormatUnit) => format.format(Math.round(units) === 0 ? 0 : -Math.round(units), unit);
  if (seconds < 60) return ago(seconds, "second");
  if (seconds < 3600) return ago(seconds / 60, "minute");
  if (seconds < 86400) return ago(seconds / 3600, "hour");
  return ago(seconds / 86400, "day");
}

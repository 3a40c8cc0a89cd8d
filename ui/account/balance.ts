// The credit balance of the service account, in micro-dollars (1,000,000 to the US dollar).

import { formatAmount } from "../i18n/format";
import { useAuthStore } from "./authStore";
import { serviceCall } from "./serviceCall";

export const balanceThresholds = { low: 10_000_000, comfortable: 50_000_000 } as const;

export type BalanceColor = "danger" | "warn" | "positive";

// Null without a token, for a failing, late or unreadable answer; the caller shows a retry
// control then, never an error text.
export async function fetchBalance(): Promise<number | null> {
  const token = useAuthStore.getState().nirabToken;
  if (!token) return null;
  try {
    const response = await serviceCall("account/balance", { token });
    if (response.status < 200 || response.status > 299) return null;
    const reply: unknown = await response.json();
    if (!reply || typeof reply !== "object") return null;
    const micros = (reply as Record<string, unknown>).balanceMicros;
    if (micros === undefined || micros === null) return 0;
    return typeof micros === "number" && Number.isFinite(micros) ? micros : null;
  } catch {
    return null;
  }
}

// Rounded to whole cents in integers: dollars as a binary fraction round some half cents down
// (1.005.toFixed(2) is "1.00") and others up. Written as the interface's language writes an
// amount: $12.35 in English, 12,35 $ in Turkish.
export function formatBalance(micros: number, language: string): string {
  const cents = Math.round(micros / 10_000);
  return formatAmount(cents / 100, "$", language, 2);
}

// From the micros, not the rounded text: 9,999,999 reads $10.00 and is still low.
export function balanceColor(micros: number): BalanceColor {
  if (micros < balanceThresholds.low) return "danger";
  if (micros < balanceThresholds.comfortable) return "warn";
  return "positive";
}

// The colour token's text class of each balance colour.
export const balanceColorClass: Record<BalanceColor, string> = {
  danger: "text-danger",
  warn: "text-warn",
  positive: "text-positive",
};

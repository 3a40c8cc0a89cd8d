// Times, numbers and amounts in the interface's language, not the system's: a Turkish screen on an
// English desktop reads "23:52" and "15.840 ₺", and the English screen keeps the same 24-hour clock.

import { textLanguage } from "./index";

const timeLocales = { tr: "tr-TR", en: "en-GB" } as const;

// Hour and minute, two digits each, in the given interface language ("tr", "en", "en-US" ...).
export function formatClock(at: number, language: string): string {
  return new Intl.DateTimeFormat(timeLocales[textLanguage(language)], { hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(at);
}

// A day, its month written out, in the interface's language and in UTC (a certificate's date is
// the same day wherever it is read): "18 December 2026", "18 Aralık 2026".
export function formatDay(at: number, language: string): string {
  return new Intl.DateTimeFormat(timeLocales[textLanguage(language)], { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" }).format(at);
}

// Numbers and amounts, likewise in the interface's language: Turkish groups thousands with a dot
// and writes the decimal comma (15.840; 3,3), English the other way round (15,840; 3.3).
const numberLocales = { tr: "tr-TR", en: "en-US" } as const;

export interface FractionDigits {
  // Decimals always written (trailing zeros kept), and at most written.
  min?: number;
  max?: number;
}

export function formatNumber(value: number, language: string, { min = 0, max = min }: FractionDigits = {}): string {
  return new Intl.NumberFormat(numberLocales[textLanguage(language)], { minimumFractionDigits: min, maximumFractionDigits: Math.max(min, max) }).format(value);
}

// An amount with its currency symbol where the language puts it: after the number, a no-break
// space between, in Turkish (15.840 ₺, 14,50 $); before it in English ($15,840, ₺15,840). The
// minus leads in both; a value that rounds to zero has none. Without a symbol, the number alone.
export function formatAmount(value: number, symbol: string, language: string, fractionDigits = 0): string {
  const number = formatNumber(Math.abs(value), language, { min: fractionDigits });
  const sign = value < 0 && /[1-9]/.test(number) ? "-" : "";
  if (!symbol) return `${sign}${number}`;
  return textLanguage(language) === "tr" ? `${sign}${number}\u00a0${symbol}` : `${sign}${symbol}${number}`;
}

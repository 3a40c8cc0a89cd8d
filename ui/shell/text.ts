// The interface's small text rules: the language of the founder-facing texts, the Turkish-aware
// fold every word match uses, the one cut of a text by length and the shortenings built on it,
// the display names of product tables and flows, the cost label and the elapsed clock.

import { formatAmount } from "../i18n/format";

export type Lang = "tr" | "en";

// The workspace speaks Turkish for any interface language that starts with "tr".
export function workspaceLang(language: string | undefined): Lang {
  return language?.startsWith("tr") ? "tr" : "en";
}

// Lower case, canonical decomposition, combining marks dropped and the dotless i made dotted, so
// "değiştir" matches "degistir" and "ALAN ADI" matches "alan adi". "İ" lower-cases to "i" plus a
// combining dot, which the mark removal takes away.
export function foldTurkish(text: string): string {
  return text
    .toLowerCase()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/ı/g, "i");
}

export function codePoints(text: string): string[] {
  return Array.from(text);
}

// The one cut of a text by length, used wherever a text is shortened: its first `count` code
// points. A cut at a fixed number of UTF-16 units can land between the two halves of an emoji or
// another character outside the basic plane; the lone half shows as a broken glyph, makes
// encodeURIComponent throw and reaches the agent as a replacement character.
export function cutText(text: string, count: number): string {
  if (text.length <= count) return text;
  let units = 0;
  let points = 0;
  while (units < text.length && points < count) {
    units += text.codePointAt(units)! > 0xffff ? 2 : 1;
    points += 1;
  }
  return text.slice(0, units);
}

// The first `count` code points and "…" when the text is longer.
export function clip(text: string, count: number): string {
  const cut = cutText(text, count);
  return cut === text ? text : `${cut}…`;
}

// At most `limit` code points, the "…" among them: a longer text keeps its first `limit` − 1,
// without the blanks they end on.
export function clipWithin(text: string, limit: number): string {
  return cutText(text, limit) === text ? text : `${cutText(text, limit - 1).trimEnd()}…`;
}

// White space collapsed; a longer text cut to `limit` code points, and back to its last space when
// that space lies past 60 % of the limit, then "…".
export function truncateText(text: string, limit = 120): string {
  const clean = text.replace(/\s+/g, " ").trim();
  let cut = cutText(clean, limit);
  if (cut === clean) return clean;
  const space = cut.lastIndexOf(" ");
  if (space >= 0 && codePoints(cut.slice(0, space)).length > limit * 0.6) cut = cut.slice(0, space);
  return `${cut.trimEnd()}…`;
}

// Names of product tables and flows the founder may see in an error report, by folded name.
export const tableLabels: Readonly<Record<string, { tr: string; en: string }>> = {
  app_events: { tr: "Kullanım kayıtları", en: "Usage records" },
  app_error_logs: { tr: "Hata kayıtları", en: "Error records" },
  app_admins: { tr: "Yöneticiler", en: "Admins" },
  admin_emails: { tr: "Yönetici e-postaları", en: "Admin emails" },
  profiles: { tr: "Kullanıcı profilleri", en: "User profiles" },
  kullanici: { tr: "Kullanıcılar", en: "Users" },
  kullanicilar: { tr: "Kullanıcılar", en: "Users" },
  users: { tr: "Kullanıcılar", en: "Users" },
  giris: { tr: "Giriş", en: "Sign-in" },
  login: { tr: "Giriş", en: "Sign-in" },
  signup: { tr: "Kayıt", en: "Sign-up" },
  kayit: { tr: "Kayıt", en: "Sign-up" },
  checkout: { tr: "Ödeme", en: "Checkout" },
  odeme: { tr: "Ödeme", en: "Payment" },
};

export function isKnownTable(name: string): boolean {
  return Object.hasOwn(tableLabels, foldTurkish(name.trim()));
}

// A table or flow name as the founder reads it: the known ones by their label, any other with
// its separators as spaces and a capital first letter by the rules of the language.
export function flowLabel(name: string, lang: Lang): string {
  const trimmed = name.trim();
  if (trimmed === "") return "";
  const key = foldTurkish(trimmed);
  if (Object.hasOwn(tableLabels, key)) return tableLabels[key][lang];
  const spaced = trimmed
    .replace(/[_-]+/g, " ")
    .replace(/\s{2,}/g, " ")
    .trim();
  if (spaced === "") return "";
  const [first, ...rest] = codePoints(spaced);
  return first.toLocaleUpperCase(lang === "tr" ? "tr" : "en") + rest.join("");
}

// "$0.0500" below ten cents, "$1.50" above ("0,0500 $" and "1,50 $" in Turkish); nothing for no
// cost.
export function costLabel(costUsd: number, language: string): string | null {
  if (!(costUsd > 0)) return null;
  return formatAmount(costUsd, "$", language, costUsd < 0.1 ? 4 : 2);
}

export function elapsedSeconds(startedAt: number | null | undefined, now: number): number {
  if (!startedAt) return 0;
  return Math.max(0, Math.floor((now - startedAt) / 1000));
}

// Minutes and seconds, two digits each at least; minutes are not capped (100:00).
export function formatElapsed(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${String(minutes).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
}

// The file name of a picked path, after its last "/" or "\".
export function fileNameOf(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(at + 1);
}

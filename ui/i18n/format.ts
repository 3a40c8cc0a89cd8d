// Dates and times in the interface's language, not the system's: a Turkish screen on an English
// desktop reads "23:52", and the English screen keeps the same 24-hour clock.

import { textLanguage } from "./index";

const timeLocales = { tr: "tr-TR", en: "en-GB" } as const;

// Hour and minute, two digits each, in the given interface language ("tr", "en", "en-US" ...).
export function formatClock(at: number, language: string): string {
  return new Intl.DateTimeFormat(timeLocales[textLanguage(language)], { hour: "2-digit", minute: "2-digit", hourCycle: "h23" }).format(at);
}

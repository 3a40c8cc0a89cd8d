// The interface's languages and its one i18next instance. Importing this module chooses the
// starting language; its dictionary is loaded by `ensureLanguage` before anything renders, and the
// language a missing text falls back to (Turkish) once the first screen stands
// (`loadFallbackLanguage`), or when the founder switches to it.

import i18next, { type i18n as I18n } from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";

import { loadDictionary } from "./dictionaries";

export const supportedLocales = ["tr", "en"] as const;
export type Locale = (typeof supportedLocales)[number];
export const defaultLocale: Locale = "tr";
export const localeLabels: Record<Locale, string> = { tr: "Türkçe", en: "English" };

// Plain text (not JSON): the current language code.
export const localeStorageKey = "nirab.locale";

export function isSupportedLocale(code: unknown): code is Locale {
  return typeof code === "string" && (supportedLocales as readonly string[]).includes(code);
}

// Tables that carry their own Turkish and English texts (error texts, prompts, the support mail
// ...) take English for any code that begins with "en" and Turkish for everything else.
export function textLanguage(code: string | undefined = i18n.language): Locale {
  return code?.startsWith("en") ? "en" : "tr";
}

// Starting language: the stored choice, then the system's languages in their order; the first
// exact "tr" or "en", else the first whose language part is one of them, else Turkish. The
// detector feeds i18next exactly that candidate list, and i18next's best-match walk applies the
// two passes; the choice is written back under `nirab.locale`.
export function initLanguage(instance: I18n): I18n {
  instance.use(LanguageDetector).init({
    resources: {},
    partialBundledLanguages: true,
    supportedLngs: [...supportedLocales],
    fallbackLng: defaultLocale,
    ns: ["translation"],
    defaultNS: "translation",
    // React escapes what it renders; the texts carry no markup.
    interpolation: { escapeValue: false },
    // A dictionary loaded after the first render (the fallback, another language) shows in the
    // views already on screen.
    react: { bindI18nStore: "added" },
    returnNull: false,
    initAsync: false,
    detection: {
      order: ["localStorage", "navigator"],
      lookupLocalStorage: localeStorageKey,
      caches: ["localStorage"],
    },
  });
  return instance;
}

export const i18n: I18n = i18next.createInstance();
i18n.use(initReactI18next);
initLanguage(i18n);

// Loads the dictionary of `code`'s language into `instance` unless it is there already; resolves
// once its texts can be shown.
export async function ensureLanguage(code: string | undefined, instance: I18n = i18n): Promise<void> {
  const language = textLanguage(code);
  if (instance.hasResourceBundle(language, "translation")) return;
  instance.addResourceBundle(language, "translation", await loadDictionary(language));
}

// The language a text missing in the founder's falls back to: loaded after the first screen in a
// window started in another language, which otherwise would show the text's key.
export function loadFallbackLanguage(instance: I18n = i18n): Promise<void> {
  return ensureLanguage(defaultLocale, instance);
}

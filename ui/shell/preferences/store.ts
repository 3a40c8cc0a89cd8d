// The founder's preferences: colour theme, type size, interface language and consent to send
// the diagnostic signature of a stuck build. Persisted under `nirab.preferences`, loaded
// synchronously when the store is created, and mirrored onto the document element as
// `data-theme` and `data-font-size` so the stylesheet can follow them.

import type { i18n as I18n } from "i18next";
import { create, type StoreApi, type UseBoundStore } from "zustand";
import { persist } from "zustand/middleware";

import { defaultLocale, ensureLanguage, i18n as sharedI18n, isSupportedLocale, localeStorageKey, type Locale } from "../../i18n";
import { savedJsonStorage, type StorageBackend } from "../persistence/savedStorage";

export const themeChoices = ["light", "dark", "system"] as const;
export type ThemeChoice = (typeof themeChoices)[number];
export type ResolvedTheme = "light" | "dark";

export const fontSizes = ["xs", "sm", "md", "lg", "xl", "2xl", "3xl"] as const;
export type FontSize = (typeof fontSizes)[number];
export const defaultFontSize: FontSize = "md";

export interface Preferences {
  theme: ThemeChoice;
  fontSize: FontSize;
  locale: Locale;
  telemetryConsent: boolean;
}

export interface PreferencesState extends Preferences {
  setTheme(theme: ThemeChoice): void;
  setFontSize(step: FontSize): void;
  // Resolves once the interface shows the language (its dictionary may have to be loaded first).
  setLocale(code: Locale): Promise<void>;
  setTelemetryConsent(flag: boolean): void;
}

export const preferencesStorageKey = "nirab.preferences";
export const preferencesVersion = 4;

export const defaultPreferences: Preferences = {
  theme: "system",
  fontSize: defaultFontSize,
  locale: defaultLocale,
  telemetryConsent: false,
};

export const darkSchemeQuery = "(prefers-color-scheme: dark)";

export function resolveTheme(theme: ThemeChoice): ResolvedTheme {
  if (theme === "light" || theme === "dark") return theme;
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return "light";
  return window.matchMedia(darkSchemeQuery).matches ? "dark" : "light";
}

export function applyTheme(theme: ThemeChoice): void {
  if (typeof document === "undefined") return;
  document.documentElement.setAttribute("data-theme", resolveTheme(theme));
}

export function applyFontSize(step: FontSize): void {
  if (typeof document === "undefined") return;
  document.documentElement.setAttribute("data-font-size", step);
}

// The page's language decides how the engine sets text in capitals (a Turkish page writes "i" as
// "İ"), and the engine keeps a label's casing from its first layout even when `lang` changes
// later: the language has to be on the document before the first render, and at every switch.
export function applyLanguage(code: Locale): void {
  if (typeof document === "undefined") return;
  document.documentElement.lang = code;
}

const legacyFontSizes: Record<string, FontSize> = { small: "sm", medium: "md", large: "lg" };

// Older stored states, field by field. Version 1 named the type sizes in words; before version 4
// the consent meant something else, so nobody's earlier answer carries over.
export function migratePreferences(stored: unknown, version: number): Record<string, unknown> {
  const state: Record<string, unknown> = stored && typeof stored === "object" ? { ...stored } : {};
  if (version < 2 && typeof state.fontSize === "string" && state.fontSize in legacyFontSizes) {
    state.fontSize = legacyFontSizes[state.fontSize];
  }
  if (version < 4) state.telemetryConsent = false;
  return state;
}

// Stored fields replace the defaults one by one; a field that is not one of its values (a
// hand-edited or damaged entry) keeps its default rather than reaching the document.
export function mergeStoredPreferences(stored: unknown, current: Preferences): Preferences {
  const state = stored && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  const merged = { ...current };
  if ((themeChoices as readonly unknown[]).includes(state.theme)) merged.theme = state.theme as ThemeChoice;
  if ((fontSizes as readonly unknown[]).includes(state.fontSize)) merged.fontSize = state.fontSize as FontSize;
  if (isSupportedLocale(state.locale)) merged.locale = state.locale;
  if (typeof state.telemetryConsent === "boolean") merged.telemetryConsent = state.telemetryConsent;
  return merged;
}

export type PreferencesStore = UseBoundStore<StoreApi<PreferencesState>>;

export function createPreferencesStore(
  deps: { i18n?: I18n; storage?: () => StorageBackend } = {},
): PreferencesStore {
  const i18n = deps.i18n ?? sharedI18n;
  const storage = deps.storage ?? (() => window.localStorage);
  // The latest language asked for: a switch whose dictionary arrives after a later switch was
  // asked for is not shown, so two switches in one moment end in the second.
  let latestLocale = 0;
  const store = create<PreferencesState>()(
    persist(
      (set) => ({
        ...defaultPreferences,
        setTheme(theme) {
          set({ theme });
          applyTheme(theme);
        },
        setFontSize(step) {
          set({ fontSize: step });
          applyFontSize(step);
        },
        setLocale(code) {
          applyLanguage(code);
          const asked = ++latestLocale;
          // The other language's dictionary is loaded the first time it is chosen.
          const shown = ensureLanguage(code, i18n).then(async () => {
            if (asked === latestLocale) await i18n.changeLanguage(code);
          });
          try {
            storage().setItem(localeStorageKey, code);
          } catch {
            // Storage full or unavailable: the language still switches for this session.
          }
          set({ locale: code });
          return shown;
        },
        setTelemetryConsent(flag) {
          set({ telemetryConsent: flag });
        },
      }),
      {
        name: preferencesStorageKey,
        version: preferencesVersion,
        storage: savedJsonStorage<Preferences>(storage),
        partialize: ({ theme, fontSize, locale, telemetryConsent }) => ({ theme, fontSize, locale, telemetryConsent }),
        migrate: (stored, version) => migratePreferences(stored, version) as unknown as PreferencesState,
        merge: (stored, current) => ({ ...current, ...mergeStoredPreferences(stored, current) }),
      },
    ),
  );
  // Local storage answers synchronously, so loading has finished here: the first frame already
  // has the founder's colours, type size and language. The language is the one the texts are
  // looked up in (chosen at start, stored choice first), which the provider then adopts as the
  // preference.
  const { theme, fontSize, locale } = store.getState();
  applyTheme(theme);
  applyFontSize(fontSize);
  applyLanguage(isSupportedLocale(i18n.language) ? i18n.language : locale);
  return store;
}

export const usePreferencesStore = createPreferencesStore();

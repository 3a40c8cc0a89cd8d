// Keeps the document in step with the preferences: theme and type size attributes, the page's
// language and title, and, while the theme is "system", the desktop's colour scheme live.

import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { isSupportedLocale } from "../../i18n";
import { applyFontSize, applyLanguage, applyTheme, darkSchemeQuery, usePreferencesStore } from "./store";

export function PreferencesProvider({ children }: { children?: ReactNode }) {
  const theme = usePreferencesStore((state) => state.theme);
  const fontSize = usePreferencesStore((state) => state.fontSize);
  const locale = usePreferencesStore((state) => state.locale);
  const { t, i18n } = useTranslation();

  // The language chosen at start (stored choice, else the system's) becomes the preference.
  useEffect(() => {
    const started = i18n.language;
    const { locale: stored, setLocale } = usePreferencesStore.getState();
    if (isSupportedLocale(started) && started !== stored) void setLocale(started);
    // Once, on mount.
  }, []);

  useEffect(() => applyTheme(theme), [theme]);
  useEffect(() => applyFontSize(fontSize), [fontSize]);

  // The language the texts are in. It is the preference's, except on the first mount before the
  // adoption above has landed: then `locale` may still be the default while the texts, and the
  // document since before the first render, are already in the language chosen at start.
  useEffect(() => {
    applyLanguage(isSupportedLocale(i18n.language) ? i18n.language : locale);
    document.title = t("meta.title");
  }, [locale, t, i18n]);

  useEffect(() => {
    if (theme !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(darkSchemeQuery);
    const follow = (event: { matches: boolean }) =>
      document.documentElement.setAttribute("data-theme", event.matches ? "dark" : "light");
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [theme]);

  return <>{children}</>;
}

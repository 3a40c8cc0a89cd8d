import i18next from "i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ensureLanguage, initLanguage } from "../../i18n";
import { installMatchMedia } from "../testing/matchMedia";
import { createPreferencesStore, preferencesStorageKey, resolveTheme } from "./store";

const root = document.documentElement;

function store(saved?: { state: unknown; version: number } | string) {
  if (saved !== undefined) localStorage.setItem(preferencesStorageKey, typeof saved === "string" ? saved : JSON.stringify(saved));
  return createPreferencesStore({ i18n: initLanguage(i18next.createInstance()) });
}

const prefsOf = (s: ReturnType<typeof store>) => {
  const { theme, fontSize, locale, telemetryConsent } = s.getState();
  return { theme, fontSize, locale, telemetryConsent };
};

beforeEach(() => {
  root.removeAttribute("data-theme");
  root.removeAttribute("data-font-size");
  // The document as it is served, before the interface runs.
  root.lang = "tr";
});

describe("loading stored preferences", () => {
  it.each([
    {
      name: "a version-1 state with the word sizes",
      saved: { state: { theme: "dark", fontSize: "large", locale: "en", telemetryConsent: true }, version: 1 },
      loads: { theme: "dark", fontSize: "lg", locale: "en", telemetryConsent: false },
    },
    {
      name: "a version-1 state whose size is already a step",
      saved: { state: { fontSize: "xl" }, version: 1 },
      loads: { theme: "system", fontSize: "xl", locale: "tr", telemetryConsent: false },
    },
    {
      name: "a version-3 state with consent given",
      saved: { state: { theme: "light", fontSize: "sm", locale: "tr", telemetryConsent: true }, version: 3 },
      loads: { theme: "light", fontSize: "sm", locale: "tr", telemetryConsent: false },
    },
    {
      name: "a current state",
      saved: { state: { theme: "light", fontSize: "2xl", locale: "en", telemetryConsent: true }, version: 4 },
      loads: { theme: "light", fontSize: "2xl", locale: "en", telemetryConsent: true },
    },
    {
      name: "a current state with values that are not ours",
      saved: { state: { theme: "blue", fontSize: "large", locale: "de", telemetryConsent: "yes" }, version: 4 },
      loads: { theme: "system", fontSize: "md", locale: "tr", telemetryConsent: false },
    },
  ])("$name", ({ saved, loads }) => {
    expect(prefsOf(store(saved))).toEqual(loads);
  });

  it("writes a migrated state back at once as version 4, and leaves a current one alone", () => {
    store({ state: { fontSize: "medium", telemetryConsent: true }, version: 1 });
    expect(JSON.parse(localStorage.getItem(preferencesStorageKey)!)).toEqual({
      state: { theme: "system", fontSize: "md", locale: "tr", telemetryConsent: false },
      version: 4,
    });

    const current = JSON.stringify({ state: { theme: "dark", fontSize: "xs", locale: "en", telemetryConsent: true }, version: 4 });
    localStorage.setItem(preferencesStorageKey, current);
    createPreferencesStore({ i18n: initLanguage(i18next.createInstance()) });
    expect(localStorage.getItem(preferencesStorageKey)).toBe(current);
  });

  it("keeps the defaults when the stored entry is not JSON", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(prefsOf(store("{not json"))).toEqual({ theme: "system", fontSize: "md", locale: "tr", telemetryConsent: false });
  });

  it("puts the loaded theme and type size on the document before anything renders", () => {
    store({ state: { theme: "dark", fontSize: "3xl" }, version: 4 });
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.getAttribute("data-font-size")).toBe("3xl");
  });

  // The first frame's language is the one the texts are in: the stored choice, else the system's
  // English, else Turkish; also when the preferences still hold the default.
  it.each([
    { stored: "en", preference: "en", system: ["tr-TR"], lang: "en" },
    { stored: "en", preference: null, system: ["tr-TR"], lang: "en" },
    { stored: null, preference: null, system: ["en-US"], lang: "en" },
    { stored: null, preference: "tr", system: ["en-GB", "de"], lang: "en" },
    { stored: "tr", preference: "tr", system: ["en-US"], lang: "tr" },
    { stored: null, preference: null, system: ["fr-FR"], lang: "tr" },
  ])("puts the language on the document before anything renders: stored $stored, preference $preference, system $system", ({ stored, preference, system, lang }) => {
    if (stored) localStorage.setItem("nirab.locale", stored);
    if (preference) localStorage.setItem(preferencesStorageKey, JSON.stringify({ state: { locale: preference }, version: 4 }));
    const languages = vi.spyOn(navigator, "languages", "get").mockReturnValue(system);
    vi.spyOn(navigator, "language", "get").mockReturnValue(system[0]);
    createPreferencesStore({ i18n: initLanguage(i18next.createInstance()) });
    expect(languages).toHaveBeenCalled();
    expect(root.lang).toBe(lang);
  });

  it("puts the defaults on the document when nothing is stored", () => {
    store();
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(root.getAttribute("data-font-size")).toBe("md");
  });
});

describe("store actions", () => {
  it("apply the theme and type size at once and persist them", () => {
    const s = store();
    s.getState().setTheme("dark");
    s.getState().setFontSize("xl");
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.getAttribute("data-font-size")).toBe("xl");
    expect(JSON.parse(localStorage.getItem(preferencesStorageKey)!).state).toMatchObject({ theme: "dark", fontSize: "xl" });
  });

  it("switch the language, remember it under nirab.locale and in the preferences", async () => {
    const i18n = initLanguage(i18next.createInstance());
    const s = createPreferencesStore({ i18n });
    s.getState().setLocale("en");
    // The texts follow once the language's dictionary is loaded.
    await vi.waitFor(() => expect(i18n.t("preferences.theme.light")).toBe("Day"));
    expect(i18n.language).toBe("en");
    expect(localStorage.getItem("nirab.locale")).toBe("en");
    expect(JSON.parse(localStorage.getItem(preferencesStorageKey)!).state.locale).toBe("en");
    expect(root.lang).toBe("en");
    s.getState().setLocale("tr");
    expect(root.lang).toBe("tr");
  });

  // The first switch's dictionary is still to load while the second's is there already.
  it.each([
    { loaded: "en", asked: ["tr", "en"], ends: "en" },
    { loaded: "tr", asked: ["en", "tr"], ends: "tr" },
  ] as const)("end two switches in one moment in the last: $asked with $loaded loaded", async ({ loaded, asked, ends }) => {
    const i18n = initLanguage(i18next.createInstance());
    await ensureLanguage(loaded, i18n);
    const s = createPreferencesStore({ i18n });
    await Promise.all(asked.map((code) => s.getState().setLocale(code)));
    expect(i18n.language).toBe(ends);
    expect(root.lang).toBe(ends);
    expect(s.getState().locale).toBe(ends);
    expect(localStorage.getItem("nirab.locale")).toBe(ends);
  });
});

describe("resolving the theme", () => {
  afterEach(() => {
    // @ts-expect-error jsdom has none; the tests install one
    delete window.matchMedia;
  });

  it("takes light and dark as they are and asks the system for 'system'", () => {
    const system = installMatchMedia({ dark: true });
    expect(resolveTheme("light")).toBe("light");
    expect(resolveTheme("dark")).toBe("dark");
    expect(resolveTheme("system")).toBe("dark");
    system.setDark(false);
    expect(resolveTheme("system")).toBe("light");
  });

  it("reads 'system' as light where the system cannot be asked", () => {
    expect(resolveTheme("system")).toBe("light");
  });
});

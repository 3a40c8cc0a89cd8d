import i18next from "i18next";
import { afterEach, describe, expect, it } from "vitest";

import { ensureLanguage, i18n, initLanguage, loadFallbackLanguage, localeStorageKey, textLanguage } from "./index";

const realLanguages = Object.getOwnPropertyDescriptor(Navigator.prototype, "languages");

function setSystemLanguages(languages: string[]) {
  Object.defineProperty(navigator, "languages", { configurable: true, get: () => languages });
  Object.defineProperty(navigator, "language", { configurable: true, get: () => languages[0] ?? "" });
}

afterEach(() => {
  delete (navigator as { languages?: unknown }).languages;
  delete (navigator as { language?: unknown }).language;
  if (realLanguages) Object.defineProperty(Navigator.prototype, "languages", realLanguages);
});

describe("starting language", () => {
  it.each([
    { stored: null, system: ["de-DE", "en-US"], starts: "en" },
    { stored: null, system: ["fr-FR"], starts: "tr" },
    { stored: null, system: [], starts: "tr" },
    { stored: "en", system: ["tr-TR"], starts: "en" },
    { stored: "tr", system: ["en-US", "en"], starts: "tr" },
    // A stored code that is not ours is passed over and the system decides.
    { stored: "de", system: ["en-GB"], starts: "en" },
    { stored: "de-DE", system: ["fr-FR", "tr-TR", "en-US"], starts: "tr" },
    // An exact code anywhere in the list beats an earlier language-and-region code.
    { stored: null, system: ["en-GB", "tr"], starts: "tr" },
    { stored: null, system: ["tr-TR", "en"], starts: "en" },
  ])("stored $stored with system $system starts in $starts and remembers it", ({ stored, system, starts }) => {
    if (stored) localStorage.setItem(localeStorageKey, stored);
    setSystemLanguages(system);
    const instance = initLanguage(i18next.createInstance());
    expect(instance.language).toBe(starts);
    // Plain text, not JSON.
    expect(localStorage.getItem(localeStorageKey)).toBe(starts);
  });
});

describe("lookup", () => {
  it("loads a language's dictionary only when it is first used, and each once", async () => {
    const instance = initLanguage(i18next.createInstance());
    expect(instance.hasResourceBundle("tr", "translation")).toBe(false);
    expect(instance.hasResourceBundle("en", "translation")).toBe(false);
    await ensureLanguage("en-GB", instance);
    expect(instance.hasResourceBundle("en", "translation")).toBe(true);
    expect(instance.hasResourceBundle("tr", "translation")).toBe(false);
    await instance.changeLanguage("en");
    expect(instance.t("update.install")).toBe("Update");
    instance.addResource("en", "translation", "probe.kept", "Kept");
    await ensureLanguage("en", instance);
    expect(instance.t("probe.kept")).toBe("Kept");
    await ensureLanguage("tr", instance);
    expect(instance.getFixedT("tr")("update.install")).toBe("Güncelle");
  });

  it("falls back to the Turkish text, then to the key itself", async () => {
    const instance = initLanguage(i18next.createInstance());
    await ensureLanguage("en", instance);
    instance.addResource("tr", "translation", "probe.onlyTurkish", "Yalnız Türkçe");
    await instance.changeLanguage("en");
    expect(instance.t("probe.onlyTurkish")).toBe("Yalnız Türkçe");
    expect(instance.t("probe.nowhere")).toBe("probe.nowhere");
    expect(instance.t("update.install")).toBe("Update");
  });

  it("loads the Turkish dictionary into a window started in English, whose missing texts then show in Turkish", async () => {
    const instance = initLanguage(i18next.createInstance());
    await ensureLanguage("en", instance);
    await instance.changeLanguage("en");
    await loadFallbackLanguage(instance);
    expect(instance.hasResourceBundle("tr", "translation")).toBe(true);
    expect(instance.language).toBe("en");
    expect(instance.t("update.install")).toBe("Update");
    // A text the English dictionary lacks.
    const english = instance.getResourceBundle("en", "translation") as { update: Record<string, string> };
    delete english.update.install;
    expect(instance.t("update.install")).toBe("Güncelle");
  });

  it("inserts values without escaping and never answers null", async () => {
    await i18n.changeLanguage("tr");
    expect(i18n.t("update.available", { version: "<1.0 & more>" })).toBe("Yeni sürüm hazır (<1.0 & more>)");
    expect(i18n.t("notify.publishedAt", { host: "shop.example" })).toBe("Adres: shop.example");
  });
});

describe("language of the interface's own tables", () => {
  it.each([
    ["en", "en"],
    ["en-GB", "en"],
    ["tr", "tr"],
    ["de", "tr"],
    ["", "tr"],
  ])("%s reads as %s", (code, expected) => {
    expect(textLanguage(code)).toBe(expected);
  });
});

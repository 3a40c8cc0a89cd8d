import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { i18n } from "../../i18n";
import { installMatchMedia, type FakeSystemAppearance } from "../testing/matchMedia";
import { PreferencesBar } from "./PreferencesBar";
import { PreferencesProvider } from "./PreferencesProvider";
import { defaultPreferences, usePreferencesStore } from "./store";

const root = document.documentElement;
let system: FakeSystemAppearance;

function renderBar() {
  return render(
    <PreferencesProvider>
      <PreferencesBar />
    </PreferencesProvider>,
  );
}

beforeEach(async () => {
  system = installMatchMedia({ dark: false });
  await i18n.changeLanguage("tr");
  usePreferencesStore.setState({ ...defaultPreferences, theme: "light" });
});

afterEach(() => system.uninstall());

describe("theme buttons", () => {
  it("switch the document's theme and mark the current one pressed", async () => {
    const user = userEvent.setup();
    renderBar();
    const group = screen.getByRole("group", { name: "Temayı değiştir" });
    const night = screen.getByRole("button", { name: "Gece" });
    expect(group.contains(night)).toBe(true);
    expect(screen.getByRole("button", { name: "Gündüz" }).getAttribute("aria-pressed")).toBe("true");

    await user.click(night);
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(night.getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "Gündüz" }).getAttribute("aria-pressed")).toBe("false");
    expect(night.getAttribute("title")).toBe("Gece");
  });

  it("follow the desktop's colour scheme live only while the theme is 'system'", async () => {
    const user = userEvent.setup();
    renderBar();
    act(() => system.setDark(true));
    expect(root.getAttribute("data-theme")).toBe("light");

    await user.click(screen.getByRole("button", { name: "Sistem" }));
    expect(root.getAttribute("data-theme")).toBe("dark");
    act(() => system.setDark(false));
    expect(root.getAttribute("data-theme")).toBe("light");
    act(() => system.setDark(true));
    expect(root.getAttribute("data-theme")).toBe("dark");

    await user.click(screen.getByRole("button", { name: "Gündüz" }));
    expect(system.listenerCount()).toBe(0);
    act(() => system.setDark(false));
    act(() => system.setDark(true));
    expect(root.getAttribute("data-theme")).toBe("light");
  });
});

describe("type size control", () => {
  it.each([
    { at: "xs", smaller: false, larger: true, position: "1/7" },
    { at: "md", smaller: true, larger: true, position: "3/7" },
    { at: "2xl", smaller: true, larger: true, position: "6/7" },
    { at: "3xl", smaller: true, larger: false, position: "7/7" },
  ] as const)("at $at: A− enabled $smaller, A+ enabled $larger, position $position", ({ at, smaller, larger, position }) => {
    usePreferencesStore.setState({ fontSize: at });
    renderBar();
    expect((screen.getByRole("button", { name: "Yazıyı küçült" }) as HTMLButtonElement).disabled).toBe(!smaller);
    expect((screen.getByRole("button", { name: "Yazıyı büyüt" }) as HTMLButtonElement).disabled).toBe(!larger);
    expect(screen.getByRole("button", { name: "Varsayılan boyut" }).getAttribute("title")).toBe(`Yazı boyutu · ${position}`);
  });

  it("steps one size at a time, stops at the ends and returns to the default", async () => {
    const user = userEvent.setup();
    usePreferencesStore.setState({ fontSize: "xl" });
    renderBar();
    const larger = screen.getByRole("button", { name: "Yazıyı büyüt" });
    await user.click(larger);
    expect(root.getAttribute("data-font-size")).toBe("2xl");
    await user.click(larger);
    await user.click(larger);
    expect(usePreferencesStore.getState().fontSize).toBe("3xl");
    await user.click(screen.getByRole("button", { name: "Varsayılan boyut" }));
    expect(root.getAttribute("data-font-size")).toBe("md");
    await user.click(screen.getByRole("button", { name: "Yazıyı küçült" }));
    expect(root.getAttribute("data-font-size")).toBe("sm");
  });
});

describe("language selector", () => {
  it("re-renders in the new language at once and remembers the choice", async () => {
    const user = userEvent.setup();
    renderBar();
    const selector = screen.getByRole("combobox", { name: "Dil" });
    expect([...(selector as HTMLSelectElement).options].map((option) => option.text)).toEqual(["Türkçe", "English"]);

    await user.selectOptions(selector, "en");
    expect(screen.getByRole("button", { name: "Night" })).toBeTruthy();
    expect(screen.getByRole("combobox", { name: "Language" })).toBeTruthy();
    expect(root.lang).toBe("en");
    expect(document.title).toBe("Nirab");
    expect(localStorage.getItem("nirab.locale")).toBe("en");
    expect(usePreferencesStore.getState().locale).toBe("en");
  });

  it("adopts the language chosen at start on an English system as the stored preference", async () => {
    await i18n.changeLanguage("en");
    // As the store left the document before the first render: in the language chosen at start.
    root.lang = "en";
    const changes = new MutationObserver(() => {});
    changes.observe(root, { attributes: true, attributeFilter: ["lang"], attributeOldValue: true });
    renderBar();
    expect(usePreferencesStore.getState().locale).toBe("en");
    expect(root.lang).toBe("en");
    expect(screen.getByRole("button", { name: "Day" })).toBeTruthy();
    // Never Turkish on the way: the engine would keep Turkish capitals from such a moment.
    // Each record holds the value before its change: the values set are the next record's old one.
    const records = changes.takeRecords();
    changes.disconnect();
    const set = records.map((_, index) => records[index + 1]?.oldValue ?? root.lang);
    expect(set.filter((lang) => lang !== "en")).toEqual([]);
  });
});

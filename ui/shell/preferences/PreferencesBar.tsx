// The small bar at the right of every screen's foot row: theme, type size, language.

import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { localeLabels, supportedLocales, type Locale } from "../../i18n";
import { ChevronGlyph, MonitorGlyph, MoonGlyph, SunGlyph } from "../kit/icons";
import { defaultFontSize, fontSizes, themeChoices, usePreferencesStore, type FontSize, type ThemeChoice } from "./store";

const controlButton =
  "inline-flex h-[1.9em] min-w-[1.9em] items-center justify-center rounded-md px-(--spacing-xs) " +
  "transition-colors duration-(--duration-base) ease-(--ease-standard) " +
  "focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-accent " +
  "enabled:hover:bg-bg-overlay enabled:hover:text-text-primary disabled:cursor-not-allowed disabled:opacity-40";

export interface SegmentedControlProps<T extends string> {
  values: readonly T[];
  active: T;
  groupLabel: string;
  onChange(value: T): void;
  glyph(value: T): ReactNode;
  label(value: T): string;
}

export function SegmentedControl<T extends string>({ values, active, groupLabel, onChange, glyph, label }: SegmentedControlProps<T>) {
  return (
    <div role="group" aria-label={groupLabel} className="flex items-center gap-px">
      {values.map((value) => {
        const pressed = value === active;
        return (
          <button
            key={value}
            type="button"
            aria-label={label(value)}
            title={label(value)}
            aria-pressed={pressed}
            onClick={() => onChange(value)}
            className={`${controlButton} ${pressed ? "bg-accent-muted text-accent" : ""}`}
          >
            {glyph(value)}
          </button>
        );
      })}
    </div>
  );
}

const themeGlyphs: Record<ThemeChoice, ReactNode> = {
  light: <SunGlyph />,
  dark: <MoonGlyph />,
  system: <MonitorGlyph />,
};

export function FontSizeControl() {
  const { t } = useTranslation();
  const fontSize = usePreferencesStore((state) => state.fontSize);
  const setFontSize = usePreferencesStore((state) => state.setFontSize);
  const position = fontSizes.indexOf(fontSize);
  const step = (delta: number) => {
    const next = fontSizes[position + delta] as FontSize | undefined;
    if (next) setFontSize(next);
  };
  const label = t("preferences.fontSize.label");
  return (
    <div role="group" aria-label={label} className="flex items-center gap-px">
      <button
        type="button"
        aria-label={t("preferences.fontSize.decrease")}
        title={t("preferences.fontSize.decrease")}
        disabled={position <= 0}
        onClick={() => step(-1)}
        className={`${controlButton} text-[0.85em]`}
      >
        A−
      </button>
      <button
        type="button"
        aria-label={t("preferences.fontSize.reset")}
        title={`${label} · ${position + 1}/${fontSizes.length}`}
        onClick={() => setFontSize(defaultFontSize)}
        className={controlButton}
      >
        A
      </button>
      <button
        type="button"
        aria-label={t("preferences.fontSize.increase")}
        title={t("preferences.fontSize.increase")}
        disabled={position >= fontSizes.length - 1}
        onClick={() => step(1)}
        className={`${controlButton} text-[1.1em]`}
      >
        A+
      </button>
    </div>
  );
}

function Divider() {
  return <span aria-hidden="true" className="mx-(--spacing-xs) h-[1.2em] w-px bg-border-default" />;
}

export function PreferencesBar() {
  const { t } = useTranslation();
  const theme = usePreferencesStore((state) => state.theme);
  const locale = usePreferencesStore((state) => state.locale);
  const setTheme = usePreferencesStore((state) => state.setTheme);
  const setLocale = usePreferencesStore((state) => state.setLocale);
  return (
    <div
      data-preferences-bar=""
      className={
        "ml-auto flex items-center rounded-lg border border-border-subtle bg-bg-surface px-(--spacing-xs) py-[2px] " +
        "text-xs text-text-secondary print:hidden"
      }
    >
      <SegmentedControl
        values={themeChoices}
        active={theme}
        groupLabel={t("preferences.theme.toggle")}
        onChange={setTheme}
        glyph={(value) => themeGlyphs[value]}
        label={(value) => t(`preferences.theme.${value}`)}
      />
      <Divider />
      <FontSizeControl />
      <Divider />
      <span className="relative inline-flex items-center">
        <select
          aria-label={t("preferences.locale.label")}
          title={t("preferences.locale.label")}
          value={locale}
          onChange={(event) => void setLocale(event.target.value as Locale)}
          className={
            "h-[1.9em] cursor-pointer appearance-none rounded-md border-0 bg-transparent py-0 pr-[1.6em] pl-(--spacing-sm) text-xs text-text-secondary " +
            "hover:bg-bg-overlay hover:text-text-primary focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-accent"
          }
        >
          {supportedLocales.map((code) => (
            <option key={code} value={code} className="bg-bg-surface text-text-primary">
              {localeLabels[code]}
            </option>
          ))}
        </select>
        <ChevronGlyph className="pointer-events-none absolute right-[0.35em]" width="0.9em" height="0.9em" />
      </span>
    </div>
  );
}

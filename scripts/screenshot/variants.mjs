export const themes = ["light", "dark"];
export const locales = ["tr", "en"];
export const fontSizes = ["xs", "sm", "md", "lg", "xl", "2xl", "3xl"];

// The window sizes every view is taken at: the usual laptop, and the smallest the interface is
// made for.
export const windows = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];

// Both themes in both languages, at the default and at the largest type size.
export const defaultVariants = themes.flatMap((theme) =>
  locales.flatMap((locale) => ["md", "3xl"].map((fontSize) => ({ theme, locale, fontSize }))),
);

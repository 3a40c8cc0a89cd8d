export const themes = ["light", "dark"];
export const locales = ["tr", "en"];
export const fontSizes = ["xs", "sm", "md", "lg", "xl", "2xl", "3xl"];

// Both themes in both languages at the default type size.
export const defaultVariants = themes.flatMap((theme) => locales.map((locale) => ({ theme, locale, fontSize: "md" })));

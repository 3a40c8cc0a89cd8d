// The shape every agent prompt is assembled from. Prompts carry their own Turkish and English
// wording and never go through the interface dictionaries: a prompt is part of the product the
// agent builds, so its text must not change when a dictionary key is edited.

// Callers pass "tr" or "en"; anything but exactly "tr" (an English regional code, an empty
// string) is English.
export type Lang = string;

export function isTurkish(lang: Lang): boolean {
  return lang === "tr";
}

export function pick<T>(lang: Lang, tr: T, en: T): T {
  return isTurkish(lang) ? tr : en;
}

export function headingLine(title: string): string {
  return `=== ${title} ===`;
}

// A requirement block: two line breaks, the heading line, then the body. Builders return "" when
// their condition is false, so concatenating blocks in a fixed order never leaves stray breaks.
export function section(title: string, body: string): string {
  return `\n\n${headingLine(title)}\n${body}`;
}

// Items written with two leading blanks become sub-bullets of the item before them.
export function bullets(items: readonly string[]): string {
  return items.map((item) => (item.startsWith("  ") ? `  - ${item.slice(2)}` : `- ${item}`)).join("\n");
}

export function bulletSection(title: string, items: readonly string[]): string {
  return section(title, bullets(items));
}

// Image lists: one path per line after the block's opening sentence.
export function pathList(paths: readonly string[]): string {
  return paths.map((path) => `  - ${path}`).join("\n");
}

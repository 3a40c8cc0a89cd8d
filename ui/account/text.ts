// Cuts that never split a character: a UTF-16 cut at a fixed length can land between the two
// halves of an emoji or another character outside the basic plane, leaving a lone surrogate
// that shows as a broken glyph and that encodeURIComponent refuses outright.

// The first `count` code points of `text`.
export function firstCodePoints(text: string, count: number): string {
  if (text.length <= count) return text;
  let units = 0;
  let points = 0;
  while (units < text.length && points < count) {
    const code = text.codePointAt(units)!;
    units += code > 0xffff ? 2 : 1;
    points += 1;
  }
  return text.slice(0, units);
}

// Every run of white space one blank, trimmed.
export function oneLine(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

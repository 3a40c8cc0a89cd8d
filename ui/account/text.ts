// Every run of white space one blank, trimmed.
export function oneLine(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

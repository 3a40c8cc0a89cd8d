// The line of a failed run's build or test output that says what does not work, for the done view.
// The product's own tools wrote it, so it is outside text: colours stripped, cleaned like a log line
// and cut to one short line.

import { cleanLogText } from "../prompts/healPrompts";
import { truncateText } from "../shell/text";

export const failingLineChars = 120;

const colourCodes = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

// A line naming one failing test, as the usual runners write it: Vitest's "FAIL file > test",
// Jest's "● suite › test", a cross before a test's name, TAP's "not ok".
const namesFailingTest = [/^FAIL\s+\S.*\s[>›]\s+\S/, /^●\s+\S/, /^[×✕✗✖]\s+\S/, /^not ok \d+\b/];
// A line saying what went wrong: an error of any kind, a compiler's, an assertion.
const saysWhatFailed = /(?:\b[A-Z][A-Za-z]*Error\b|\berror\b|\bexpected\b.*\bto\b|\[ERROR\])/i;
const namesFailingFile = /^FAIL\s+\S/;
// npm's own lines around a failed script say only that it failed.
const npmNoise = /^(?:npm (?:ERR!|error|warn)|>\s)/i;
// The time a runner prints after a test's name.
const testDuration = /\s+(?:\(\d+(?:\.\d+)?\s?m?s\)|\d+(?:\.\d+)?\s?m?s)$/;

// The first line that names a failing test, else the first error line, else the first failing
// file; null when the output holds none (the done view then says it without a line).
export function failingLine(output: string | null | undefined): string | null {
  if (!output) return null;
  const lines = output
    .replace(colourCodes, "")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "" && !npmNoise.test(line));
  const line =
    lines.find((candidate) => namesFailingTest.some((form) => form.test(candidate))) ??
    lines.find((candidate) => saysWhatFailed.test(candidate)) ??
    lines.find((candidate) => namesFailingFile.test(candidate));
  if (line === undefined) return null;
  const shown = truncateText(cleanLogText(line.replace(testDuration, ""), 4 * failingLineChars), failingLineChars);
  return shown === "" ? null : shown;
}

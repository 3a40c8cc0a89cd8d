import { describe, expect, it } from "vitest";

import { formatClock } from "./format";

describe("clock times follow the interface language", () => {
  it.each([
    { language: "tr", hour: 23, minute: 52, text: "23:52" },
    { language: "tr", hour: 0, minute: 5, text: "00:05" },
    { language: "tr", hour: 9, minute: 0, text: "09:00" },
    { language: "en", hour: 23, minute: 52, text: "23:52" },
    { language: "en", hour: 14, minute: 5, text: "14:05" },
    { language: "en-US", hour: 11, minute: 52, text: "11:52" },
    { language: "en", hour: 0, minute: 0, text: "00:00" },
  ])("$language at $hour:$minute reads $text", ({ language, hour, minute, text }) => {
    expect(formatClock(new Date(2026, 11, 16, hour, minute, 41).getTime(), language)).toBe(text);
  });
});

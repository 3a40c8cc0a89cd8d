import { describe, expect, it } from "vitest";

import { formatAmount, formatClock, formatDay, formatNumber } from "./format";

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

// A certificate's day is the same wherever it is read: late on the 5th in UTC stays the 5th.
describe("days follow the interface language, in UTC", () => {
  it.each([
    { language: "tr", at: Date.UTC(2024, 2, 5, 23, 30), text: "5 Mart 2024" },
    { language: "en", at: Date.UTC(2024, 2, 5, 23, 30), text: "5 March 2024" },
    { language: "en-US", at: Date.UTC(2026, 11, 18, 0, 10), text: "18 December 2026" },
    { language: "tr", at: Date.UTC(2026, 7, 31, 0, 0), text: "31 Ağustos 2026" },
  ])("$language reads $text", ({ language, at, text }) => {
    expect(formatDay(at, language)).toBe(text);
  });
});

describe("numbers follow the interface language", () => {
  it.each([
    { language: "tr", value: 15840, digits: {}, text: "15.840" },
    { language: "en", value: 15840, digits: {}, text: "15,840" },
    { language: "tr", value: 3.34, digits: { max: 1 }, text: "3,3" },
    { language: "en", value: 3.34, digits: { max: 1 }, text: "3.3" },
    { language: "tr", value: 12, digits: { max: 1 }, text: "12" },
    { language: "tr", value: 1234567.5, digits: { max: 1 }, text: "1.234.567,5" },
    { language: "tr", value: 2.5, digits: { min: 2 }, text: "2,50" },
    { language: "en-GB", value: 2.5, digits: { min: 2 }, text: "2.50" },
    { language: "tr", value: -0.25, digits: { max: 2 }, text: "-0,25" },
  ])("$value in $language reads $text", ({ language, value, digits, text }) => {
    expect(formatNumber(value, language, digits)).toBe(text);
  });
});

describe("amounts carry their symbol where the language writes it", () => {
  it.each([
    { language: "tr", value: 15840, symbol: "₺", digits: 0, text: "15.840\u00a0₺" },
    { language: "en", value: 15840, symbol: "₺", digits: 0, text: "₺15,840" },
    { language: "tr", value: 14.5, symbol: "$", digits: 2, text: "14,50\u00a0$" },
    { language: "en", value: 14.5, symbol: "$", digits: 2, text: "$14.50" },
    { language: "tr", value: -1676.4, symbol: "€", digits: 0, text: "-1.676\u00a0€" },
    { language: "en", value: -1676.4, symbol: "$", digits: 0, text: "-$1,676" },
    { language: "en", value: -0.4, symbol: "$", digits: 0, text: "$0" },
    { language: "tr", value: 0.05, symbol: "$", digits: 4, text: "0,0500\u00a0$" },
    { language: "tr", value: 1655.2, symbol: "", digits: 0, text: "1.655" },
  ])("$value $symbol in $language reads $text", ({ language, value, symbol, digits, text }) => {
    expect(formatAmount(value, symbol, language, digits)).toBe(text);
  });
});

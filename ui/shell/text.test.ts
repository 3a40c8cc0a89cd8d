import { describe, expect, it } from "vitest";

import { clip, clipWithin, costLabel, cutText, elapsedSeconds, flowLabel, foldTurkish, formatElapsed, isKnownTable, truncateText } from "./text";

describe("the cost label", () => {
  it.each([
    [0.05, "$0.0500"],
    [0.0999, "$0.0999"],
    [0.1, "$0.10"],
    [1.5, "$1.50"],
    [12.345, "$12.35"],
    [0, null],
    [-1, null],
    [Number.NaN, null],
  ])("%s gives %s", (cost, expected) => {
    expect(costLabel(cost, "en")).toBe(expected);
  });

  it.each([
    [0.05, "0,0500\u00a0$"],
    [1.5, "1,50\u00a0$"],
    [1234.5, "1.234,50\u00a0$"],
    [0, null],
  ])("%s gives %s in Turkish", (cost, expected) => {
    expect(costLabel(cost, "tr")).toBe(expected);
  });
});

describe("the elapsed clock", () => {
  it.each([
    [null, 5_000, "00:00"],
    [10_000, 5_000, "00:00"],
    [1_000, 1_999, "00:00"],
    [0, 65_500, "00:00"],
    [1_000, 66_999, "01:05"],
    [1, 6_000_001, "100:00"],
  ])("started %s, now %s shows %s", (startedAt, now, shown) => {
    expect(formatElapsed(elapsedSeconds(startedAt, now))).toBe(shown);
  });
});

describe("the Turkish fold", () => {
  it.each([
    ["değiştir", "degistir"],
    ["alan adı", "alan adi"],
    ["İLETİŞİM SAYFASI", "iletisim sayfasi"],
    ["ÜRÜNÜN LİNKİ", "urunun linki"],
    ["Çağrı Şöyle", "cagri soyle"],
    ["Crème brûlée", "creme brulee"],
  ])("%s folds to %s", (text, folded) => {
    expect(foldTurkish(text)).toBe(folded);
  });
});

describe("shortening a text", () => {
  it("cuts a 200-character summary at a word past the 72nd character", () => {
    const words = Array.from({ length: 40 }, (_, i) => `word${String(i).padStart(2, "0")}`);
    const text = words.join(" ").slice(0, 200);
    const short = truncateText(text, 120);
    expect(short.endsWith("…")).toBe(true);
    const body = short.slice(0, -1);
    expect(body.length).toBeGreaterThan(72);
    expect(body.length).toBeLessThanOrEqual(120);
    expect(text.startsWith(body)).toBe(true);
    expect(text[body.length]).toBe(" ");
  });

  it.each([
    ["a text at the limit is whole", "a".repeat(120), 120, "a".repeat(120)],
    ["white space is collapsed first", "  a  b \n c ", 120, "a b c"],
    ["without a late enough space it cuts hard", `${"a".repeat(10)} ${"b".repeat(130)}`, 120, `${"a".repeat(10)} ${"b".repeat(109)}…`],
    ["code points count, not halves of an emoji", "🙂".repeat(5), 4, "🙂🙂🙂🙂…"],
  ])("%s", (_, text, limit, expected) => {
    expect(truncateText(text, limit)).toBe(expected);
  });

  // Every shortening goes through the one cut, by code points: a cut between the two halves of
  // an emoji would leave a lone half.
  it.each([
    ["abc", 5, "abc", "abc", "abc"],
    ["a😀b", 2, "a😀", "a😀…", "a…"],
    ["😀😀", 1, "😀", "😀…", "…"],
    ["😀😀", 2, "😀😀", "😀😀", "😀😀"],
    ["ab  cd", 4, "ab  ", "ab  …", "ab…"],
    ["", 3, "", "", ""],
  ])("%j to %i code points: cut %j, clipped %j, within %j", (text, count, cut, clipped, within) => {
    expect(cutText(text, count)).toBe(cut);
    expect(clip(text, count)).toBe(clipped);
    expect(clipWithin(text, count)).toBe(within);
  });
});

describe("names of tables and flows", () => {
  it.each([
    ["checkout", "en", "Checkout"],
    ["checkout", "tr", "Ödeme"],
    ["Ödeme", "en", "Payment"],
    ["  KULLANICILAR ", "en", "Users"],
    ["Giriş", "tr", "Giriş"],
    ["order_items", "en", "Order items"],
    ["order__items--archive", "en", "Order items archive"],
    ["izinler", "tr", "İzinler"],
    ["izinler", "en", "Izinler"],
    ["___", "en", ""],
    ["", "en", ""],
  ] as const)("%s in %s reads %s", (name, lang, label) => {
    expect(flowLabel(name, lang)).toBe(label);
  });

  it("knows the table names by their folded form only", () => {
    expect(isKnownTable("Checkout")).toBe(true);
    expect(isKnownTable("kayıt")).toBe(true);
    expect(isKnownTable("order_items")).toBe(false);
    expect(isKnownTable("constructor")).toBe(false);
  });
});

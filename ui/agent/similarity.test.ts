import { describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { currentLang, findSimilarProject, newClientId, similarityScore, trigrams } from "./similarity";

describe("trigram similarity", () => {
  it.each([
    ["Café orders!", "café ORDERS", 1],
    ["a to-do list", "A TO DO LIST...", 1],
    ["!!! ???", "!!! ???", 0],
    ["", "anything", 0],
    ["abc", "xyz", 0],
  ])("%j and %j score %f", (a, b, expected) => {
    expect(similarityScore(a, b)).toBe(expected);
  });

  it("pads with two blanks before and one after, in code points", () => {
    expect([...trigrams("ab")]).toEqual(["  a", " ab", "ab "]);
    expect([...trigrams("𝒜x")]).toEqual(["  𝒜", " 𝒜x", "𝒜x "]);
    expect([...trigrams("😀x")]).toEqual(["  x", " x "]);
    expect(trigrams("...").size).toBe(0);
  });

  it("scores partial overlap by the Jaccard index", () => {
    // "ab" -> {"  a"," ab","ab "}; "abc" -> {"  a"," ab","abc","bc "}: 2 shared of 5.
    expect(similarityScore("ab", "abc")).toBeCloseTo(2 / 5, 10);
  });
});

describe("the similar-product question", () => {
  const projects = [
    { id: "new", idea: "Flower delivery shop" },
    { id: "blank", idea: "" },
    { id: "old", idea: "flower delivery shop" },
    { id: "other", idea: "A chess club" },
  ];

  it("offers the newer of two products with the same best score", () => {
    expect(findSimilarProject("Flower delivery shop!", projects)).toEqual({ id: "new", idea: "Flower delivery shop", score: 1 });
  });

  it("keeps a strictly better later match and ignores scores below the threshold", () => {
    const list = [
      { id: "a", idea: "flower shop app" },
      { id: "b", idea: "flower delivery shop" },
    ];
    expect(findSimilarProject("flower delivery shop", list)?.id).toBe("b");
    expect(findSimilarProject("a chess tournament planner", list)).toBeNull();
    expect(findSimilarProject("?!", [{ id: "p", idea: "?!" }])).toBeNull();
  });
});

describe("the similarity threshold", () => {
  // "cafe pay" and "pay" share 3 of 10 trigrams (exactly 0.3); "cafe orders" and "cafe shop"
  // share 5 of 17 (just below).
  it.each([
    ["cafe pay", "pay", 0.3, true],
    ["cafe orders", "cafe shop", 5 / 17, false],
    ["cafe menu", "cafe order", 5 / 16, true],
    ["cafe", "cat", 2 / 7, false],
  ])("%j against %j scores %f and is offered: %s", (request, idea, score, offered) => {
    expect(similarityScore(request, idea)).toBeCloseTo(score, 10);
    expect(findSimilarProject(request, [{ id: "p", idea }]) !== null).toBe(offered);
  });
});

describe("run ids and the language of actions without a screen", () => {
  it("makes a UUID, or a time-and-random id without one", () => {
    expect(newClientId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const original = globalThis.crypto.randomUUID;
    Object.defineProperty(globalThis.crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      expect(newClientId()).toMatch(/^[0-9a-z]+-[0-9a-z]{8}$/);
    } finally {
      Object.defineProperty(globalThis.crypto, "randomUUID", { value: original, configurable: true });
    }
  });

  it.each([
    ["en", "en"],
    ["en-GB", "en"],
    ["tr", "tr"],
    ["de", "tr"],
  ])("interface language %s gives %s", async (language, expected) => {
    const before = i18n.language;
    await i18n.changeLanguage(language);
    try {
      expect(currentLang()).toBe(expected);
    } finally {
      await i18n.changeLanguage(before);
    }
  });
});

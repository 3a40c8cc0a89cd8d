import { describe, expect, it } from "vitest";

import { productDisplayName } from "./displayName";

describe("a product's display name", () => {
  it.each([
    ["a live slug with a hex tail becomes words", "https://my-shop-1a2b3c4d5e.nirab.app", "whatever", "my shop"],
    ["an upper-case hex tail is dropped too", "https://flower-market-DEADBEEF.nirab.app", "x", "flower market"],
    ["a short hex-like tail stays", "https://coffee-club-1a2b3c.nirab.app", "x", "coffee club 1a2b3c"],
    ["a slug left under 6 characters falls back to the idea", "https://ab-1a2b3c4d.nirab.app", "Recipe box. Save recipes.", "Recipe box"],
    ["an address that does not parse falls back to the idea", "not an address", "Book club", "Book club"],
    ["a host label with a leading dash is no slug", "https://-odd.nirab.app", "Odd one", "Odd one"],
    ["the idea is cut before a sentence end followed by space", null, "A café app!  It takes orders.", "A café app"],
    ["a colon followed by space cuts", null, "Bakery: orders and pickup", "Bakery"],
    ["a final full stop is cut", null, "Plant watering reminders.", "Plant watering reminders"],
    ["a stop at the very start does not empty the name", null, ". leading dot", ". leading dot"],
    ["a dot inside a word does not cut", null, "Notes for node.js learners", "Notes for node.js learners"],
    ["white space is collapsed", null, "  A   tidy\n\tidea  ", "A tidy idea"],
    ["a long idea is cut to 48 characters and …", null, "An app where neighbours lend each other tools and garden equipment", "An app where neighbours lend each other tools an…"],
    ["the cut end is trimmed before …", null, "abcdefghij abcdefghij abcdefghij abcdefghij abcde fghij", "abcdefghij abcdefghij abcdefghij abcdefghij abcd…"],
    ["no idea gives an empty name", null, "", ""],
  ])("%s", (_, deployUrl, idea, expected) => {
    expect(productDisplayName({ deployUrl, idea })).toBe(expected);
  });
});

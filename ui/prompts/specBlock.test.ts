import { describe, expect, it } from "vitest";
import {
  findSpecBlock,
  parseAuthNeeds,
  parseFeasibility,
  parseFeatures,
  parsePlan,
  parseSpecFlags,
  stripSpecBlocks,
} from "./specBlock";

const fence = (value: unknown, mark = "json") => `\`\`\`${mark}\n${JSON.stringify(value)}\n\`\`\``;
const spec = (...blocks: unknown[]) => `# Product\n\nSome words.\n\n${blocks.map((b) => fence(b)).join("\n\n")}\n`;

const full = {
  backend: true,
  entities: ["listing", "message"],
  storage: true,
  payments: true,
  archetype: "marketplace",
  pwa: true,
  multiplayer: false,
  admin: true,
  adminEmail: "  Founder@Example.COM ",
  auth: ["email"],
  plan: ["One", "Two", "Three"],
  feasibility: "partial",
  feasibilityNote: "Delivery tracking is outside.",
};

const defaults = {
  backend: false,
  entities: [],
  storage: false,
  payments: false,
  archetype: "other",
  pwa: false,
  multiplayer: false,
  admin: false,
  adminEmail: "",
};

describe("the spec block", () => {
  it.each([
    ["an extra key", { ...full, stack: "react" }],
    ["a missing backend", { entities: ["a"] }],
    ["a text backend", { ...full, backend: "true" }],
    ["a numeric backend", { ...full, backend: 1 }],
    ["an array instead of an object", [full]],
    ["a features block", { features: [{ name: "x", status: "done" }] }],
  ])("is not a spec block with %s", (_, value) => {
    const text = spec(value);
    expect(findSpecBlock(text)).toBeNull();
    expect(parseSpecFlags(text)).toEqual(defaults);
    expect(parsePlan(text)).toEqual([]);
    expect(parseFeasibility(text)).toEqual({ feasibility: "full", note: "" });
    expect(parseAuthNeeds(text)).toEqual({ anonymous: false });
  });

  it("reads the last valid block even when an earlier one is complete", () => {
    const text = spec(full, { backend: false }, { ...full, extra: 1 });
    expect(parseSpecFlags(text)).toEqual(defaults);
    expect(parsePlan(text)).toEqual([]);
  });

  it("skips a last block that is not JSON and accepts a fence without the json mark", () => {
    const text = `${fence({ backend: true, archetype: "booking" }, "")}\n\`\`\`json\n{ not json\n\`\`\``;
    expect(parseSpecFlags(text)).toMatchObject({ backend: true, archetype: "booking" });
  });

  it("reads every flag of a complete block", () => {
    expect(parseSpecFlags(spec(full))).toEqual({
      backend: true,
      entities: ["listing", "message"],
      storage: true,
      payments: true,
      archetype: "marketplace",
      pwa: true,
      multiplayer: false,
      admin: true,
      adminEmail: "founder@example.com",
    });
  });

  it.each([
    ["storage without a backend", { backend: false, storage: true }, { storage: false }],
    ["payments without a backend", { backend: false, payments: true }, { payments: false }],
    ["admin without a backend", { backend: false, admin: true, adminEmail: "a@b.co" }, { admin: false, adminEmail: "" }],
    ["multiplayer in a saas", { backend: true, archetype: "saas", multiplayer: true }, { multiplayer: false }],
    ["multiplayer game without a backend", { backend: false, archetype: "game", multiplayer: true }, { multiplayer: false }],
    ["multiplayer game with a backend", { backend: true, archetype: "game", multiplayer: true }, { multiplayer: true }],
    ["an unknown archetype", { backend: false, archetype: "crm" }, { archetype: "other" }],
    ["pwa without a backend", { backend: false, pwa: true }, { pwa: true }],
    ["an admin e-mail of a product without admin", { backend: true, admin: false, adminEmail: "A@B.co" }, { adminEmail: "" }],
    ["an admin e-mail that is not an address", { backend: true, admin: true, adminEmail: "founder at example" }, { admin: true, adminEmail: "" }],
    ["an admin e-mail with a quote", { backend: true, admin: true, adminEmail: "o'brien@example.com" }, { adminEmail: "" }],
    ["entities with non-text items", { backend: true, entities: ["a", 2, null, "b"] }, { entities: ["a", "b"] }],
    ["more than 20 entities", { backend: true, entities: Array.from({ length: 25 }, (_, i) => `e${i}`) }, { entities: Array.from({ length: 20 }, (_, i) => `e${i}`) }],
  ])("counts %s as the rules say", (_, block, expected) => {
    expect(parseSpecFlags(spec(block))).toMatchObject(expected);
  });

  it.each([
    ["a multiplayer game", { backend: true, archetype: "game", multiplayer: true, auth: [] }, true],
    ["anonymous in auth", { backend: true, auth: ["email", "anonymous"] }, true],
    ["email only", { backend: true, auth: ["email"] }, false],
    ["anonymous without a backend", { backend: false, auth: ["anonymous"] }, false],
  ])("asks for guest sign-in for %s: %s", (_, block, anonymous) => {
    expect(parseAuthNeeds(spec(block))).toEqual({ anonymous });
  });

  it("keeps at most 8 plan steps, trimmed, blanks dropped, long ones cut", () => {
    const long = "x".repeat(199) + " y";
    const steps = ["  first  ", "", "   ", 7, long, ...Array.from({ length: 9 }, (_, i) => `step ${i}`)];
    const plan = parsePlan(spec({ backend: false, plan: steps }));
    expect(plan).toHaveLength(8);
    expect(plan[0]).toBe("first");
    expect(plan[1]).toBe(`${"x".repeat(139)}…`);
    expect(plan[7]).toBe("step 5");
  });

  it("removes blanks before the ellipsis and counts code points, never splitting a surrogate pair", () => {
    const spaced = parsePlan(spec({ backend: false, plan: [`${"a".repeat(137)}  bbbbbbbbbb`] }));
    expect(spaced[0]).toBe(`${"a".repeat(137)}…`);
    const emoji = parsePlan(spec({ backend: false, plan: [`${"a".repeat(138)}😀${"b".repeat(10)}`] }));
    expect(emoji[0]).toBe(`${"a".repeat(138)}😀…`);
    const emojiOnly = parsePlan(spec({ backend: false, plan: ["😀".repeat(140), "😀".repeat(141)] }));
    expect(emojiOnly).toEqual(["😀".repeat(140), `${"😀".repeat(139)}…`]);
  });

  it.each([
    ["full with a note", { feasibility: "full", feasibilityNote: "ignored" }, { feasibility: "full", note: "" }],
    ["unknown value", { feasibility: "maybe", feasibilityNote: "x" }, { feasibility: "full", note: "" }],
    ["partial", { feasibility: "partial", feasibilityNote: "  Shipping is outside.  " }, { feasibility: "partial", note: "Shipping is outside." }],
    ["no without a note", { feasibility: "no" }, { feasibility: "no", note: "" }],
  ])("reads the feasibility %s", (_, fields, expected) => {
    expect(parseFeasibility(spec({ backend: false, ...fields }))).toEqual(expected);
  });

  it("cuts a feasibility note by code points, not code units", () => {
    const note = "🙂".repeat(450);
    const { note: cut } = parseFeasibility(spec({ backend: false, feasibility: "no", feasibilityNote: note }));
    expect(Array.from(cut)).toHaveLength(400);
    expect(cut.endsWith("🙂…")).toBe(true);
    const exact = "ü".repeat(400);
    expect(parseFeasibility(spec({ backend: false, feasibility: "no", feasibilityNote: exact })).note).toBe(exact);
  });
});

describe("the features block", () => {
  it("reads the last features block, keeping 40 named items", () => {
    const items = [{ name: "  " }, { name: 3 }, "x", ...Array.from({ length: 45 }, (_, i) => ({ name: ` F${i} `, status: i % 2 ? "planned" : "bogus" }))];
    const text = `${fence({ features: [{ name: "old" }] })}\n${fence({ features: items })}\n${fence(full)}`;
    const features = parseFeatures(text);
    expect(features).toHaveLength(40);
    expect(features?.[0]).toEqual({ name: "F0", status: "done" });
    expect(features?.[1]).toEqual({ name: "F1", status: "planned" });
  });

  it("cuts names to 120 characters and gives none without a block", () => {
    const features = parseFeatures(fence({ features: [{ name: "n".repeat(130), status: "done" }] }));
    expect(features?.[0].name).toHaveLength(120);
    expect(parseFeatures(spec(full))).toBeNull();
    expect(parseFeatures(fence({ features: [], other: 1 }))).toBeNull();
  });
});

describe("stripping the blocks", () => {
  it("removes spec and features blocks with their fences and keeps other code", () => {
    const code = "```js\nconsole.log(1)\n```";
    const text = `# Title\n\nBody.\n\n${code}\n\n${fence(full)}\n\n${fence({ features: [] })}\n\n`;
    expect(stripSpecBlocks(text)).toBe(`# Title\n\nBody.\n\n${code}`);
  });

  it("keeps a JSON block that is neither", () => {
    const other = fence({ name: "config" });
    expect(stripSpecBlocks(`Text\n${other}`)).toBe(`Text\n${other}`);
  });
});

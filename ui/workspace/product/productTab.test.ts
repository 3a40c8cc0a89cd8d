import { describe, expect, it } from "vitest";

import { changeRefusal, changeTakenUp, readableSpec, recentChanges } from "./productTab";

describe("the recent changes", () => {
  it("shows the last eight non-empty lines, newest first, without their list marks", () => {
    const changelog = Array.from({ length: 12 }, (_, index) => `${index % 2 ? "* " : "- "}change ${index + 1}`).join("\n\n");
    expect(recentChanges(changelog)).toEqual(["change 12", "change 11", "change 10", "change 9", "change 8", "change 7", "change 6", "change 5"]);
  });

  it.each([
    ["an asterisk and a space", "* Added the menu", ["Added the menu"]],
    ["a dash without a space", "-Fixed the order button", ["Fixed the order button"]],
    ["no mark", "  Orders now show the table  ", ["Orders now show the table"]],
    ["a mark in the middle", "Price - now in euros", ["Price - now in euros"]],
    ["nothing", "", []],
  ])("a line with %s", (_, changelog, expected) => {
    expect(recentChanges(changelog)).toEqual(expected);
  });
});

describe("the readable spec", () => {
  const machine = '```json\n{"backend":true,"entities":[],"plan":["Menu"],"feasibility":"full"}\n```';
  const features = '```json\n{"features":[{"name":"Menu","status":"done"}]}\n```';

  it.each([
    ["nothing but machine blocks", `${machine}\n\n${features}`, null],
    ["no spec", null, null],
    ["blank text", "  \n ", null],
    ["text with its blocks", `# Café\n\nOrders.\n\n${machine}`, "# Café\n\nOrders."],
  ])("%s", (_, spec, expected) => {
    expect(readableSpec(spec)).toBe(expected);
  });
});

describe("what a typed change request's outcome does to its text", () => {
  it.each([
    ["started", true, null],
    ["no-claude", true, null],
    ["no-node", true, null],
    ["cancelled", false, null],
    ["aup-blocked", false, null],
    ["busy", false, "busy"],
    ["held", false, "held"],
    ["no-auth", false, "notStarted"],
    ["invalid", false, "notStarted"],
    ["error", false, "notStarted"],
  ] as const)("%s: taken up %s, says %s", (outcome, taken, says) => {
    expect(changeTakenUp(outcome)).toBe(taken);
    expect(changeRefusal(outcome)).toBe(says);
  });
});

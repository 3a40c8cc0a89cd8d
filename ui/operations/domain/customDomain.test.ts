import { describe, expect, it } from "vitest";

import { dnsRecordsFor, domainStatusOf, normalizeCustomDomain } from "./customDomain";

describe("normalizeCustomDomain", () => {
  it.each([
    ["mixed case with blanks", "  Shop.Example.COM ", "shop.example.com"],
    ["an apex name", "example.com", "example.com"],
    ["no dot", "localhost", null],
    ["a leading dash", "-shop.example.com", null],
    ["a trailing dash", "shop-.example.com", null],
    ["a digit in the final label", "shop.example.c0m", null],
    ["a one-letter final label", "shop.example.c", null],
    ["an empty label", "shop..example.com", null],
    ["a label of 64 characters", `${"a".repeat(64)}.com`, null],
    ["the publishing domain", "nirab.app", null],
    ["a name under the publishing domain", "Shop.Nirab.App", null],
    ["a name that only ends like it", "mynirab.app", "mynirab.app"],
    ["too long", `${"abcdefghi.".repeat(26)}com`, null],
  ])("%s", (_name, text, expected) => {
    expect(normalizeCustomDomain(text, ["nirab.app"])).toBe(expected);
  });

  it("refuses the compiled-in publishing and maker domains by default", () => {
    expect(normalizeCustomDomain("www.nirab.app")).toBeNull();
    expect(normalizeCustomDomain("app.example.org")).toBe("app.example.org");
  });
});

describe("dnsRecordsFor", () => {
  const validation = [{ type: "TXT", name: "_acme.shop.example.com", value: "abc" }, { name: "_v.shop.example.com", value: "x" }];
  it.each([
    ["a sub-domain with a target", "shop.example.com", "cname.host.net", validation, [
      { type: "CNAME", name: "shop.example.com", value: "cname.host.net" },
      { type: "TXT", name: "_acme.shop.example.com", value: "abc" },
      { type: "CNAME", name: "_v.shop.example.com", value: "x" },
    ]],
    ["no target", "shop.example.com", undefined, validation.slice(0, 1), [{ type: "TXT", name: "_acme.shop.example.com", value: "abc" }]],
    ["an apex name gets no CNAME", "example.com", "cname.host.net", undefined, []],
    ["records that are not a list", "shop.example.com", null, "nonsense", []],
  ])("%s", (_name, domain, target, records, expected) => {
    expect(dnsRecordsFor(domain, target, records)).toEqual(expected);
  });
});

describe("domainStatusOf", () => {
  it.each([
    ["active", "active"],
    ["validation_timed_out", "failed"],
    ["blocked", "failed"],
    ["deactivated", "failed"],
    ["pending_validation", "pending"],
    ["something new", "pending"],
    [undefined, "pending"],
  ])("%s", (status, expected) => {
    expect(domainStatusOf(status)).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";

import { cleanRepoName, repoNameFor } from "./gitPush";

describe("repository names", () => {
  it.each([
    ["/home/a/NirabProjects/My Shop!", "my-shop"],
    ["/home/a/NirabProjects/cafe-orders/", "cafe-orders"],
    ["/home/a/NirabProjects/Çiçek Bahçesi", "i-ek-bah-esi"],
    ["/home/a/NirabProjects/!!!", "nirab-app"],
    ["", "nirab-app"],
    [`/p/${"a".repeat(120)}`, "a".repeat(90)],
  ])("the folder %s gives %s", (folder, name) => {
    expect(repoNameFor(folder)).toBe(name);
  });

  it.each([
    ["My Shop!", "my-shop"],
    ["  my_shop.v2  ", "my_shop.v2"],
    ["--shop--", "shop"],
    ["shop/../../etc", "shop-..-..-etc"],
    ["..", "nirab-app"],
    ["ürün", "r-n"],
    ["???", "nirab-app"],
  ])("a typed %j is cleaned like the default: %s", (typed, name) => {
    expect(cleanRepoName(typed)).toBe(name);
  });
});

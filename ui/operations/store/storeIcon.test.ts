import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../shell/services", () => import("../../prompts/testing/nodeServices"));

import { iconPathOf, makeStoreIcon } from "./graphics";

// Two products side by side in the projects folder: the one whose icon is made, and another one
// with its upload key's passwords.
const password = "q7Vd+2mJx0Lr9Tz/Kc4bWn1Ye8Hs3UfA";
let projects: string;
let shop: string;

function put(relative: string, content: string) {
  const file = path.join(projects, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}
const manifestIcon = (src: string) => put("shop/public/manifest.webmanifest", JSON.stringify({ icons: [{ src, sizes: "512x512" }] }));
const icon = () => path.join(shop, "store-assets/icon-512.png");

beforeEach(() => {
  projects = mkdtempSync(path.join(tmpdir(), "nirab-store-icon-"));
  shop = path.join(projects, "shop");
  put("other-shop/nirab-signing/keystore.json", JSON.stringify({ storePassword: password, keyPassword: password }));
  put("other-shop/public/icon.png", `another product's own icon ${password}`);
  put("shop/public/icons/plain.png", "the shop's icon");
});
afterEach(() => rmSync(projects, { recursive: true, force: true }));

describe("the store icon is read from inside the product only", () => {
  it.each<[string, () => void]>([
    ["a parent folder hidden behind a query", () => manifestIcon("../../other-shop/nirab-signing/keystore.json?.png")],
    ["a parent folder hidden behind a fragment", () => manifestIcon("/../other-shop/nirab-signing/keystore.json#.png")],
    ["an absolute path", () => manifestIcon(`/${projects}/other-shop/public/icon.png`)],
    ["a parent folder in the middle", () => manifestIcon("icons/../../../other-shop/public/icon.png")],
    ["an icon that is a link to another product's file", () => (manifestIcon("icons/linked.png"), symlinkSync(path.join(projects, "other-shop/nirab-signing/keystore.json"), path.join(shop, "public/icons/linked.png")))],
    ["a folder that is a link out of the product", () => (manifestIcon("theirs/icon.png"), symlinkSync(path.join(projects, "other-shop/public"), path.join(shop, "public/theirs")))],
    ["a known icon name that is a link", () => symlinkSync(path.join(projects, "other-shop/nirab-signing/keystore.json"), path.join(shop, "public/icon-512.png"))],
  ])("refuses %s, as an icon not found", async (_name, arrange) => {
    arrange();
    expect(await makeStoreIcon(shop)).toBe(false);
    expect(existsSync(icon())).toBe(false);
  });

  it("copies the product's own icon", async () => {
    manifestIcon("./icons/plain.png?v=3");
    expect(await makeStoreIcon(shop)).toBe(true);
    expect(readFileSync(icon(), "utf8")).toBe("the shop's icon");
  });

  it.each<[string, string | null]>([
    ["/icons/512.png", "icons/512.png"],
    ["./icons/512.png?v=2#x", "icons/512.png"],
    ["icon.PNG", "icon.PNG"],
    ["../../other-shop/nirab-signing/keystore.json?.png", null],
    ["keystore.json#.png", null],
    ["//etc/icon.png", null],
    ["icons/./512.png", null],
    ["icons\\..\\512.png", null],
    ["", null],
  ])("reads the manifest's %j as %j", (src, relative) => {
    expect(iconPathOf(src)).toBe(relative);
  });
});

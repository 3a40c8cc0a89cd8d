import { describe, expect, it } from "vitest";

import { appIdSegment, capacitorAppIdOf, isValidAppId, resolveAppId, type AppIdFiles } from "./appId";

function memoryFiles(initial: Record<string, string>): AppIdFiles & { files: Record<string, string> } {
  const files = { ...initial };
  return {
    files,
    read: async (path) => {
      if (!(path in files)) throw new Error("ENOENT");
      return files[path];
    },
    write: async (path, text) => {
      files[path] = text;
    },
  };
}

describe("the application id segment from the idea", () => {
  it.each([
    ["3D Yazıcı Atölyesi!", "dyazcatlyesi"],
    ["class", "class_"],
    ["Fun", "fun_"],
    ["", "app"],
    ["ğüşıöç 123", "app"],
    ["Recipe Box For Busy Families Everywhere", "recipeboxforbusyfamilies"],
  ])("%j gives %j", (idea, segment) => {
    expect(appIdSegment(idea)).toBe(segment);
  });
});

describe("valid application ids", () => {
  it.each([
    ["com.example.shop", true],
    ["Dev.Nirab.App_1", true],
    ["shop", false],
    ["com.1shop", false],
    ["com..shop", false],
    ["com.shop-app", false],
  ])("%j is %s", (id, valid) => {
    expect(isValidAppId(id)).toBe(valid);
  });
});

describe("the application id of a product", () => {
  it("generates dev.nirab.<segment>.u<16 hex> once and keeps it", async () => {
    const files = memoryFiles({});
    const first = await resolveAppId("/p/shop/", "3D Yazıcı Atölyesi!", files);
    expect(first).toMatch(/^dev\.nirab\.dyazcatlyesi\.u[0-9a-f]{16}$/);
    expect(files.files["/p/shop/.nirab-appid"]).toBe(`${first}\n`);
    expect(await resolveAppId("/p/shop", "another idea", files)).toBe(first);
  });

  it("takes a valid Capacitor id and rewrites the stored one", async () => {
    const files = memoryFiles({
      "/p/shop/.nirab-appid": "dev.nirab.shop.u0011223344556677\n",
      "/p/shop/capacitor.config.json": '{\n  "appId": "com.example.shop",\n  "appName": "Shop"\n}\n',
    });
    expect(await resolveAppId("/p/shop", "shop", files)).toBe("com.example.shop");
    expect(files.files["/p/shop/.nirab-appid"]).toBe("com.example.shop\n");
  });

  it("ignores a Capacitor id that is not valid and a stored id that is not valid", async () => {
    const files = memoryFiles({
      "/p/x/.nirab-appid": "not an id",
      "/p/x/capacitor.config.ts": "export default { appId: 'shop', webDir: 'dist' };\n",
    });
    expect(await resolveAppId("/p/x", "class", files)).toMatch(/^dev\.nirab\.class_\.u[0-9a-f]{16}$/);
  });

  it.each([
    ["  appId: 'com.a.b',", "com.a.b"],
    ['"appId": "com.a.b"', "com.a.b"],
    ["appId: `com.a.b`", "com.a.b"],
    ["const appId = 'com.a.b'", null],
    ["appId: 'com.a.b\"", null],
  ])("reads %j as %j", (line, id) => {
    expect(capacitorAppIdOf(line)).toBe(id);
  });
});

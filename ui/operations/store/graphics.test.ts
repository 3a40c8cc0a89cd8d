import { describe, expect, it } from "vitest";

import { escapeHtml, featureGraphicHtml, featureGraphicInputs, makeFeatureGraphic, makeStoreIcon, manifestIconSrc, type GraphicsDeps } from "./graphics";

function folder(files: Record<string, string>) {
  const copies: [string, string][] = [];
  const deps = {
    readText: async (path: string) => {
      if (!(path in files)) throw new Error("ENOENT");
      return files[path];
    },
    exists: async (path: string) => path in files,
    lstat: async (path: string) => {
      if (path in files) return { isFile: true, isSymlink: false };
      if (Object.keys(files).some((file) => file.startsWith(`${path}/`))) return { isFile: false, isSymlink: false };
      throw new Error("ENOENT");
    },
    remove: async () => {},
    mkdir: async () => {},
    copy: async (from: string, to: string) => void copies.push([from, to]),
  } as unknown as GraphicsDeps;
  return { deps, copies };
}

describe("the store icon", () => {
  it("prefers a 512 PNG that is not maskable", () => {
    expect(
      manifestIconSrc({
        icons: [
          { src: "/icons/192.png", sizes: "192x192" },
          { src: "/icons/mask.png", sizes: "512x512", purpose: "maskable" },
          { src: "/icons/plain.png?v=2", sizes: "256x256 512x512", purpose: "any" },
        ],
      }),
    ).toBe("/icons/plain.png?v=2");
    expect(manifestIconSrc({ icons: [{ src: "/icons/mask.png", sizes: "512x512", purpose: "any maskable" }] })).toBe("/icons/mask.png");
    expect(manifestIconSrc({ icons: [{ src: "/icons/512.svg", sizes: "512x512" }] })).toBeNull();
  });

  it("copies the manifest's icon from public, else a known file name, else reports none", async () => {
    const withManifest = folder({
      "/p/public/manifest.webmanifest": JSON.stringify({ icons: [{ src: "./icons/plain.png", sizes: "512x512" }] }),
      "/p/public/icons/plain.png": "png",
    });
    expect(await makeStoreIcon("/p", withManifest.deps)).toBe(true);
    expect(withManifest.copies).toEqual([["/p/public/icons/plain.png", "/p/store-assets/icon-512.png"]]);

    const known = folder({ "/p/dist/android-chrome-512x512.png": "png" });
    expect(await makeStoreIcon("/p", known.deps)).toBe(true);
    expect(known.copies[0][0]).toBe("/p/dist/android-chrome-512x512.png");

    expect(await makeStoreIcon("/p", folder({ "/p/manifest.json": "not json" }).deps)).toBe(false);
  });
});

describe("the feature graphic", () => {
  it.each([
    ["names and hex colours", { name: "  Kafe Sipariş  ", theme_color: "#ff8800", background_color: "#123" }, { name: "Kafe Sipariş", theme: "#ff8800", background: "#123" }],
    ["a colour name and a short name", { short_name: "Kafe", theme_color: "orange", background_color: "#12345" }, { name: "Kafe", theme: "#2347b8", background: "#0b1220" }],
    ["no manifest", null, { name: "App", theme: "#2347b8", background: "#0b1220" }],
    ["a long name", { name: "x".repeat(60) }, { name: "x".repeat(40), theme: "#2347b8", background: "#0b1220" }],
    ["a long name with an emoji at the cut", { name: `${"x".repeat(39)}🚀 launch` }, { name: `${"x".repeat(39)}🚀`, theme: "#2347b8", background: "#0b1220" }],
  ])("%s", (_name, manifest, inputs) => {
    expect(featureGraphicInputs(manifest)).toEqual(inputs);
  });

  it("escapes the name and draws the 1024 x 500 box", () => {
    expect(escapeHtml(`<b>"Tom" & 'Jerry'</b>`)).toBe("&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;");
    const html = featureGraphicHtml("<Shop>", "#2347b8", "#0b1220");
    expect(html).toContain("width: 1024px; height: 500px");
    expect(html).toContain("linear-gradient(135deg, #0b1220, #2347b8)");
    expect(html).toContain("<h1>&lt;Shop&gt;</h1>");
  });

  // Its page goes to the browser as a data address: a lone half of an emoji in the name made
  // encodeURIComponent throw, on every try.
  it("hands the browser its page with an emoji at the name's cut whole", async () => {
    const manifest = JSON.stringify({ name: `${"x".repeat(39)}🚀 launch` });
    const { deps } = folder({ "/p/shop/public/manifest.webmanifest": manifest, "/p/shop/public/manifest.json": manifest });
    const shots: string[][] = [];
    const made = new Set<string>();
    Object.assign(deps, {
      findBrowser: async () => "chromium",
      exists: async (path: string) => made.has(path) || path.endsWith("manifest.webmanifest") || path.endsWith("manifest.json"),
      run: async (_program: string, args: string[], options: unknown) => {
        shots.push(args);
        optionsSeen.push(options);
        return { stdout: btoa("\x89PNG\r\n\x1a\n"), stderr: "", code: 0, timedOut: false };
      },
      write: async (path: string) => void made.add(path),
    });
    const optionsSeen: unknown[] = [];
    await makeFeatureGraphic("/p/shop", deps);
    expect(shots).toHaveLength(1);
    expect([...made]).toEqual(["/p/shop/store-assets/feature-graphic.png"]);
    // The graphic is the application's own page: shot in the product's sandbox without network.
    expect(optionsSeen).toEqual([{ timeoutMs: 90_000, cwd: "/p/shop", sandbox: { network: false, unixSockets: true } }]);
    const page = decodeURIComponent(shots[0][shots[0].length - 1].replace("data:text/html;charset=utf-8,", ""));
    expect(page).toContain(`<h1>${"x".repeat(39)}🚀</h1>`);
  });
});

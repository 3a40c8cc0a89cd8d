import { describe, expect, it } from "vitest";

import { captureStoreScreenshots, clearStoreGraphics, clearStoreScreenshots, type ScreenshotDeps } from "./screenshots";

// A folder in memory and a browser that "renders" the start page's HTML and writes shots; a shot
// of a chosen URL can be made to fail.
function world(html: string, { failOn }: { failOn?: string } = {}) {
  const files = new Map<string, string>();
  const shots: { url: string; size: string }[] = [];
  const places: { program: string; cwd?: string; sandbox?: object }[] = [];
  const deps: ScreenshotDeps = {
    findBrowser: async () => "chromium",
    run: async (program, args, options) => {
      places.push({ program, cwd: options.cwd, sandbox: options.sandbox });
      const url = args[args.length - 1];
      if (args.some((arg) => arg.includes("--dump-dom"))) return { code: 0, stdout: html, timedOut: false };
      const size = args[4] as string;
      shots.push({ url, size });
      if (url === failOn) return { code: 3, stdout: "", timedOut: false };
      return { code: 0, stdout: btoa(`\x89PNG\r\n\x1a\npng of ${url} at ${size}`), timedOut: false };
    },
    write: async (file, data) => void files.set(file, String.fromCharCode(...data).slice(8)),
    exists: async (file) => files.has(file),
    remove: async (file) => {
      if (!files.delete(file)) throw new Error("ENOENT");
    },
    mkdir: async () => {},
    list: async (dir) => [...files.keys()].filter((file) => file.startsWith(`${dir}/`)).map((file) => file.slice(dir.length + 1)),
    copy: async (from, to) => void files.set(to, files.get(from)!),
  };
  return { files, shots, places, deps };
}

const dir = "/p/shop/store-assets";

describe("store screenshots", () => {
  it("shoots the start page and each other screen at 1080 x 1920", async () => {
    const w = world(`<a href="/about">About</a><a href="/about">Again</a><a href="/files/report.pdf">R</a><a href="/api/health">H</a><a href="https://other.example/">O</a>`);
    const result = await captureStoreScreenshots("http://127.0.0.1:5173", "/p/shop", w.deps);
    expect(result).toEqual({ paths: [`${dir}/screenshot-1.png`, `${dir}/screenshot-2.png`], multiScreen: true });
    expect(w.shots).toEqual([
      { url: "http://127.0.0.1:5173/", size: "1080,1920" },
      { url: "http://127.0.0.1:5173/about", size: "1080,1920" },
    ]);
    expect([...w.files.keys()].sort()).toEqual([`${dir}/screenshot-1.png`, `${dir}/screenshot-2.png`]);
  });

  it("shoots a single screen twice, at 1080 x 1920 and 1080 x 2160", async () => {
    const w = world("<p>one screen</p>");
    const result = await captureStoreScreenshots("http://127.0.0.1:5173/", "/p/shop", w.deps);
    expect(result.multiScreen).toBe(false);
    expect(w.shots.map((shot) => shot.size)).toEqual(["1080,1920", "1080,2160"]);
  });

  it("runs the browser in the product's sandbox, reaching only the preview's port", async () => {
    for (const [preview, port] of [
      ["http://127.0.0.1:5173", 5173],
      ["http://localhost:4321/", 4321],
      ["http://127.0.0.1", 80],
    ] as const) {
      const w = world(`<a href="/about">About</a>`);
      await captureStoreScreenshots(preview, "/p/shop/", w.deps);
      expect(w.places).toHaveLength(3);
      for (const place of w.places)
        expect(place).toEqual({ program: "sh", cwd: "/p/shop", sandbox: { network: false, unixSockets: true, forwardPort: port } });
    }
  });

  it("shows no page of an address other than this machine's loopback", async () => {
    for (const preview of ["http://192.168.1.4:5173", "https://127.0.0.1:5173", "file:///etc/passwd", "not a url"]) {
      const w = world(`<a href="/about">About</a>`);
      await expect(captureStoreScreenshots(preview, "/p/shop", w.deps), preview).rejects.toThrow("capture-failed");
      expect(w.places, preview).toEqual([]);
    }
  });

  it("takes at most five shots", async () => {
    const links = ["/a", "/b", "/c", "/d", "/e", "/f"].map((link) => `<a href="${link}">x</a>`).join("");
    const w = world(links);
    expect((await captureStoreScreenshots("http://127.0.0.1:5173", "/p/shop", w.deps)).paths).toHaveLength(5);
  });

  it("a failed shot leaves no temporary file and keeps the previous screenshots", async () => {
    const w = world(`<a href="/about">About</a>`, { failOn: "http://127.0.0.1:5173/about" });
    w.files.set(`${dir}/screenshot-1.png`, "old one");
    w.files.set(`${dir}/screenshot-3.tmp.png`, "leftover");
    await expect(captureStoreScreenshots("http://127.0.0.1:5173", "/p/shop", w.deps)).rejects.toThrow("capture-failed");
    expect([...w.files.entries()]).toEqual([[`${dir}/screenshot-1.png`, "old one"]]);
  });

  it("clearing removes the final shots, the icon and the feature graphic, and nothing else", async () => {
    const w = world("");
    for (const name of ["screenshot-1.png", "screenshot-5.png", "icon-512.png", "feature-graphic.png", "play-listing.md"]) w.files.set(`${dir}/${name}`, "x");
    await clearStoreScreenshots("/p/shop/", w.deps);
    await clearStoreGraphics("/p/shop", w.deps);
    expect([...w.files.keys()]).toEqual([`${dir}/play-listing.md`]);
  });
});

import { describe, expect, it } from "vitest";

import { captureScreenshot, fileUrlOf, findHeadlessBrowser, forgetBrowserForTests, sameOriginLinks, type BrowserDeps } from "./browser";

const base = "http://127.0.0.1:5173/";

describe("the links that lead to other screens", () => {
  it.each([
    [
      "the same page twice, a download, the API and another site",
      `<a href="/about">About</a><a href='/about'>Again</a><a href="/files/report.pdf">PDF</a><a href="/api/health">API</a><a href="https://elsewhere.example/x">X</a>`,
      ["/about"],
    ],
    ["hash routes of a single-page app", `<a href="#/settings">S</a><a href="#/profile">P</a><a href="#top">Top</a>`, ["/#/settings", "/#/profile"]],
    ["the root and the page itself", `<a href="/">Home</a><a href="http://127.0.0.1:5173">Home</a><a href="./">Here</a>`, []],
    ["a query and entities", `<a href="/list?page=2&amp;sort=new">Next</a><a href="/list?page=2&sort=new">Again</a>`, ["/list?page=2&sort=new"]],
    ["the API root, other ports and schemes", `<a href="/api">A</a><a href="/apiary">B</a><a href="http://127.0.0.1:9999/x">C</a><a href="mailto:a@b.c">M</a>`, ["/apiary"]],
    ["upper-case download extensions", `<a href="/photo.JPG">J</a><a href="/app.apk">APK</a><a href="/docs.html">Docs</a>`, ["/docs.html"]],
    ["no links", "<p>Only text</p>", []],
  ])("%s", (_name, html, links) => {
    expect(sameOriginLinks(html, base)).toEqual(links);
  });

  it("keeps document order across forms of the same link", () => {
    expect(sameOriginLinks(`<a class="x" href="/b">b</a><A HREF="/a">a</A><a href="/b#section">b</a>`, base)).toEqual(["/b", "/a"]);
  });
});

describe("file addresses", () => {
  it.each([
    ["/home/ayşe/Nirab Projects/x.html", "file:///home/ay%C5%9Fe/Nirab%20Projects/x.html"],
    ["C:\\Users\\a b\\x.html", "file:///C:/Users/a%20b/x.html"],
  ])("%j is %j", (file, url) => {
    expect(fileUrlOf(file)).toBe(url);
  });
});

function fakeBrowser(installed: string[], onRun: (program: string, args: readonly string[]) => void = () => {}) {
  const files = new Map<string, number>();
  const calls: string[] = [];
  const deps: BrowserDeps = {
    run: async (program, args) => {
      calls.push(program);
      if (!installed.includes(program)) throw "spawn failed";
      onRun(program, args);
      const shot = args.find((arg) => arg.startsWith("--screenshot="));
      if (shot) files.set(shot.slice("--screenshot=".length), 100);
      return { code: 0, stdout: "", timedOut: false };
    },
    exists: async (file) => files.has(file),
    size: async (file) => files.get(file) ?? 0,
    remove: async (file) => void files.delete(file),
  };
  return { deps, calls, files };
}

describe("the headless browser", () => {
  it("is the first candidate that answers, and no browser is remembered as none", async () => {
    forgetBrowserForTests();
    const chromium = fakeBrowser(["chromium", "msedge"]);
    expect(await findHeadlessBrowser(chromium.deps)).toBe("chromium");
    expect(chromium.calls).toEqual(["google-chrome", "google-chrome-stable", "chromium"]);

    forgetBrowserForTests();
    const none = fakeBrowser([]);
    expect(await findHeadlessBrowser(none.deps)).toBeNull();
    const tried = none.calls.length;
    expect(await findHeadlessBrowser(none.deps)).toBeNull();
    expect(none.calls.length).toBe(tried);
    forgetBrowserForTests();
  });

  it("takes a shot at the asked size and fails when the browser wrote nothing", async () => {
    let seen: readonly string[] = [];
    const browser = fakeBrowser(["chromium"], (_p, args) => (seen = args));
    const run = browser.deps.run;
    const runOptionsSeen: unknown[] = [];
    browser.deps.run = (program, args, options) => (runOptionsSeen.push(options), run(program, args, options));
    await captureScreenshot("chromium", "http://127.0.0.1:1/", 1080, 1920, "/p/s.png", browser.deps);
    // No working folder: the browser runs where the window runs, outside the product's sandbox.
    expect(runOptionsSeen).toEqual([{ timeoutMs: 90_000 }]);
    expect(seen).toEqual(["--headless=new", "--disable-gpu", "--no-sandbox", "--hide-scrollbars", "--window-size=1080,1920", "--virtual-time-budget=4000", "--screenshot=/p/s.png", "http://127.0.0.1:1/"]);
    const silent = fakeBrowser(["chromium"]);
    silent.deps.run = async () => ({ code: 0, stdout: "", timedOut: true });
    await expect(captureScreenshot("chromium", "http://x/", 1, 1, "/p/t.png", silent.deps)).rejects.toThrow("capture-failed");
  });
});

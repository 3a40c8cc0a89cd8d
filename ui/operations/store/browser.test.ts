import { describe, expect, it } from "vitest";

import { bytesOfBase64Output, captureScreenshot, fileUrlOf, findHeadlessBrowser, forgetBrowserForTests, sameOriginLinks, screenshotScript, type BrowserDeps } from "./browser";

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

// A PNG's signature and a little more, as the shot's run prints it.
const printedShot = btoa("\x89PNG\r\n\x1a\nshot");

function fakeBrowser(installed: string[], onRun: (program: string, args: readonly string[]) => void = () => {}) {
  const files = new Map<string, number>();
  const calls: string[] = [];
  const deps: BrowserDeps = {
    run: async (program, args) => {
      const browser = program === "sh" ? (args[3] as string) : program;
      calls.push(browser);
      if (!installed.includes(browser)) throw "spawn failed";
      onRun(program, args);
      return { code: 0, stdout: program === "sh" ? printedShot : "", timedOut: false };
    },
    exists: async (file) => files.has(file),
    remove: async (file) => void files.delete(file),
    write: async (file, data) => void files.set(file, data.length),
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

  it("takes a shot at the asked size in a folder of its own, and the application writes it", async () => {
    let seen: readonly string[] = [];
    const browser = fakeBrowser(["chromium"], (_p, args) => (seen = args));
    const run = browser.deps.run;
    const runOptionsSeen: unknown[] = [];
    browser.deps.run = (program, args, options) => (runOptionsSeen.push(options), run(program, args, options));
    await captureScreenshot("chromium", "http://127.0.0.1:1/", 1080, 1920, "/p/s.png", browser.deps);
    // No working folder: the browser runs where the window runs, outside the product's sandbox.
    expect(runOptionsSeen).toEqual([{ timeoutMs: 90_000 }]);
    expect(seen).toEqual(["-c", screenshotScript, "sh", "chromium", "1080,1920", "4000", "http://127.0.0.1:1/"]);
    expect([...browser.files]).toEqual([["/p/s.png", 12]]);
    expect(screenshotScript).toContain('dir=$(mktemp -d) || exit 1');
    expect(screenshotScript).toContain('--user-data-dir="$dir/profile" --hide-scrollbars "--window-size=$2" "--virtual-time-budget=$3" --screenshot="$dir/shot.png" "$4" >&2');
    expect(screenshotScript.endsWith('base64 "$dir/shot.png"')).toBe(true);

    const place = fakeBrowser(["chromium"]);
    const placeRun = place.deps.run;
    const placeOptions: unknown[] = [];
    place.deps.run = (program, args, options) => (placeOptions.push(options), placeRun(program, args, options));
    await captureScreenshot("chromium", "data:text/html,x", 10, 10, "/p/g.png", place.deps, { cwd: "/p", sandbox: { network: false, unixSockets: true } });
    expect(placeOptions).toEqual([{ timeoutMs: 90_000, cwd: "/p", sandbox: { network: false, unixSockets: true } }]);
  });

  it.each([
    ["timed out", { code: 0, stdout: printedShot, timedOut: true }],
    ["failed", { code: 3, stdout: "", timedOut: false }],
    ["printed no PNG", { code: 0, stdout: btoa("%PDF-1.4"), timedOut: false }],
    ["printed no base64", { code: 0, stdout: "Aborted", timedOut: false }],
  ])("fails a shot whose run %s, writing nothing", async (_name, result) => {
    const browser = fakeBrowser(["chromium"]);
    browser.deps.run = async () => result;
    await expect(captureScreenshot("chromium", "http://x/", 1, 1, "/p/t.png", browser.deps)).rejects.toThrow("capture-failed");
    expect(browser.files.size).toBe(0);
  });

  it("reads base64 over lines that begins as asked", () => {
    expect(bytesOfBase64Output("JVBE\nRi0x\n", "%PDF-")).toEqual(new Uint8Array([37, 80, 68, 70, 45, 49]));
    expect(bytesOfBase64Output("JVBERi0x", "\x89PNG")).toBeNull();
  });
});

// The locally installed Chrome, Chromium or Edge, driven headless: store screenshots, the feature
// graphic and the DOM of a preview page whose links tell the screens apart. Every run has a time
// limit that stops the browser's whole process group, so a hung browser never leaves an asset
// "generating".

import { runTimed } from "../../agent/timedProcess";
import { exists, remove, stat } from "../../shell/services";

export const browserCandidates: readonly string[] = [
  "google-chrome",
  "google-chrome-stable",
  "chromium",
  "chromium-browser",
  "chrome",
  "msedge",
  "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
  "/Applications/Chromium.app/Contents/MacOS/Chromium",
  "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
  "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
  "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
  "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
];

export const virtualTimeBudgetMs = 4000;
// Real time a page may take on a loaded machine before its browser is stopped.
export const browserRunTimeoutMs = 90_000;
export const versionTimeoutMs = 20_000;

export class NoCaptureError extends Error {
  constructor() {
    super("no-capture");
    this.name = "NoCaptureError";
  }
}

// The browser shows the product's pages as the window does, and runs where the window runs: outside
// the product folder's sandbox (whose network could not reach the preview's forwarded port, and
// whose socket filter the browser's own start refuses). It is given no working folder.
export interface BrowserDeps {
  run(program: string, args: readonly string[], options: { timeoutMs: number }): Promise<{ code: number; stdout: string; timedOut: boolean }>;
  exists(path: string): Promise<boolean>;
  size(path: string): Promise<number>;
  remove(path: string): Promise<void>;
}

export const browserDeps: BrowserDeps = {
  run: (program, args, options) => runTimed(program, args, options),
  exists,
  size: async (path) => (await stat(path)).size,
  remove: (path) => remove(path),
};

// The answer, "none" included, holds until the application closes.
let found: { browser: string | null } | null = null;

export async function findHeadlessBrowser(deps: BrowserDeps = browserDeps): Promise<string | null> {
  if (found) return found.browser;
  for (const candidate of browserCandidates) {
    try {
      const result = await deps.run(candidate, ["--version"], { timeoutMs: versionTimeoutMs });
      if (result.code === 0 && !result.timedOut) {
        found = { browser: candidate };
        return candidate;
      }
    } catch {
      // Not installed under this name.
    }
  }
  found = { browser: null };
  return null;
}

export function forgetBrowserForTests(): void {
  found = null;
}

export function fileUrlOf(absolutePath: string): string {
  const slashed = absolutePath.replace(/\\/g, "/");
  const rooted = /^[A-Za-z]:/.test(slashed) ? `/${slashed}` : slashed;
  const encoded = rooted
    .split("/")
    .map((segment) => (/^[A-Za-z]:$/.test(segment) ? segment : encodeURIComponent(segment)))
    .join("/");
  return `file://${encoded}`;
}

const headless = ["--headless=new", "--disable-gpu", "--no-sandbox"];

export async function captureScreenshot(
  browser: string,
  url: string,
  width: number,
  height: number,
  file: string,
  deps: BrowserDeps = browserDeps,
): Promise<void> {
  await deps.remove(file).catch(() => {});
  if (await deps.exists(file)) throw new Error("capture-failed");
  const args = [
    ...headless,
    "--hide-scrollbars",
    `--window-size=${width},${height}`,
    `--virtual-time-budget=${virtualTimeBudgetMs}`,
    `--screenshot=${file}`,
    url,
  ];
  try {
    await deps.run(browser, args, { timeoutMs: browserRunTimeoutMs });
  } catch {
    // Its failure shows as a missing file below.
  }
  const size = (await deps.exists(file)) ? await deps.size(file).catch(() => 0) : 0;
  if (size <= 0) throw new Error("capture-failed");
}

export async function dumpDom(browser: string, url: string, deps: BrowserDeps = browserDeps): Promise<string> {
  const result = await deps.run(browser, [...headless, `--virtual-time-budget=${virtualTimeBudgetMs}`, "--dump-dom", url], {
    timeoutMs: browserRunTimeoutMs,
  });
  return result.timedOut ? "" : result.stdout;
}

export const downloadExtensions: readonly string[] = [
  "pdf", "zip", "tar", "gz", "rar", "csv", "xls", "xlsx", "doc", "docx", "ppt", "pptx", "json", "xml",
  "png", "jpg", "jpeg", "gif", "svg", "webp", "ico", "bmp", "mp4", "webm", "mov", "mp3", "wav", "ogg",
  "txt", "woff", "woff2", "ttf", "eot", "apk", "aab", "dmg", "exe", "deb",
];

const anchorHref = /<a\b[^>]*?\bhref\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;

function decodeEntities(text: string): string {
  return text.replace(/&amp;/g, "&").replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">");
}

// The paths (with query and hash route) of the page's links that lead to other screens of the
// same product, in document order and each once.
export function sameOriginLinks(html: string, base: string): string[] {
  let baseUrl: URL;
  try {
    baseUrl = new URL(base);
  } catch {
    return [];
  }
  const seen = new Set<string>();
  const links: string[] = [];
  for (const match of html.matchAll(anchorHref)) {
    const href = decodeEntities((match[1] ?? match[2] ?? "").trim());
    if (href === "") continue;
    let url: URL;
    try {
      url = new URL(href, baseUrl);
    } catch {
      continue;
    }
    if (url.origin !== baseUrl.origin) continue;
    const extension = /\.([A-Za-z0-9]+)$/.exec(url.pathname)?.[1]?.toLowerCase();
    if (extension && downloadExtensions.includes(extension)) continue;
    if (url.pathname === "/api" || url.pathname.startsWith("/api/")) continue;
    const hashRoute = url.hash.startsWith("#/") ? url.hash : "";
    if ((url.pathname === "/" || url.pathname === baseUrl.pathname) && url.search === "" && hashRoute === "") continue;
    const key = `${url.pathname}${url.search}${hashRoute}`;
    if (seen.has(key)) continue;
    seen.add(key);
    links.push(key);
  }
  return links;
}

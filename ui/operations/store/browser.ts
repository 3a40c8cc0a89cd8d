// The locally installed Chrome, Chromium or Edge, driven headless: store screenshots, the feature
// graphic and the DOM of a preview page whose links tell the screens apart. Every run has a time
// limit that stops the browser's whole process group, so a hung browser never leaves an asset
// "generating".

import { runTimed } from "../../agent/timedProcess";
import { exists, remove, writeFile } from "../../shell/services";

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

// The browser runs the product's own pages, scripts included, so it runs in the product's
// sandbox without network: a page of the preview reaches the preview's port, forwarded to the
// same port inside (`previewPlace`), and nothing else of this machine. Chromium's start makes a
// Unix socket of its own.
export interface BrowserRunOptions {
  timeoutMs: number;
  cwd?: string;
  sandbox?: { network: false; unixSockets: true; forwardPort?: number };
}

export interface BrowserDeps {
  run(program: string, args: readonly string[], options: BrowserRunOptions): Promise<{ code: number; stdout: string; timedOut: boolean }>;
  exists(path: string): Promise<boolean>;
  remove(path: string): Promise<void>;
  // Written at the path itself: a link there is replaced, never followed.
  write(path: string, data: Uint8Array): Promise<void>;
}

export const browserDeps: BrowserDeps = {
  run: (program, args, options) => runTimed(program, args, options),
  exists,
  remove: (path) => remove(path),
  write: (path, data) => writeFile(path, data, { noFollow: true }),
};

// The bytes a program printed as base64 on its standard output, when they begin with `magic`;
// else null.
export function bytesOfBase64Output(stdout: string, magic: string): Uint8Array | null {
  const text = stdout.replace(/\s+/g, "");
  if (text === "" || !/^[A-Za-z0-9+/]+={0,2}$/.test(text)) return null;
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  if (!binary.startsWith(magic)) return null;
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const pngSignature = "\x89PNG\r\n\x1a\n";

// The shot is taken into a folder of the run's own, with a fresh profile, and handed back on
// standard output: the browser writes nothing in the product folder, where a link could lead its
// write elsewhere; the application writes the file at its path. Arguments: the browser, the
// window size, the virtual time budget, the address.
export const screenshotScript = [
  "set -u",
  'dir=$(mktemp -d) || exit 1',
  "trap 'rm -rf \"$dir\"' EXIT",
  '"$1" --headless=new --disable-gpu --no-sandbox --no-first-run --user-data-dir="$dir/profile" --hide-scrollbars "--window-size=$2" "--virtual-time-budget=$3" --screenshot="$dir/shot.png" "$4" >&2',
  '[ -s "$dir/shot.png" ] || exit 3',
  'base64 "$dir/shot.png"',
].join("\n");

// Where a page is shot: in the product's sandbox, without network.
export type ShotPlace = Pick<BrowserRunOptions, "cwd" | "sandbox">;

const loopbackHosts: readonly string[] = ["127.0.0.1", "localhost", "[::1]"];

// Where a page of the running preview at `previewUrl` (a port of this machine's loopback) is shown:
// in the sandbox of the product in `folder`, whose own loopback port of the same number leads to
// it. Null for any other address: nothing else is shown.
export function previewPlace(previewUrl: string, folder: string): ShotPlace | null {
  let url: URL;
  try {
    url = new URL(previewUrl);
  } catch {
    return null;
  }
  const port = Number(url.port || (url.protocol === "http:" ? "80" : ""));
  if (url.protocol !== "http:" || !loopbackHosts.includes(url.hostname) || !Number.isInteger(port) || port < 1 || port > 65535)
    return null;
  return { cwd: folder, sandbox: { network: false, unixSockets: true, forwardPort: port } };
}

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

export async function captureScreenshot(
  browser: string,
  url: string,
  width: number,
  height: number,
  file: string,
  deps: BrowserDeps = browserDeps,
  place: ShotPlace = {},
): Promise<void> {
  // The old file goes first, so a failed shot leaves none.
  await deps.remove(file).catch(() => {});
  const args = ["-c", screenshotScript, "sh", browser, `${width},${height}`, String(virtualTimeBudgetMs), url];
  let shot: Uint8Array | null = null;
  try {
    const result = await deps.run("sh", args, { timeoutMs: browserRunTimeoutMs, ...place });
    if (result.code === 0 && !result.timedOut) shot = bytesOfBase64Output(result.stdout, pngSignature);
  } catch {
    // Its failure shows as no shot below.
  }
  if (!shot) throw new Error("capture-failed");
  await deps.write(file, shot);
}

// The page's DOM, as its scripts left it, with a fresh profile in a folder of the run's own.
// Arguments: the browser, the virtual time budget, the address.
export const domScript = [
  "set -u",
  'dir=$(mktemp -d) || exit 1',
  "trap 'rm -rf \"$dir\"' EXIT",
  '"$1" --headless=new --disable-gpu --no-sandbox --no-first-run --user-data-dir="$dir/profile" "--virtual-time-budget=$2" --dump-dom "$3"',
].join("\n");

export async function dumpDom(browser: string, url: string, deps: BrowserDeps = browserDeps, place: ShotPlace = {}): Promise<string> {
  const args = ["-c", domScript, "sh", browser, String(virtualTimeBudgetMs), url];
  const result = await deps.run("sh", args, { timeoutMs: browserRunTimeoutMs, ...place });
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

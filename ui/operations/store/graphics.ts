// The two store graphics: the 512 x 512 icon, which is the product's own PWA icon copied as it
// is, and the 1024 x 500 feature graphic, a generated page in the product's colours rendered by
// the headless browser.
//
// The manifest is the product's, written by the agent: its icon is read only from inside the
// product, never through "..", an absolute path or a link, whatever a query or a fragment makes
// the name look like (`../../other-shop/nirab-signing/keystore.json?.png` would otherwise copy
// another product's signing passwords into the store assets, which then leave with the export).

import { copyFile, exists, lstat, mkdir, readTextFile } from "../../shell/services";
import { browserDeps, captureScreenshot, findHeadlessBrowser, NoCaptureError, type BrowserDeps } from "./browser";
import { featureGraphicName, storeAssetsDir, storeIconName } from "./screenshots";
import { cutText } from "../../shell/text";

export const featureGraphicSpec = { width: 1024, height: 500, padding: 64, defaultTheme: "#2347b8", defaultBackground: "#0b1220" } as const;

const manifestPaths = ["public/manifest.webmanifest", "public/manifest.json", "manifest.webmanifest", "manifest.json"];
const fallbackIcons = [
  "pwa-512x512.png",
  "icon-512.png",
  "icon-512x512.png",
  "icons/512.png",
  "icons/icon-512x512.png",
  "android-chrome-512x512.png",
];

export interface GraphicsDeps extends BrowserDeps {
  readText(path: string): Promise<string>;
  // Describes a final link itself, never what it leads to.
  lstat(path: string): Promise<{ isFile: boolean; isSymlink: boolean }>;
  mkdir(path: string): Promise<void>;
  copy(from: string, to: string): Promise<void>;
  findBrowser(): Promise<string | null>;
}

export const graphicsDeps: GraphicsDeps = {
  ...browserDeps,
  exists,
  readText: readTextFile,
  lstat,
  mkdir: (path) => mkdir(path, { recursive: true }),
  copy: copyFile,
  findBrowser: () => findHeadlessBrowser(),
};

interface ManifestIcon {
  src?: unknown;
  sizes?: unknown;
  purpose?: unknown;
}

interface WebManifest {
  name?: unknown;
  short_name?: unknown;
  theme_color?: unknown;
  background_color?: unknown;
  icons?: unknown;
}

export async function readWebManifest(folder: string, deps: Pick<GraphicsDeps, "readText">): Promise<WebManifest | null> {
  for (const name of manifestPaths) {
    try {
      const parsed: unknown = JSON.parse(await deps.readText(`${folder}/${name}`));
      if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) return parsed as WebManifest;
    } catch {
      // Missing or not JSON: the next one.
    }
  }
  return null;
}

// The 512 PNG of the manifest, preferring one that is not maskable (a maskable icon is cropped
// by the launcher and looks wrong in the store).
export function manifestIconSrc(manifest: WebManifest | null): string | null {
  const icons = Array.isArray(manifest?.icons) ? (manifest.icons as ManifestIcon[]) : [];
  const kept = icons.filter(
    (icon) =>
      typeof icon?.src === "string" &&
      /\.png$/i.test(withoutQuery(icon.src)) &&
      typeof icon.sizes === "string" &&
      icon.sizes.split(/\s+/).includes("512x512"),
  );
  const plain = kept.find((icon) => !(typeof icon.purpose === "string" && /\bmaskable\b/.test(icon.purpose)));
  const chosen = plain ?? kept[0];
  return chosen ? (chosen.src as string) : null;
}

const withoutQuery = (src: string) => src.replace(/[?#][\s\S]*$/, "");

// The manifest's `src` as a path below a folder of the product: its query and fragment dropped,
// one leading "./" or "/" removed (the site's root is `public/`), then plain names only, the last
// a .png. Anything else (a "..", a second "/" that makes it absolute, a backslash) is no icon.
export function iconPathOf(src: string): string | null {
  const path = withoutQuery(src).replace(/^\.?\//, "");
  if (!/\.png$/i.test(path)) return null;
  const names = path.split("/");
  return names.some((name) => name === "" || name === "." || name === ".." || name.includes("\\")) ? null : path;
}

// A regular file reached from the product folder through plain folders only: a link anywhere on
// the way may lead out of the product, and where it leads may change before the copy.
async function isPlainFileWithin(folder: string, relative: string, deps: Pick<GraphicsDeps, "lstat">): Promise<boolean> {
  const names = relative.split("/");
  let path = folder;
  for (let at = 0; at < names.length; at += 1) {
    path = `${path}/${names[at]}`;
    let info;
    try {
      info = await deps.lstat(path);
    } catch {
      return false;
    }
    if (info.isSymlink) return false;
    if (at === names.length - 1) return info.isFile;
  }
  return false;
}

// A manifest icon refused, or not found, is a missing icon: nothing is copied.
export async function makeStoreIcon(projectDir: string, deps: GraphicsDeps = graphicsDeps): Promise<boolean> {
  const folder = projectDir.replace(/\/+$/, "");
  const target = `${folder}/${storeAssetsDir}/${storeIconName}`;
  await deps.remove(target).catch(() => {});
  const candidates: string[] = [];
  const src = manifestIconSrc(await readWebManifest(folder, deps));
  if (src) {
    const relative = iconPathOf(src);
    if (relative) candidates.push(`public/${relative}`, `dist/${relative}`, relative);
  } else {
    for (const base of ["public", "dist"]) for (const name of fallbackIcons) candidates.push(`${base}/${name}`);
  }
  for (const file of candidates) {
    if (!(await isPlainFileWithin(folder, file, deps))) continue;
    await deps.mkdir(`${folder}/${storeAssetsDir}`);
    await deps.copy(`${folder}/${file}`, target);
    return true;
  }
  return false;
}

const hexColour = /^#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

function colourOr(value: unknown, fallback: string): string {
  return typeof value === "string" && hexColour.test(value.trim()) ? value.trim() : fallback;
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

export function featureGraphicInputs(manifest: WebManifest | null): { name: string; theme: string; background: string } {
  const raw = [manifest?.name, manifest?.short_name].find((value) => typeof value === "string" && value.trim() !== "");
  const name = typeof raw === "string" ? cutText(raw.trim(), 40).trim() || "App" : "App";
  return {
    name,
    theme: colourOr(manifest?.theme_color, featureGraphicSpec.defaultTheme),
    background: colourOr(manifest?.background_color, featureGraphicSpec.defaultBackground),
  };
}

export function featureGraphicHtml(name: string, theme: string, background: string): string {
  const { width, height, padding } = featureGraphicSpec;
  return `<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; padding: 0; }
.box { width: ${width}px; height: ${height}px; box-sizing: border-box; padding: 0 ${padding}px; display: flex; align-items: center; justify-content: center; background: linear-gradient(135deg, ${background}, ${theme}); }
h1 { margin: 0; color: #ffffff; font-size: 72px; font-weight: 800; line-height: 1.1; letter-spacing: -0.02em; text-align: center; font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
</style></head><body><div class="box"><h1>${escapeHtml(name)}</h1></div></body></html>
`;
}

export async function makeFeatureGraphic(projectDir: string, deps: GraphicsDeps = graphicsDeps): Promise<void> {
  const folder = projectDir.replace(/\/+$/, "");
  const { name, theme, background } = featureGraphicInputs(await readWebManifest(folder, deps));
  const browser = await deps.findBrowser();
  if (!browser) throw new NoCaptureError();
  await deps.mkdir(`${folder}/${storeAssetsDir}`);
  const url = `data:text/html;charset=utf-8,${encodeURIComponent(featureGraphicHtml(name, theme, background))}`;
  const { width, height } = featureGraphicSpec;
  // The graphic is the application's own page: it is shot in the product's sandbox.
  await captureScreenshot(browser, url, width, height, `${folder}/${storeAssetsDir}/${featureGraphicName}`, deps, {
    cwd: folder,
    sandbox: { network: false, unixSockets: true },
  });
}

// Store screenshots of the running preview, 1080 x 1920 phone shots of up to five screens. The
// shots are taken into temporary files first, so a failed capture never leaves a half set and
// never costs the founder the previous screenshots.

import { copyFile, mkdir, readDir } from "../../shell/services";
import {
  browserDeps,
  captureScreenshot,
  dumpDom,
  findHeadlessBrowser,
  NoCaptureError,
  previewPlace,
  sameOriginLinks,
  type BrowserDeps,
} from "./browser";

export const storeAssetsDir = "store-assets";

export const storeScreenshotLimits = {
  maxShots: 5,
  width: 1080,
  height: 1920,
  tallHeight: 2160,
} as const;

export const storeIconName = "icon-512.png";
export const featureGraphicName = "feature-graphic.png";

export interface ScreenshotDeps extends BrowserDeps {
  findBrowser(): Promise<string | null>;
  mkdir(path: string): Promise<void>;
  list(path: string): Promise<string[]>;
  copy(from: string, to: string): Promise<void>;
}

export const screenshotDeps: ScreenshotDeps = {
  ...browserDeps,
  findBrowser: () => findHeadlessBrowser(),
  mkdir: (path) => mkdir(path, { recursive: true }),
  list: async (path) => (await readDir(path)).map((entry) => entry.name),
  copy: copyFile,
};

const tempShot = /^screenshot-\d+\.tmp\.png$/;

async function removeTemporary(dir: string, deps: ScreenshotDeps): Promise<void> {
  const names = await deps.list(dir).catch(() => [] as string[]);
  for (const name of names) if (tempShot.test(name)) await deps.remove(`${dir}/${name}`).catch(() => {});
}

export function pageUrl(previewUrl: string, path: string): string {
  return new URL(path, previewUrl).toString();
}

export async function captureStoreScreenshots(
  previewUrl: string,
  projectDir: string,
  deps: ScreenshotDeps = screenshotDeps,
): Promise<{ paths: string[]; multiScreen: boolean }> {
  const browser = await deps.findBrowser();
  if (!browser) throw new NoCaptureError();
  const folder = projectDir.replace(/\/+$/, "");
  // The preview's pages run in the product's sandbox, reaching only the preview's port.
  const place = previewPlace(previewUrl, folder);
  if (!place) throw new Error("capture-failed");
  const dir = `${folder}/${storeAssetsDir}`;
  await deps.mkdir(dir);
  await removeTemporary(dir, deps);

  const start = pageUrl(previewUrl, "/");
  const html = await dumpDom(browser, start, deps, place).catch(() => "");
  const links = sameOriginLinks(html, start).slice(0, storeScreenshotLimits.maxShots - 1);
  const multiScreen = links.length > 0;
  const shots = multiScreen
    ? [start, ...links.map((link) => pageUrl(previewUrl, link))].map((url) => ({ url, height: storeScreenshotLimits.height }))
    : [
        { url: start, height: storeScreenshotLimits.height },
        { url: start, height: storeScreenshotLimits.tallHeight },
      ];

  const temporary: string[] = [];
  try {
    for (const [index, shot] of shots.entries()) {
      const file = `${dir}/screenshot-${index + 1}.tmp.png`;
      temporary.push(file);
      await captureScreenshot(browser, shot.url, storeScreenshotLimits.width, shot.height, file, deps, place);
    }
  } catch (failure) {
    await removeTemporary(dir, deps);
    throw failure;
  }

  for (let n = 1; n <= storeScreenshotLimits.maxShots; n++) await deps.remove(`${dir}/screenshot-${n}.png`).catch(() => {});
  const paths: string[] = [];
  for (const [index, file] of temporary.entries()) {
    const final = `${dir}/screenshot-${index + 1}.png`;
    await deps.copy(file, final);
    paths.push(final);
  }
  await removeTemporary(dir, deps);
  return { paths, multiScreen };
}

// A change run makes the old shots and graphics show a product that no longer exists.
export async function clearStoreScreenshots(projectDir: string, deps: Pick<ScreenshotDeps, "remove"> = screenshotDeps): Promise<void> {
  const dir = `${projectDir.replace(/\/+$/, "")}/${storeAssetsDir}`;
  for (let n = 1; n <= storeScreenshotLimits.maxShots; n++) await deps.remove(`${dir}/screenshot-${n}.png`).catch(() => {});
}

export async function clearStoreGraphics(projectDir: string, deps: Pick<ScreenshotDeps, "remove"> = screenshotDeps): Promise<void> {
  const dir = `${projectDir.replace(/\/+$/, "")}/${storeAssetsDir}`;
  for (const name of [storeIconName, featureGraphicName]) await deps.remove(`${dir}/${name}`).catch(() => {});
}

export async function clearStoreAssets(projectDir: string): Promise<void> {
  await Promise.all([clearStoreScreenshots(projectDir), clearStoreGraphics(projectDir)]);
}

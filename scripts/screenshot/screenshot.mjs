// Drives the real window through the views of ./views/*.mjs and writes one PNG per view, window
// size and variant: <view>-<theme>-<language>[-<type size>][-<width>x<height>].png (no size in
// the name for the default type size and the 1280x800 window). A view taller than the window is
// also taken scrolled to its end, as <...>-scrolled.png.
//
// A view module's default export is a list of views:
//   {
//     name: "workspace-home",
//     launch: async () => ({ settings, env, cleanup }),   // optional: fakes the view needs
//     variants: [{ theme: "dark", locale: "en", fontSize: "md" }, ...],   // optional
//     prepare: async (app, variant) => { ... },           // bring the view on screen
//     reveal: "[data-some-block]",                        // optional: taken scrolled to it, not to the top
//   }
// The default variants are both themes in both languages at the default and the largest type
// size; every variant is taken in each window size of ../variants.mjs.
// Usage: node scripts/screenshot/screenshot.mjs <output folder> [view name filter]

import { mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { launchApp, sleep } from "../../tests/e2e/harness.mjs";
import { applyPreferences } from "../../tests/e2e/workspace_support.mjs";
import { defaultVariants, windows } from "./variants.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const [out, filter] = process.argv.slice(2);
if (!out) {
  console.error("usage: screenshot.mjs <output folder> [view name filter]");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

const views = [];
for (const file of readdirSync(path.join(here, "views")).filter((name) => name.endsWith(".mjs")).sort()) {
  const module = await import(pathToFileURL(path.join(here, "views", file)).href);
  views.push(...module.default);
}

// The page scrolls in one region between the account row and the foot row.
const scrollRegion = "document.querySelector('[data-scroll-root]') ?? document.scrollingElement";

// "top", "end", or a selector whose element is brought up under the region's sticky header.
async function scrollTo(app, where) {
  return app.run(
    `const region = ${scrollRegion};
     const target = args[0] === "top" || args[0] === "end" ? null : document.querySelector(args[0]);
     region.scrollTop = args[0] === "end" ? region.scrollHeight : 0;
     // Below the sticky bar, whose height follows the type size.
     const bar = region.querySelector("[data-top-bar]")?.getBoundingClientRect().height ?? 0;
     if (target) region.scrollTop = target.getBoundingClientRect().top - region.getBoundingClientRect().top - bar - 24;
     await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
     return region.scrollHeight - region.clientHeight;`,
    where,
  );
}

let written = 0;
for (const view of views) {
  if (filter && !view.name.includes(filter)) continue;
  const fakes = view.launch ? await view.launch() : {};
  const app = await launchApp({ settings: fakes.settings, env: fakes.env });
  try {
    for (const { width, height } of windows) {
      await app.setWindowRect({ width, height });
      for (const variant of view.variants ?? defaultVariants) {
        await applyPreferences(app, variant);
        if (view.prepare) await view.prepare(app, variant);
        const overflow = await scrollTo(app, view.reveal ?? "top");
        await sleep(250); // let transitions and the reveal animation finish
        const size = variant.fontSize === "md" ? "" : `-${variant.fontSize}`;
        const frame = width === windows[0].width && height === windows[0].height ? "" : `-${width}x${height}`;
        const base = path.join(out, `${view.name}-${variant.theme}-${variant.locale}${size}${frame}`);
        await app.screenshot(`${base}.png`);
        console.log(`${base}.png`);
        written++;
        if (overflow > 40) {
          await scrollTo(app, "end");
          await sleep(150);
          await app.screenshot(`${base}-scrolled.png`);
          written++;
          // The next variant's preparation starts where the first one did: a control it presses
          // that lies above the region's end would otherwise be scrolled in by the driver under
          // the workspace's sticky bar, and the press would land on the bar.
          await scrollTo(app, "top");
        }
      }
    }
  } finally {
    await app.close();
    await fakes.cleanup?.();
  }
}
console.log(`${written} screenshots in ${out}`);

// The interface's weight and start: the compressed size of the embedded interface (exactly the
// bytes the build put into the program's asset table, beside their served sizes), and the time
// from navigation to the first render of the root view in the real window, for cold launches
// (fresh profile, new processes) and for reloads of a running window.
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/interface.bench.mjs [launches] [reloads]

import { readFileSync, statSync } from "node:fs";
import path from "node:path";

import { buildDir, launchApp } from "../tests/e2e/harness.mjs";

const launches = Number(process.argv[2] ?? 5);
const reloads = Number(process.argv[3] ?? 20);

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
const ms = (value) => `${value.toFixed(1)} ms`;
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// ---- size --------------------------------------------------------------------------------------
const table = readFileSync(path.join(buildDir, "gen/nirab/embedded_assets.cpp"), "utf8");
let stored = 0;
let served = 0;
console.log("interface size (embedded asset table, Brotli at maximum quality)");
for (const [, key, size] of table.matchAll(/\{"(\/[^"]+)", asset_\d+, (\d+)\}/g)) {
  const raw = statSync(path.join(buildDir, "dist", key)).size;
  stored += Number(size);
  served += raw;
  console.log(`  ${key.padEnd(36)} ${kb(Number(size)).padStart(10)} stored  ${kb(raw).padStart(10)} served`);
}
console.log(`  ${"total".padEnd(36)} ${kb(stored).padStart(10)} stored  ${kb(served).padStart(10)} served`);

// ---- start -------------------------------------------------------------------------------------
// The first render of the root view, the first paint, and when the document's own response had
// arrived (the asset scheme's share). With the usage policy accepted the home view shows, and with
// it the stored products' list: each measure is taken with no stored products and with a thousand.
const firstRender = `return [performance.getEntriesByName("nirab:root-rendered")[0]?.startTime ?? null,
  performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint")?.startTime ?? null,
  performance.getEntriesByType("navigation")[0]?.responseEnd ?? null];`;

const thousand = Array.from({ length: 1000 }, (_, i) => ({
  id: `bench-${i}`,
  idea: `A product for the start-up bench, number ${i}, with an idea of ordinary length.`,
  projectDir: `/home/bench/NirabProjects/bench-${i}`,
  createdAt: 1_700_000_000_000 - i,
  ...(i % 3 === 0 ? { deployUrl: `https://bench-${i}.nirab.app`, testStatus: "pass" } : {}),
}));
const prepare = (app, list) =>
  app.run(
    `window.__nirabTest.account.usePolicyStore.getState().accept();
     localStorage.setItem("nirab.projects", JSON.stringify({ state: { projects: args[0] }, version: 1 }));`,
    list,
  );
// The first paint comes a moment after the first render.
const settled = async (app) => {
  for (let i = 0; i < 40; i++) {
    const sample = await app.execute(firstRender);
    if (sample[1] !== null) return sample;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return app.execute(firstRender);
};

// Cold launches: a profile prepared by one launch, measured by the next on the same profile.
const cold = { none: [], many: [] };
for (let i = 0; i < launches; i++) {
  for (const [kind, list] of [["none", []], ["many", thousand]]) {
    const first = await launchApp();
    const profile = first.profile;
    await prepare(first, list);
    await first.close({ keepProfile: true });
    const app = await launchApp({ profile });
    try {
      cold[kind].push(await settled(app));
    } finally {
      await app.close();
      profile.cleanup();
    }
  }
}

// Reloads of a running window, in turn with no stored products and with a thousand.
const warm = { none: [], many: [] };
const app = await launchApp();
try {
  for (let i = 0; i < reloads; i++) {
    for (const [kind, list] of [["none", []], ["many", thousand]]) {
      await prepare(app, list);
      await app.reload();
      warm[kind].push(await settled(app));
    }
  }
} finally {
  await app.close();
}

const median = (samples, at) => percentile(samples.map((sample) => sample[at]), 50);
console.log("navigation to the first render of the root view, its first paint, and the end of the document's response");
for (const [name, samples] of [
  [`cold launch (${launches})`, cold.none],
  [`  1,000 products`, cold.many],
  [`reload (${reloads})`, warm.none],
  [`  1,000 products`, warm.many],
]) {
  const line = (values) => `p50 ${ms(percentile(values, 50))}  p99 ${ms(percentile(values, 99))}  max ${ms(Math.max(...values))}`;
  console.log(`  ${name.padEnd(20)} render   ${line(samples.map(([render]) => render))}`);
  console.log(`  ${"".padEnd(20)} paint    ${line(samples.map(([, paint]) => paint))}`);
  console.log(`  ${"".padEnd(20)} document ${line(samples.map(([, , response]) => response))}`);
}
for (const [name, set] of [["cold launch", cold], ["reload", warm]]) {
  console.log(`  ${name}: first paint with 1,000 products ${(median(set.many, 1) / median(set.none, 1)).toFixed(2)}x the empty list's at the median (goal at most 1.3x)`);
}

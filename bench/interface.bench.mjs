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
// The first render, and when the document's own response had arrived (the asset scheme's share).
const firstRender = `return [performance.getEntriesByName("nirab:root-rendered")[0]?.startTime ?? null,
  performance.getEntriesByType("navigation")[0]?.responseEnd ?? null];`;

const cold = [];
for (let i = 0; i < launches; i++) {
  const app = await launchApp();
  try {
    cold.push(await app.execute(firstRender));
  } finally {
    await app.close();
  }
}

const warm = [];
const app = await launchApp();
try {
  for (let i = 0; i < reloads; i++) {
    await app.reload();
    warm.push(await app.execute(firstRender));
  }
} finally {
  await app.close();
}

console.log("navigation to the first render of the root view (and to the end of the document's response)");
for (const [name, samples] of [
  [`cold launch (${launches})`, cold],
  [`reload (${reloads})`, warm],
]) {
  const line = (values) => `p50 ${ms(percentile(values, 50))}  p99 ${ms(percentile(values, 99))}  max ${ms(Math.max(...values))}`;
  console.log(`  ${name.padEnd(20)} render   ${line(samples.map(([render]) => render))}`);
  console.log(`  ${"".padEnd(20)} document ${line(samples.map(([, response]) => response))}`);
}

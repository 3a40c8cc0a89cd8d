// Large command answers through the real window: fs.readTextFile of 1, 10 and 30 MB text files,
// the time from the page's call to the string in its hands, beside reading the same file here
// (the disk's share). While each read runs, the application's main thread is watched from
// outside through its scheduler statistics (/proc/<pid>/task/<pid>/schedstat, nanoseconds on a
// processor): the longest stretch in which it ran without a break is the longest time the window
// could not answer input or draw.
//   targets: 10 MB at >= 150 MB/s, time per MB about the same from 1 to 30 MB, main thread never
//   busy > 16 ms at a stretch
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/large_answers.bench.mjs [runs]

import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { performance } from "node:perf_hooks";

import { buildDir, launchApp } from "../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 5);
const sizes = [1, 10, 30];
const MB = 1024 * 1024;

// Text with some non-ASCII letters and characters JSON has to escape, like a real source file.
function text(megabytes) {
  const line = 'const sayfa = "içerik — örnek";\tif (a < b) { return "\\\\x"; }\n';
  return line.repeat(Math.ceil((megabytes * MB) / Buffer.byteLength(line))).slice(0, megabytes * MB);
}

// Samples the thread's time on a processor about every millisecond; a sample in which it ran for
// at least 90 % of the wall time continues a busy stretch.
function watchThread(pid) {
  const file = `/proc/${pid}/task/${pid}/schedstat`;
  const read = () => Number(readFileSync(file, "utf8").split(" ")[0]) / 1e6;
  let lastWall = performance.now();
  let lastCpu = read();
  let stretch = 0;
  let longest = 0;
  const timer = setInterval(() => {
    const wall = performance.now();
    const cpu = read();
    const ran = cpu - lastCpu;
    if (ran >= 0.9 * (wall - lastWall)) stretch += ran;
    else stretch = ran;
    longest = Math.max(longest, stretch);
    lastWall = wall;
    lastCpu = cpu;
  }, 1);
  return () => {
    clearInterval(timer);
    return longest;
  };
}

// Writing as many bytes into memory just mapped (bench/fresh_memory.cpp): every answer is copied
// into fresh memory several times on its way, and on some machines (virtual ones that hand freed
// memory back to their host) the first touch of a page costs far more than the copy itself.
function freshMemoryMs(megabytes) {
  const out = execFileSync(path.join(buildDir, "bench/bench_fresh_memory"), [String(megabytes)], {
    encoding: "utf8",
    timeout: 30000,
  });
  return Number(out.split(" ")[0]);
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
};
const triple = (s, digits = 0) => `${s.min.toFixed(digits)} / ${s.median.toFixed(digits)} / ${s.max.toFixed(digits)}`;

const app = await launchApp({ timeout: 120000 });
try {
  const folder = path.join(app.profile.home, "NirabProjects/answers");
  mkdirSync(folder, { recursive: true });
  const expected = {};
  for (const size of sizes) {
    const body = text(size);
    writeFileSync(path.join(folder, `${size}.txt`), body);
    expected[size] = body.length;
  }
  const pid = await app.pid();
  const figures = Object.fromEntries(sizes.map((size) => [size, { ms: [], disk: [], fresh: [], busy: [] }]));
  // Sizes interleaved within each run, so load from elsewhere falls on all of them alike.
  for (let run = 0; run < runs; run++) {
    for (const size of sizes) {
      const file = path.join(folder, `${size}.txt`);
      const d0 = performance.now();
      readFileSync(file, "utf8");
      figures[size].disk.push(performance.now() - d0);
      figures[size].fresh.push(freshMemoryMs(size));
      const stop = watchThread(pid);
      const result = await app.run(
        `const t0 = performance.now();
         const text = await window.__NIRAB__.invoke("fs.readTextFile", { path: args[0] });
         return { ms: performance.now() - t0, length: text.length };`,
        file,
      );
      figures[size].busy.push(stop());
      if (result.length !== expected[size]) throw new Error(`${size} MB: ${result.length} characters, not ${expected[size]}`);
      figures[size].ms.push(result.ms);
    }
  }
  console.log(`fs.readTextFile through the bridge, ${runs} runs (min / median / max)`);
  for (const size of sizes) {
    const f = figures[size];
    const ms = stats(f.ms);
    const rate = stats(f.ms.map((value) => (size / value) * 1000));
    console.log(
      `  ${String(size).padStart(2)} MB  ${triple(ms)} ms  ${triple(rate)} MB/s  ` +
        `${triple(stats(f.ms.map((value) => value / size)), 1)} ms/MB  ` +
        `main thread busy at most ${triple(stats(f.busy), 1)} ms  (baselines here: reading it ${triple(stats(f.disk), 1)} ms, ` +
        `writing as many bytes into fresh memory once ${triple(stats(f.fresh), 1)} ms)`,
    );
  }
  console.log("  targets: 10 MB >= 150 MB/s; ms/MB about equal from 1 to 30 MB; main thread busy <= 16 ms");
} finally {
  await app.close();
}

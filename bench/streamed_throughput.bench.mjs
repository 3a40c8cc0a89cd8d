// Streamed output from a child to the page's channel handler, through the real window:
// 100,000 and 1,000,000 lines of 80 bytes, the two sizes interleaved run by run. Prints the lines
// per second delivered (in order, checked), and the longest gap between animation frames in the
// page while the lines arrive, with min / median / max over the runs.
//   targets: at least 500,000 lines/s at both sizes; no frame gap over 50 ms

import path from "node:path";
import { launchApp, buildDir } from "../tests/e2e/harness.mjs";

const SIZES = [100000, 1000000];
const LINE_BYTES = 80;
const RUNS = Number(process.env.NIRAB_BENCH_RUNS ?? 5);
const child = path.join(buildDir, "tests/nirab-test-child");

const app = await launchApp();
try {
  const results = Object.fromEntries(SIZES.map((size) => [size, []]));
  for (let run = 0; run < RUNS; run++) for (const LINES of SIZES) {
    const result = await app.run(
      `const [program, lines, bytes] = args;
       let received = 0, misplaced = 0, exitCode = null;
       let lastFrame = performance.now(), longestGap = 0, frames = 0, running = true;
       const frame = (now) => {
         longestGap = Math.max(longestGap, now - lastFrame);
         lastFrame = now;
         frames++;
         if (running) requestAnimationFrame(frame);
       };
       // Settle into the frame rhythm first, so the figure is about the run, not its start.
       await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
       lastFrame = performance.now();
       requestAnimationFrame(frame);
       let settle;
       const exited = new Promise((resolve) => (settle = resolve));
       const channel = new window.__NIRAB__.Channel();
       channel.onmessage = (event) => {
         if (event.kind === "exit") { exitCode = event.code; settle(); return; }
         if (Number(event.line.slice(0, 9)) !== received || event.line.length !== bytes) misplaced++;
         received++;
       };
       const started = performance.now();
       await window.__NIRAB__.invoke("exec_streamed", { program, args: ["lines:" + lines + ":" + bytes], onEvent: channel });
       await exited;
       const elapsed = performance.now() - started;
       running = false;
       longestGap = Math.max(longestGap, performance.now() - lastFrame);
       return { received, misplaced, exitCode, elapsed, longestGap, frames };`,
      child,
      LINES,
      LINE_BYTES,
    );
    if (result.received !== LINES || result.misplaced || result.exitCode !== 0)
      throw new Error(`run ${run + 1} lost or reordered lines: ${JSON.stringify(result)}`);
    const perSecond = Math.round((LINES / result.elapsed) * 1000);
    results[LINES].push({ perSecond, gap: result.longestGap });
    console.log(
      `run ${run + 1}, ${LINES.toLocaleString("en")} lines: ${perSecond.toLocaleString("en")} lines/s in order ` +
        `(${result.elapsed.toFixed(0)} ms), longest frame gap ${result.longestGap.toFixed(1)} ms, ` +
        `${result.frames} frames`,
    );
  }
  const triple = (values, format) => {
    const sorted = [...values].sort((a, b) => a - b);
    return [sorted[0], sorted[Math.floor(sorted.length / 2)], sorted[sorted.length - 1]].map(format).join(" / ");
  };
  for (const size of SIZES) {
    console.log(
      `streamed throughput, ${size.toLocaleString("en")} lines, ${RUNS} runs (min / median / max): ` +
        `${triple(results[size].map((r) => r.perSecond), (v) => v.toLocaleString("en"))} lines/s (target >= 500,000); ` +
        `longest frame gap ${triple(results[size].map((r) => r.gap), (v) => v.toFixed(1))} ms (target <= 50 ms)`,
    );
  }
} finally {
  await app.close();
}

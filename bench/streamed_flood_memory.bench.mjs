// The application's memory while a child floods a streamed run: `yes` for a few seconds through
// `exec_streamed` to a page handler that only counts, with the application's resident memory
// sampled all along. Prints the resident memory before, the peak during the flood, and the lines
// the page received.
//   target: the peak stays within 200 MiB of the resident memory before, however long the flood

import { readFileSync } from "node:fs";
import { launchApp } from "../tests/e2e/harness.mjs";

const FLOOD_MS = Number(process.env.NIRAB_BENCH_FLOOD_MS ?? 5000);

function residentMiB(pid) {
  return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
}

const app = await launchApp();
try {
  const pid = await app.pid();
  const before = residentMiB(pid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, residentMiB(pid))), 50);
  const child = await app.run(
    `window.__flood = { received: 0, exited: null };
     const channel = new window.__NIRAB__.Channel();
     channel.onmessage = (event) => {
       if (event.kind === "exit") window.__flood.exited = event.code;
       else window.__flood.received++;
     };
     return window.__NIRAB__.invoke("exec_streamed", { program: "yes", args: [], onEvent: channel });`,
  );
  await new Promise((resolve) => setTimeout(resolve, FLOOD_MS));
  await app.invoke("kill_process", { pid: child });
  const deadline = Date.now() + 120000;
  let flood;
  while (Date.now() < deadline) {
    flood = await app.execute("return window.__flood;");
    if (flood.exited !== null) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  clearInterval(sampler);
  const grown = peak - before;
  console.log(
    `streamed flood memory: ${before.toFixed(0)} MiB before, peak ${peak.toFixed(0)} MiB ` +
      `(+${grown.toFixed(0)} MiB, target <= +200 MiB) over ${(FLOOD_MS / 1000).toFixed(0)} s of \`yes\`; ` +
      `${flood.received.toLocaleString("en")} lines received`,
  );
} finally {
  await app.close();
}

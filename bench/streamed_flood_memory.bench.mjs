// The application's memory while a child floods a streamed run: `yes` for 20 seconds through
// `exec_streamed` to a page handler that only counts, with the application's resident memory
// sampled all along, then the child killed and the memory read again 30 seconds later. Prints the
// resident memory before, the peak during the flood, the memory after the wait, and the lines the
// page received. Memory a batch left behind shows as growth that never comes back down.
//   targets: the peak within 200 MiB of the memory before, however long the flood; 30 s after the
//   kill within 50 MiB of it
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/streamed_flood_memory.bench.mjs
//   (NIRAB_BENCH_FLOOD_MS and NIRAB_BENCH_SETTLE_MS change the two durations)

import { readFileSync } from "node:fs";
import { launchApp } from "../tests/e2e/harness.mjs";

const FLOOD_MS = Number(process.env.NIRAB_BENCH_FLOOD_MS ?? 20000);
const SETTLE_MS = Number(process.env.NIRAB_BENCH_SETTLE_MS ?? 30000);

function residentMiB(pid) {
  return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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
  await sleep(FLOOD_MS);
  await app.invoke("kill_process", { pid: child });
  const killed = Date.now();
  let flood;
  while (Date.now() < killed + 120000) {
    flood = await app.execute("return window.__flood;");
    if (flood.exited !== null) break;
    await sleep(100);
  }
  clearInterval(sampler);
  if (flood.exited === null) throw new Error("the flood's exit event never reached the page");
  await sleep(Math.max(0, killed + SETTLE_MS - Date.now()));
  const after = residentMiB(pid);
  const mib = (value) => `${value.toFixed(0)} MiB`;
  const signed = (value) => `${value >= 0 ? "+" : ""}${value.toFixed(0)} MiB`;
  console.log(
    `streamed flood memory over ${(FLOOD_MS / 1000).toFixed(0)} s of \`yes\` ` +
      `(${flood.received.toLocaleString("en")} lines received):\n` +
      `  before ${mib(before)}\n` +
      `  peak during the flood ${mib(peak)} (${signed(peak - before)}, target <= +200 MiB)\n` +
      `  ${(SETTLE_MS / 1000).toFixed(0)} s after the kill ${mib(after)} (${signed(after - before)}, target <= +50 MiB)`,
  );
} finally {
  await app.close();
}

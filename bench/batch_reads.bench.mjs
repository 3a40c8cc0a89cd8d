// The product scan's small reads natively, below the bridge: bench_batch_reads times a plain open
// of each path, openat and a no-follow openat2 below the product's descriptor, each file resolved
// alone as a single read is, and the file service's batch read itself (see bench/batch_reads.cpp).
// The same reads through the bridge, in the real window, are product_scan.bench.mjs's.
// Usage: NIRAB_BUILD_DIR=build/test node bench/batch_reads.bench.mjs [files] [rounds]

import { spawnSync } from "node:child_process";
import path from "node:path";

import { buildDir } from "../tests/e2e/harness.mjs";

const ran = spawnSync(path.join(buildDir, "bench", "bench_batch_reads"), process.argv.slice(2), {
  stdio: "inherit",
  timeout: 600000,
  killSignal: "SIGKILL",
});
process.exitCode = ran.status ?? 1;

// How often a sandbox with its user-mode network fails to start on a busy machine: 1,000 runs of
// `true` through the application's own `exec` in a product folder, in parallel chains, while the
// bench keeps every core busy with processes of its own (two for each core, at the lowest
// priority the bench may not give them: they compete with the sandboxes as a build would).
// bwrap is started through a small wrapper that counts its starts in the bench's folder, so a
// start made once more after a failed set-up counts as a failure of the set-up even though the
// run itself went on. Prints the number of starts, of failures, of set-ups made once more and the
// first failure's words; exits 1 on any of them.
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/sandbox_starts.bench.mjs
//   (NIRAB_BENCH_STARTS sets the number of starts, 1000 by default; NIRAB_BENCH_CHAINS the
//   chains, 4 by default)

import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import path from "node:path";
import { launchApp } from "../tests/e2e/harness.mjs";

const STARTS = Number(process.env.NIRAB_BENCH_STARTS ?? 1000);
const CHAINS = Number(process.env.NIRAB_BENCH_CHAINS ?? 4);

// Busy loops, each its own process, ended with the bench.
const burners = Array.from({ length: availableParallelism() * 2 }, () =>
  spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
);
const endBurners = () => burners.forEach((burner) => burner.kill("SIGKILL"));
process.on("exit", endBurners);

const scratch = mkdtempSync(path.join(tmpdir(), "nirab-starts-"));
const counted = path.join(scratch, "bwrap");
const startsFile = path.join(scratch, "starts");
writeFileSync(counted, `#!/bin/sh\nfor a in "$@"; do case "$a" in *start-bench*) echo >> '${startsFile}'; break;; esac; done\nexec /usr/bin/bwrap "$@"\n`);
chmodSync(counted, 0o755);

const app = await launchApp({ settings: { sandboxProgram: counted } });
let failures = 0;
let firstFailure = "";
const loads = [];
try {
  const status = await app.invoke("sandbox_status", {});
  if (!status.ok || !status.value.available) throw new Error(`the sandbox cannot be made here: ${JSON.stringify(status)}`);
  const folder = path.join(app.profile.home, "NirabProjects", "start-bench");
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "package.json"), '{ "name": "start-bench" }\n');

  let next = 0;
  const sampler = setInterval(() => loads.push(loadavg()[0]), 1000);
  const started = performance.now();
  const chain = async () => {
    while (next < STARTS) {
      next += 1;
      const answer = await app.invoke("exec", { program: "true", args: [], cwd: folder, sandbox: {} });
      if (!answer.ok || answer.value.code !== 0) {
        failures += 1;
        firstFailure ||= answer.ok ? `exit ${answer.value.code}: ${answer.value.stderr}` : answer.error;
      }
    }
  };
  await Promise.all(Array.from({ length: CHAINS }, chain));
  clearInterval(sampler);
  const seconds = (performance.now() - started) / 1000;
  const load = loads.length ? Math.max(...loads) : loadavg()[0];
  console.log(`sandbox starts with network: ${STARTS} in ${CHAINS} chains, ${seconds.toFixed(0)} s, load up to ${load.toFixed(1)} on ${availableParallelism()} cores`);
  const made = readFileSync(startsFile, "utf8").length;
  console.log(`failed: ${failures}${firstFailure ? ` (first: ${firstFailure})` : ""}`);
  console.log(`sandboxes made: ${made}, of which made once more after a failed set-up: ${made - STARTS}`);
  if (made !== STARTS) failures += 1;
} finally {
  await app.close();
  endBurners();
  rmSync(scratch, { recursive: true, force: true });
}
process.exitCode = failures ? 1 : 0;

// What the sandbox adds to a heal's checks: the product's `npm run build` and `npm test` (with CI
// set) run through the application's own `exec`, once unsandboxed and once in the sandbox of an
// unattended run (no network), in turns, on the same product folder. Prints the median of each
// and the difference. The product is the live-shop fixture (plain node), or the folder named by
// NIRAB_BENCH_PRODUCT (a product with its packages installed; it is copied into the projects
// folder first, node_modules with it).
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/sandbox.bench.mjs
//   (NIRAB_BENCH_ROUNDS sets the number of turns, 10 by default)

import { cpSync, mkdirSync } from "node:fs";
import path from "node:path";
import { launchApp, repoRoot } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.NIRAB_BENCH_ROUNDS ?? 10);
const source = process.env.NIRAB_BENCH_PRODUCT ?? path.join(repoRoot, "tests/fixtures/products/live-shop");

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const app = await launchApp();
try {
  const call = async (cmd, named) => {
    const answer = await app.invoke(cmd, named);
    if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
    return answer.value;
  };
  const status = await call("sandbox_status", {});
  if (!status.available) throw new Error(`the sandbox cannot be made here: ${status.reason}`);
  const folder = path.join(app.profile.home, "NirabProjects", "bench-product");
  mkdirSync(path.dirname(folder), { recursive: true });
  cpSync(source, folder, { recursive: true, verbatimSymlinks: true });

  // One build and one test run, as the checks after a heal run them; milliseconds on the clock.
  const checks = async (sandbox) => {
    const started = performance.now();
    for (const [args, env] of [
      [["run", "build"], undefined],
      [["test"], { CI: "true" }],
    ]) {
      const named = { program: "npm", args, cwd: folder, ...(env ? { env } : {}), ...(sandbox ? { sandbox } : {}) };
      const result = await call("exec", named);
      if (result.code !== 0) throw new Error(`npm ${args.join(" ")} exited ${result.code}${sandbox ? " in the sandbox" : ""}: ${result.stderr || result.stdout}`);
    }
    return performance.now() - started;
  };

  await checks(null);
  await checks({ network: false });
  const plain = [];
  const sandboxed = [];
  for (let round = 0; round < ROUNDS; round++) {
    plain.push(await checks(null));
    sandboxed.push(await checks({ network: false }));
  }
  const ms = (value) => `${value.toFixed(0)} ms`;
  console.log(
    `a heal's build and tests of ${path.basename(source)}, median of ${ROUNDS} turns each:\n` +
      `  unsandboxed ${ms(median(plain))}\n` +
      `  in the sandbox without network ${ms(median(sandboxed))} (${median(sandboxed) >= median(plain) ? "+" : ""}${ms(median(sandboxed) - median(plain))})`,
  );
} finally {
  await app.close();
}

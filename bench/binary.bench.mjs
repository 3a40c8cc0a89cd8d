// The size of the release program as shipped (stripped, with its debug information split off
// into nirab.debug beside it), beside the test build's program with everything left in.
//   target: the release program under 1.5 MB, the embedded interface included
// Usage: node bench/binary.bench.mjs [release build folder]   (make bench builds it first)

import { existsSync, statSync } from "node:fs";
import path from "node:path";

import { buildDir, repoRoot } from "../tests/e2e/harness.mjs";

const release = path.resolve(process.argv[2] ?? path.join(repoRoot, "build/release"));
const mb = (file) => `${(statSync(file).size / (1024 * 1024)).toFixed(2)} MB`;

const program = path.join(release, "nirab");
if (!existsSync(program)) {
  console.log(`no release build in ${release} (make build makes one)`);
  process.exit(1);
}
console.log("program size");
console.log(`  release program (stripped)      ${mb(program).padStart(10)}   target < 1.50 MB`);
const debug = `${program}.debug`;
if (existsSync(debug)) console.log(`  its debug information (split)   ${mb(debug).padStart(10)}`);
const full = path.join(buildDir, "nirab");
if (existsSync(full)) console.log(`  baseline: test program, unstripped ${mb(full).padStart(7)}`);

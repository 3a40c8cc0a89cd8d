// The size of the release program as shipped (stripped, with its debug information split off
// into nirab.debug beside it), beside the test build's program with everything left in.
//   target: the release program under 1.5 MiB (1,572,864 bytes), the embedded interface included
// Sizes are printed in bytes: rounded to megabytes, a program a few kilobytes over the target
// reads the same as the target.
// Usage: node bench/binary.bench.mjs [release build folder]   (make bench builds it first)

import { existsSync, statSync } from "node:fs";
import path from "node:path";

import { buildDir, repoRoot } from "../tests/e2e/harness.mjs";

const release = path.resolve(process.argv[2] ?? path.join(repoRoot, "build/release"));
const target = 1.5 * 1024 * 1024;
const grouped = (count) => count.toLocaleString("en-US");
const bytes = (file) => `${grouped(statSync(file).size)} bytes`;

const program = path.join(release, "nirab");
if (!existsSync(program)) {
  console.log(`no release build in ${release} (make build makes one)`);
  process.exit(1);
}
const size = statSync(program).size;
const margin = size < target ? `${grouped(target - size)} bytes under` : `${grouped(size - target)} bytes over`;
const row = (label, file) => `  ${label.padEnd(36)} ${bytes(file).padStart(16)}`;
console.log("program size");
console.log(`${row("release program (stripped)", program)}   target < ${grouped(target)} bytes (1.5 MiB): ${margin}`);
const debug = `${program}.debug`;
if (existsSync(debug)) console.log(row("its debug information (split)", debug));
const full = path.join(buildDir, "nirab");
if (existsSync(full)) console.log(row("baseline: test program, unstripped", full));

#!/usr/bin/env bash
# Every benchmark; each prints its own figures. Benchmarks are never tests: nothing here fails on
# a figure. Usage: scripts/bench.sh <test build folder>
#   bench/*.bench.mjs       run with node under Xvfb (they may drive the real window)
#   <build>/bench/*_bench   native benchmark programs built from bench/
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
export NIRAB_BUILD_DIR=$PWD/$build

for script in bench/*.bench.mjs; do
  [ -e "$script" ] || continue
  echo "== $script"
  xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" node "$script"
done

for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  echo "== $program"
  "$program"
done

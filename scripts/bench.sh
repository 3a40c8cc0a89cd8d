#!/usr/bin/env bash
# Runs the benchmarks under bench/ against a test build and prints their figures.
# Usage: scripts/bench.sh <test build folder> [bench files...]
#   bench/*.bench.mjs   drive the real window (under one Xvfb for the whole run)
#   <build>/bench/*     native benchmark programs, when there are any
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
shift || true
export NIRAB_BUILD_DIR=$PWD/$build

files=("$@")
if ((${#files[@]} == 0)); then
  mapfile -t files < <(ls bench/*.bench.mjs 2>/dev/null)
fi
status=0
for file in "${files[@]}"; do
  echo "== $file"
  xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" node "$file" || status=1
done
if (($# == 0)); then
  for program in "$build"/bench/*_bench; do
    [ -x "$program" ] || continue
    echo "== $program"
    "$program" || status=1
  done
fi
exit $status

#!/usr/bin/env bash
# Runs the benchmarks under bench/ against a test build and prints their figures.
# Usage: scripts/bench.sh <test build folder> [bench files...]
#   bench/*.bench.mjs   drive the real window (under one Xvfb for each file)
#   <build>/bench/bench_*   the native benchmark programs: each needs its own arguments, and most a
#                       display and a session bus, so the bench files run them (host.bench.mjs the
#                       round trip and the start-up bench, which launches the bare window and the
#                       empty page as its baselines; large_answers.bench.mjs the fresh-memory one)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
shift || true
export NIRAB_BUILD_DIR=$PWD/$build

files=("$@")
status=0
if ((${#files[@]} == 0)); then
  mapfile -t files < <(ls bench/*.bench.mjs 2>/dev/null)
  # A native program that no bench file runs would never be measured: name it before anything runs.
  for program in "$build"/bench/bench_*; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    if ! grep -qw -- "$name" bench/*.bench.mjs; then
      echo "== $program: no bench/*.bench.mjs runs it"
      status=1
    fi
  done
fi
for file in "${files[@]}"; do
  echo "== $file"
  xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" node "$file" || status=1
done
exit $status

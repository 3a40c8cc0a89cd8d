#!/usr/bin/env bash
# Runs the benchmarks against a test build and prints their figures. Each block below is one
# benchmark; they are independent of each other.
# Usage: scripts/bench.sh <test build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
export NIRAB_BUILD_DIR=$PWD/$build

# ---- web-edit note intake: POST to the edit server -> event in the page (real window) ----------
echo "== web-edit note intake"
xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" node bench/web_edit_intake.mjs 500

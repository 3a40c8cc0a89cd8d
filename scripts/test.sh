#!/usr/bin/env bash
# Every suite: native (CTest), interface (Vitest), end-to-end (the real window under Xvfb).
# Usage: scripts/test.sh <test build folder> [e2e test files...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
shift || true
export NIRAB_BUILD_DIR=$PWD/$build

status=0
run_suite() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED"
    status=1
  fi
}

run_suite "native" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
run_suite "interface" bash -c "cd ui && npx vitest run --reporter=dot"

# End-to-end: one Xvfb for the run; each launch brings its own session bus.
e2e_files=("$@")
if ((${#e2e_files[@]} == 0)); then
  mapfile -t e2e_files < <(ls tests/e2e/*.test.mjs 2>/dev/null)
fi
if ((${#e2e_files[@]})); then
  run_suite "end-to-end" xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
    node --test --test-concurrency=1 --test-timeout=600000 "${e2e_files[@]}"
fi
exit $status

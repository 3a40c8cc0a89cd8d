#!/usr/bin/env bash
# Every suite: native (CTest), interface (Vitest), end-to-end (the real window under Xvfb).
# Usage: scripts/test.sh <test build folder> [e2e test files...]
# The end-to-end files run in lanes side by side (NIRAB_E2E_LANES, by default one lane for every
# three cores, at most four), each lane on an X server of its own with its files one after the
# other: a suite drives its window with the keyboard and closes windows by name, so two suites
# never share a display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
shift || true
export NIRAB_BUILD_DIR=$PWD/$build

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
status=0
passed=0
failed=0
count() {
  passed=$((passed + ${1:-0}))
  failed=$((failed + ${2:-0}))
}
run_suite() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@" 2>&1 | tee "$logs/$name.log"; then
    echo "== $name: FAILED"
    status=1
  fi
}

run_suite native ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
# "100% tests passed, 0 tests failed out of 151"
read -r total bad < <(sed -nE 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2 \1/p' "$logs/native.log" | tail -n 1) || true
count "$((${total:-0} - ${bad:-0}))" "${bad:-0}"

run_suite interface bash -c "cd ui && NO_COLOR=1 npx vitest run --reporter=dot"
# "Tests  2229 passed (2234)" or "Tests  5 failed | 2229 passed (2234)"
line=$(grep -E '^ *Tests +' "$logs/interface.log" | tail -n 1 || true)
count "$(sed -nE 's/.* ([0-9]+) passed.*/\1/p' <<<"$line")" "$(sed -nE 's/.* ([0-9]+) failed.*/\1/p' <<<"$line")"

e2e_files=("$@")
if ((${#e2e_files[@]} == 0)); then
  mapfile -t e2e_files < <(ls tests/e2e/*.test.mjs 2>/dev/null)
fi
if ((${#e2e_files[@]})); then
  lanes=${NIRAB_E2E_LANES:-$(($(nproc) / 3))}
  ((lanes >= 1)) || lanes=1
  ((lanes <= 4)) || lanes=4
  ((lanes <= ${#e2e_files[@]})) || lanes=${#e2e_files[@]}
  echo "== end-to-end (${#e2e_files[@]} files in $lanes lanes)"
  pids=()
  for ((lane = 0; lane < lanes; lane++)); do
    files=()
    for ((i = lane; i < ${#e2e_files[@]}; i += lanes)); do files+=("${e2e_files[i]}"); done
    # A display number of this lane's own, clear of the ones other runs took.
    display=$((300 + lane * 20))
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
    xvfb-run -n "$display" -s "-screen 0 1400x1000x24 -nolisten tcp" \
      node --test --test-concurrency=1 --test-timeout=600000 "${files[@]}" >"$logs/e2e-$lane.log" 2>&1 &
    pids+=($!)
  done
  for ((lane = 0; lane < lanes; lane++)); do
    lane_status=0
    wait "${pids[lane]}" || lane_status=$?
    echo "== end-to-end lane $((lane + 1)) of $lanes"
    cat "$logs/e2e-$lane.log"
    if ((lane_status != 0)); then
      echo "== end-to-end lane $((lane + 1)): FAILED"
      status=1
    fi
    count "$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$logs/e2e-$lane.log" | tail -n 1)" \
      "$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$logs/e2e-$lane.log" | tail -n 1)"
  done
fi

echo "$passed passed, $failed failed"
exit $status

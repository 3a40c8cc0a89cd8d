#!/usr/bin/env bash
# Benchmarks: each section prints its own figures; nothing here passes or fails on a number.
# Usage: scripts/bench.sh <test build folder> [section...]   (no section: all of them)
# Sections: host (command round trip, cold start beside a bare window, memory at idle).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
shift || true
sections=("$@")
wants() { ((${#sections[@]} == 0)) || [[ " ${sections[*]} " == *" $1 "* ]]; }

# Runs a command under its own Xvfb and session bus, with the desktop's chatter silenced.
headless() {
  NO_AT_BRIDGE=1 GTK_A11Y=none xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
    dbus-run-session -- "$@" 2> >(grep -v -e '^dbus-daemon' -e 'portal' -e 'pw.conf' \
      -e 'SpiRegistry' -e 'PipeWire' -e 'RealtimeKit' -e '^$' -e 'max threads' >&2)
}

if wants host; then
  echo "== host"
  bench=$build/bench
  home=$(mktemp -d /tmp/nirab-bench-XXXXXX)
  HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    headless "$bench/bench_bridge_roundtrip" 1000 100
  rm -rf "$home"
  headless "$bench/bench_startup" --runs "${NIRAB_BENCH_RUNS:-10}" \
    "application=$build/nirab" "bare=$bench/bench_bare_window"
fi

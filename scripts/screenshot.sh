#!/usr/bin/env bash
# Screenshots of the interface in the real window under Xvfb, in both themes and both languages.
# Usage: scripts/screenshot.sh <test build folder> <output folder outside the source tree>
# The views are listed in scripts/screenshot/views/*.mjs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
out=${2:-}
if [ -z "$build" ] || [ -z "$out" ]; then
  echo "usage: make screenshot DIR=/some/folder   (a folder outside the source tree)" >&2
  exit 2
fi
mkdir -p "$out"
out=$(realpath "$out")
repo=$(realpath .)
case "$out/" in
  "$repo"/*)
    echo "screenshot: $out is inside the source tree; give a folder outside it" >&2
    exit 2
    ;;
esac
export NIRAB_BUILD_DIR=$repo/$build
xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" node scripts/screenshot/screenshot.mjs "$out" "${@:3}"

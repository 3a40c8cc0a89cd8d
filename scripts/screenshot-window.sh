#!/usr/bin/env bash
# A screenshot of the application's window as the X server shows it: the program runs under its
# own Xvfb and session bus with a fresh HOME; the picture is taken once the page has had time to
# render and the window has settled: it shows what the page drew (not a plain fill) and two
# captures half a second apart are alike.
# Usage: scripts/screenshot-window.sh [test build folder] [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
out=${2:-window.png}
program=$PWD/$build/nirab
[ -x "$program" ] || { echo "screenshot-window: $program is missing (make build-test)" >&2; exit 1; }
case $out in /*) ;; *) out=$PWD/$out ;; esac

# The session bus and the desktop services it starts talk a lot on both standard streams; this
# script's own messages go through descriptors 3 and 4.
if [ -z "${NIRAB_SCREENSHOT_INNER:-}" ]; then
  exec 3>&2 4>&1
  exec env NIRAB_SCREENSHOT_INNER=1 NO_AT_BRIDGE=1 GTK_A11Y=none \
    xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
    dbus-run-session -- "$0" "$build" "$out" >/dev/null 2>&1
fi
exec 1>&4 2>&3 3>&- 4>&-

home=$(mktemp -d /tmp/nirab-screenshot-XXXXXX)
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_CACHE_HOME=$home/.cache "$program" >/dev/null 2>&1 &
pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -n1)
# The window maps with the toolkit's background, then shows the page's background, and only
# then what the page draws; on a loaded machine each can last for seconds, and two alike
# captures of a still-empty window are no picture of it. A drawn page has text, whose
# antialiasing alone gives it hundreds of colours; a plain fill has a handful at most.
previous=""
settled=""
for _ in $(seq 1 120); do
  sleep 0.5
  timeout 20 import -window "$window" "$out.tmp.png"
  info=$(timeout 20 magick identify -format '%k %#' "$out.tmp.png" 2>/dev/null ||
    timeout 20 identify -format '%k %#' "$out.tmp.png")
  colours=${info%% *}
  current=${info#* }
  if ((colours <= 16)); then
    previous=""
    continue
  fi
  if [ "$current" = "$previous" ]; then
    settled=1
    break
  fi
  previous=$current
done
if [ -z "$settled" ]; then
  rm -f "$out.tmp.png"
  echo "screenshot-window: the window showed no settled page within a minute" >&2
  exit 1
fi
mv "$out.tmp.png" "$out"
echo "screenshot-window: $out ($(identify -format '%wx%h' "$out"))"

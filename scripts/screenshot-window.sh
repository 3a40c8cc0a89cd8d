#!/usr/bin/env bash
# A screenshot of the application's window as the X server shows it: the program runs under its
# own Xvfb and session bus with a fresh HOME; the picture is taken once the page has had time to
# render and the window has settled (two captures half a second apart alike).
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
# The window maps with the toolkit's background; the page's first frame follows.
sleep 1.5
previous=""
for _ in $(seq 1 40); do
  sleep 0.5
  import -window "$window" "$out.tmp.png"
  current=$(magick identify -format '%#' "$out.tmp.png" 2>/dev/null || identify -format '%#' "$out.tmp.png")
  [ "$current" = "$previous" ] && break
  previous=$current
done
mv "$out.tmp.png" "$out"
echo "screenshot-window: $out ($(identify -format '%wx%h' "$out"))"

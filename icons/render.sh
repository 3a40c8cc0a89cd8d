#!/usr/bin/env bash
# Renders the PNG sizes of the application's icon from nirab.svg (with gdk-pixbuf's own SVG
# loader, the one the desktop uses). Run after changing the drawing; commit the PNGs with it.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256 512; do
  gdk-pixbuf-thumbnailer -s "$size" nirab.svg "${size}x${size}.png"
done

#!/bin/sh
# The references rsvg-convert cannot give (it reads neither a turn nor an inversion's amount,
# blurs less far, breaks a loop of clip paths or masks elsewhere than browsers do, leaves an
# feImage's element where it stands instead of at the subregion's corner, and draws an embedded
# SVG as a blurred raster), drawn by Chromium headless at each file's own size over white; the
# PNGs are committed. Run from this directory.
set -eu
for f in funciones_color funciones_desenfoque recursion_recorte recursion_mascara \
  feimage_elemento feimage_datos feimage_recursion feimage_girado; do
  w=$(sed -n 's/^<svg[^>]* width="\([0-9]*\)".*/\1/p' "$f.svg")
  h=$(sed -n 's/^<svg[^>]* height="\([0-9]*\)".*/\1/p' "$f.svg")
  chromium --headless --disable-gpu --no-sandbox --hide-scrollbars --force-device-scale-factor=1 \
    --default-background-color=FFFFFFFF --window-size="$w,$h" --screenshot="$PWD/$f.chromium.png" \
    "file://$PWD/$f.svg" 2>/dev/null
done

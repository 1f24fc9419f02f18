#!/bin/sh
# The references that rsvg-convert cannot give (it reads neither transform-origin nor the
# viewport units), drawn by Chromium headless at each file's own size over white; the PNGs are
# committed. Run from this directory.
set -eu
for f in transformaciones unidades; do
  w=$(sed -n 's/^<svg[^>]* width="\([0-9]*\)".*/\1/p' "$f.svg")
  h=$(sed -n 's/^<svg[^>]* height="\([0-9]*\)".*/\1/p' "$f.svg")
  chromium --headless --disable-gpu --no-sandbox --hide-scrollbars --force-device-scale-factor=1 \
    --window-size="$w,$h" --screenshot="$PWD/$f.chromium.png" "file://$PWD/$f.svg" 2>/dev/null
done

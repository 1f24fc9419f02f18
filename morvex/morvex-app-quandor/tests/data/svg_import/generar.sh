#!/bin/sh
# Chromium's rendering of the drawings whose features rsvg-convert draws otherwise (a clip path's
# own clip path, the overflow of a symbol, WebP images), committed beside them; the tests call
# rsvg-convert themselves for the rest. Run from this directory.
set -eu
for f in recortes:160,120 ventanas:160,120 imagenes:200,150; do
  n=${f%%:*}
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=${f#*:} \
    --default-background-color=00000000 --screenshot="$PWD/$n.chromium.png" "file://$PWD/$n.svg"
done

#!/bin/sh
# Chromium's rendering of the drawings whose features rsvg-convert draws otherwise (a clip path's
# own clip path, the overflow of a symbol), committed beside them: the tests call rsvg-convert
# themselves for the rest. Run from this directory.
set -eu
for f in recortes ventanas; do
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=160,120 \
    --default-background-color=00000000 --screenshot="$PWD/$f.chromium.png" "file://$PWD/$f.svg"
done

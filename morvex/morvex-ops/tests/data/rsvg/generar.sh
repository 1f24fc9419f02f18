#!/bin/sh
# Reference renderings by an independent renderer (librsvg), one PNG per SVG beside it.
# Run from this directory after changing a fixture: sh generar.sh
set -eu
for f in *.svg; do
  rsvg-convert --format=png --output="${f%.svg}.png" "$f"
done

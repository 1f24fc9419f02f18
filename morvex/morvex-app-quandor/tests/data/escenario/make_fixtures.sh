#!/bin/sh
# The scenario's input files, written by ImageMagick; the outputs are committed. Run from here.
set -eu
convert -size 32x48 xc:'#c83c28' -size 32x48 xc:'#285ac8' +append PNG24:foto.png

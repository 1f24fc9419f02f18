#!/bin/sh
# Small raster files written by ImageMagick, so the loader is tested on another program's output.
# Run from this directory; the outputs are committed.
set -eu
IM=/usr/bin/convert
$IM -size 7x5 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel PNG32:rgba.png
$IM -size 6x4 gradient:white-black -depth 16 PNG48:rgb16.png
$IM -size 5x3 gradient: -colorspace Gray -define png:color-type=0 -depth 8 gris.png
$IM -size 4x4 xc:red xc:blue +append +repage -type Palette PNG8:paleta.png
$IM -size 8x6 plasma:fractal -seed 7 -quality 90 foto.jpg
$IM -size 9x7 gradient:green-yellow -define webp:lossless=true imagen.webp
$IM -size 3x2 xc:orange BMP3:imagen.bmp
$IM -size 5x5 xc:purple imagen.gif
cp rgba.png sin_extension
cp rgba.png falso.jpg
printf 'no es una imagen' > basura.png
head -c 60 foto.jpg > cortado.jpg

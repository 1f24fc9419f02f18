#!/usr/bin/env bash
# Regenerates the PSD fixtures of the reader's tests with three independent writers
# (ImageMagick, GIMP in batch mode, psd-tools) and the manifest in which psd-tools records what
# it reads from each file. The outputs are committed; CI does not run this script.
# Needs: imagemagick, gimp, python3-psd-tools (Debian), run from anywhere.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ---- ImageMagick: the first image is the merged one, the others are layers.
layers=(
  \( -size 4x3 xc:red -set label "rojo" -set page +1+2 \)
  \( -size 5x5 xc:'rgba(0,255,0,0.5)' -set label "verde ñ" -set page +3+1 -set compose Multiply \)
  \( -size 6x2 gradient:white-black -set label "degradado" -set page +0+4 -set compose Screen \)
)
convert -size 8x6 gradient:red-blue "${layers[@]}" -depth 8 -compress RLE "$here/im_layers.psd"
convert -size 8x6 gradient:red-blue "${layers[@]}" -depth 16 -compress RLE "$here/im_layers16.psd"
convert -size 8x6 gradient:red-blue "${layers[@]}" -depth 8 -compress Zip "$here/im_zip.psd"
convert -size 8x6 gradient:white-black \
  \( -size 3x4 gradient:black-white -set label "gris" -set page +2+1 \) \
  -colorspace Gray -depth 8 -compress RLE "$here/im_gray.psd"

# ---- GIMP: groups, a mask, hidden layers, opacity, modes and Unicode names. Its exporter
# writes PackBits whatever compression it is asked for.
cat > gimp.scm <<'SCM'
(define (layer img name w h x y rgb opacity mode parent)
  (let ((l (car (gimp-layer-new img w h RGBA-IMAGE name opacity mode))))
    (gimp-image-insert-layer img l parent 0)
    (gimp-layer-set-offsets l x y)
    (gimp-context-set-foreground rgb)
    (gimp-drawable-fill l FILL-FOREGROUND)
    l))
(let* ((img (car (gimp-image-new 12 10 RGB)))
       (fondo (layer img "fondo" 12 10 0 0 '(40 80 120) 100 LAYER-MODE-NORMAL 0))
       (grupo (car (gimp-layer-group-new img))))
  (gimp-context-set-background '(250 200 10))
  (gimp-drawable-edit-gradient-fill fondo GRADIENT-LINEAR 0 FALSE 1 0 TRUE 0 0 12 10)
  (gimp-image-insert-layer img grupo 0 0)
  (gimp-item-set-name grupo "grupo")
  (gimp-layer-set-opacity grupo 50)
  (let ((dentro (layer img "dentro" 4 4 2 2 '(255 0 0) 100 LAYER-MODE-NORMAL grupo)))
    (gimp-drawable-edit-clear dentro)
    (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 3 3 2 2)
    (gimp-drawable-edit-fill dentro FILL-FOREGROUND)
    (gimp-selection-none img))
  (let ((interior (car (gimp-layer-group-new img))))
    (gimp-image-insert-layer img interior grupo 0)
    (gimp-item-set-name interior "interior")
    (gimp-layer-set-mode interior LAYER-MODE-MULTIPLY)
    (layer img "hondo" 3 3 6 1 '(0 255 0) 75 LAYER-MODE-NORMAL interior))
  (let* ((m (layer img "máscara" 6 5 5 3 '(0 0 255) 100 LAYER-MODE-NORMAL 0))
         (mask (car (gimp-layer-create-mask m ADD-MASK-WHITE))))
    (gimp-layer-add-mask m mask)
    (gimp-context-set-foreground '(0 0 0))
    (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 6 4 2 3)
    (gimp-drawable-edit-fill mask FILL-FOREGROUND)
    (gimp-selection-none img))
  (gimp-item-set-visible (layer img "oculta" 3 3 0 0 '(0 255 0) 100 LAYER-MODE-MULTIPLY 0) FALSE)
  (layer img "ñandú 漢字" 2 2 9 7 '(255 255 0) 40 LAYER-MODE-SCREEN 0)
  (file-psd-save RUN-NONINTERACTIVE img fondo "gimp.psd" "gimp.psd" 1 0))
(gimp-quit 0)
SCM
HOME="$work" gimp -i -n -d -f --batch-interpreter=plug-in-script-fu-eval -b - < gimp.scm > gimp.log 2>&1 \
  || { cat gimp.log; exit 1; }
cp gimp.psd "$here/"

# ---- psd-tools: the files it writes, then the manifest of what it reads from all of them.
/usr/bin/python3 "$here/fixtures.py" "$here"
ls -l "$here"/*.psd

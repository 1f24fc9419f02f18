#!/usr/bin/env bash
# Regenerates the layered PSD fixtures of the import tests with two independent writers (GIMP in
# batch mode, psd-tools). The outputs are committed; CI does not run this script. The reader's
# own fixtures (platform/psd/tests/data) serve the tests as well.
# Needs: gimp, python3-psd-tools (Debian).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ---- GIMP: pass-through groups nested and hidden, a Multiply group, an empty one, twins.
cat > grupos.scm <<'SCM'
(define (layer img name w h x y rgb opacity mode parent)
  (let ((l (car (gimp-layer-new img w h RGBA-IMAGE name opacity mode))))
    (gimp-image-insert-layer img l parent 0)
    (gimp-layer-set-offsets l x y)
    (gimp-context-set-foreground rgb)
    (gimp-drawable-fill l FILL-FOREGROUND)
    l))
(define (group img name opacity mode parent)
  (let ((g (car (gimp-layer-group-new img))))
    (gimp-image-insert-layer img g parent 0)
    (gimp-item-set-name g name)
    (gimp-layer-set-opacity g opacity)
    (gimp-layer-set-mode g mode)
    g))
(let* ((img (car (gimp-image-new 10 8 RGB)))
       (base (layer img "base" 10 8 0 0 '(30 60 90) 100 LAYER-MODE-NORMAL 0))
       (fondo (group img "fondo" 50 LAYER-MODE-PASS-THROUGH 0)))
  (layer img "sombra" 4 4 1 1 '(255 0 0) 50 LAYER-MODE-NORMAL fondo)
  (let ((dentro (group img "dentro" 100 LAYER-MODE-PASS-THROUGH fondo)))
    (layer img "hoja" 2 2 5 1 '(0 255 0) 100 LAYER-MODE-NORMAL dentro))
  (gimp-item-set-visible (layer img "oculta" 2 2 0 5 '(0 0 255) 100 LAYER-MODE-NORMAL fondo) FALSE)
  (let ((mult (group img "mult" 100 LAYER-MODE-MULTIPLY 0)))
    (layer img "m1" 3 3 2 3 '(255 255 0) 100 LAYER-MODE-NORMAL mult)
    (layer img "m2" 3 3 4 4 '(0 255 255) 60 LAYER-MODE-SCREEN mult))
  (layer img "gemela1" 2 2 7 6 '(255 255 255) 100 LAYER-MODE-NORMAL 0)
  (layer img "gemela2" 2 2 7 6 '(255 255 255) 100 LAYER-MODE-NORMAL 0)
  (group img "vacio" 100 LAYER-MODE-MULTIPLY 0)
  (let ((esc (group img "escondido" 100 LAYER-MODE-PASS-THROUGH 0)))
    (layer img "visible dentro" 1 1 9 0 '(255 0 255) 100 LAYER-MODE-NORMAL esc)
    (gimp-item-set-visible esc FALSE))
  (file-psd-save RUN-NONINTERACTIVE img base "gimp_grupos.psd" "gimp_grupos.psd" 1 0))
(gimp-quit 0)
SCM
HOME="$work" gimp -i -n -d -f --batch-interpreter=plug-in-script-fu-eval -b - < grupos.scm > gimp.log 2>&1 \
  || { cat gimp.log; exit 1; }
cp gimp_grupos.psd "$here/"

# ---- psd-tools: what GIMP cannot write (an unnamed layer, a group keyed "norm", Dissolve).
/usr/bin/python3 "$here/pt_grupos.py" "$here/pt_grupos.psd"
# ---- psd-tools: burn, dodge, divide and vivid light over black and white, with its composite.
/usr/bin/python3 "$here/pt_bordes_fusion.py" "$here/pt_bordes_fusion.psd" "$here/pt_bordes_fusion.png"
ls -l "$here"/*.psd

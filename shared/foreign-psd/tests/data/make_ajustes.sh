#!/usr/bin/env bash
# Regenerates the adjustment-layer fixtures (ajustes.py) and GIMP's picture of each
# (ajuste_*.gimp.png): GIMP has no adjustment layers, so it redoes each one with its own colour
# tool on a copy of the visible picture, through the same mask (or, clipped, the base's
# coverage) and opacity, in its legacy Normal mode (composed in sRGB, as the file's writer
# does), and flattens. Brightness in the old arithmetic is a shift, which GIMP draws as a
# two-point curve. The outputs are committed; CI does not run this script.
# Needs: gimp, python3-pil.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/ajustes.py" "$work"
cp "$work"/ajuste_*.psd "$work"/ajustes_fuera.psd "$here/"
cd "$work/gimp"
cat > ajustes.scm <<'SCM'
(define (cargar img ruta)
  (let ((l (car (gimp-file-load-layer RUN-NONINTERACTIVE img ruta))))
    (gimp-image-insert-layer img l 0 0)
    (gimp-layer-set-mode l LAYER-MODE-NORMAL-LEGACY)
    l))
(define (caso nombre opacidad enmascarado recortado op)
  (let* ((img (car (gimp-image-new 40 20 RGB)))
         (fondo (cargar img "fondo.png"))
         (mancha (cargar img "mancha.png"))
         (copia (car (gimp-layer-new-from-visible img img "ajuste"))))
    (gimp-image-insert-layer img copia 0 0)
    (gimp-layer-set-mode copia LAYER-MODE-NORMAL-LEGACY)
    (op copia)
    (gimp-layer-set-opacity copia opacidad)
    (if enmascarado
        ; The mask travels as a layer's transparency: a grey pasted into a mask would be
        ; read as sRGB and linearised.
        (let ((m (cargar img "mascara.png")))
          (gimp-image-select-item img CHANNEL-OP-REPLACE m)
          (gimp-layer-add-mask copia (car (gimp-layer-create-mask copia ADD-MASK-SELECTION)))
          (gimp-selection-none img)
          (gimp-image-remove-layer img m)))
    (if recortado
        (begin
          (gimp-image-select-item img CHANNEL-OP-REPLACE mancha)
          (gimp-layer-add-mask copia (car (gimp-layer-create-mask copia ADD-MASK-SELECTION)))
          (gimp-selection-none img)))
    (let ((plano (car (gimp-image-flatten img))))
      (file-png-save-defaults RUN-NONINTERACTIVE img plano nombre nombre))))
(caso "ajuste_invertir.gimp.png" 80 #t #f (lambda (l) (gimp-drawable-invert l FALSE)))
(caso "ajuste_niveles.gimp.png" 100 #f #f
      (lambda (l) (gimp-drawable-levels l HISTOGRAM-VALUE (/ 40 255) (/ 210 255) TRUE 1.6 0 1 TRUE)))
(caso "ajuste_curvas.gimp.png" (* 100 (/ 230 255)) #t #f
      (lambda (l) (gimp-drawable-curves-spline l HISTOGRAM-VALUE 4
                    (vector (/ 30 255) (/ 10 255) (/ 230 255) (/ 250 255)))))
(caso "ajuste_tono.gimp.png" 100 #f #f
      (lambda (l) (gimp-drawable-hue-saturation l HUE-RANGE-ALL 60 0 0 0)))
(caso "ajuste_saturacion.gimp.png" 100 #t #f
      (lambda (l) (gimp-drawable-hue-saturation l HUE-RANGE-ALL 0 0 -60 0)))
(caso "ajuste_brillo.gimp.png" 100 #f #f
      (lambda (l) (gimp-drawable-curves-spline l HISTOGRAM-VALUE 4
                    (vector 0 (/ 40 255) (/ 215 255) 1))))
(caso "ajuste_recorte.gimp.png" 100 #f #t (lambda (l) (gimp-drawable-invert l FALSE)))
(gimp-quit 0)
SCM
HOME="$work" gimp -i -n -d -f --batch-interpreter=plug-in-script-fu-eval -b - < ajustes.scm > gimp.log 2>&1 \
  || { cat gimp.log; exit 1; }
cp ajuste_*.gimp.png "$here/"

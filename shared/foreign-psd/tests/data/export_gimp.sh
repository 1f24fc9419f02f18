#!/usr/bin/env bash
# Outside CI: GIMP reads the PSD our export writes for the masks-and-clipping test
# (export_mascaras_test.cpp) and flattens it; prints how far GIMP's picture lies from our own
# PNG export of the same document (mean, maximum, share of pixels over 8 levels); and the same
# for the file written with the layers whole and unclipped, as the export did before it carried
# masks and clipping.
# Needs: a build in ../../../../build, gimp, python3-pil, python3-numpy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../../../../build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
MORVEX_EXPORT_GIMP_DIR="$work" "$build/shared/foreign-psd/foreign_psd_tests" \
  --gtest_filter='ExportPsdMascaras.PsdTools*' > "$work/test.log" || { cat "$work/test.log"; exit 1; }
cd "$work"
cat > aplanar.scm <<'SCM'
(define (aplanar psd png)
  (let* ((img (car (file-psd-load RUN-NONINTERACTIVE psd psd)))
         (plano (car (gimp-image-flatten img))))
    (file-png-save-defaults RUN-NONINTERACTIVE img plano png png)))
(aplanar "export_mascaras.psd" "ahora.gimp.png")
(aplanar "export_mascaras_antes.psd" "antes.gimp.png")
(gimp-quit 0)
SCM
HOME="$work" gimp -i -n -d -f --batch-interpreter=plug-in-script-fu-eval -b - < aplanar.scm > gimp.log 2>&1 \
  || { cat gimp.log; exit 1; }
/usr/bin/python3 - <<'PY'
import numpy as np
from PIL import Image
b = np.asarray(Image.open('export_mascaras.editor.png').convert('RGB')).astype(int)
for v in ('antes', 'ahora'):
    a = np.asarray(Image.open(f'{v}.gimp.png').convert('RGB')).astype(int)
    d = np.abs(a - b)
    print(f'GIMP, {v}: mean {d.mean():.3f}, max {d.max()}, {100 * (d.max(axis=2) > 8).mean():.1f} % over 8')
PY

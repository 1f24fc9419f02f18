#!/usr/bin/env bash
# Regenerates the colour-mode and depth fixtures of the reader's tests and the pictures they are
# checked against, all from other programs: ImageMagick writes CMYK (with and without an
# embedded profile, 8 and 16 bits), indexed and Adobe RGB files and draws their sRGB pictures
# through Little CMS; psd-tools' record classes write Lab, bitmap, 32-bit, duotone and
# multichannel files (modos.py); GIMP draws the bitmap, duotone and multichannel ones.
# The profiles are made here with Little CMS (perfiles.c). Outputs are committed; CI does not
# run this script.
# Needs: imagemagick, gimp, gcc, liblcms2-dev, python3-psd-tools, python3-pil (Debian).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
IM=/usr/bin/convert-im6.q16

gcc -O1 -Wall -o perfiles "$here/perfiles.c" -llcms2 -lm
./perfiles .

# The picture every file holds, and its mirror for the layer.
$IM -size 64x48 gradient:red-blue \( -size 48x64 gradient:yellow-black -rotate 90 \) -compose multiply -composite \
  \( -size 64x48 radial-gradient:white-green \) -compose screen -composite -depth 8 -type TrueColor base.png
$IM base.png -flop base2.png

# ---- ImageMagick: the first image is the merged one, the second a layer.
$IM base.png \( base2.png -set label capa \) -colorspace CMYK -type ColorSeparation -depth 8 -compress RLE im_cmyk.psd
$IM base.png \( base2.png -set label capa \) -colorspace CMYK -type ColorSeparation -depth 16 -compress RLE im_cmyk16.psd
# -profile on a picture without one embeds it without converting.
$IM base.png \( base2.png -set label capa \) -colorspace CMYK -type ColorSeparation -profile cmyk.icc -depth 8 \
  -compress RLE im_cmyk_icc.psd
$IM base.png \( base2.png -set label capa \) -type TrueColor -profile adobe.icc -depth 8 -compress RLE im_adobe.psd
$IM base.png -colors 12 -compress RLE im_indexed.psd

# ImageMagick's pictures: its own ink formula without a profile, Little CMS (relative
# colorimetric) through the embedded profile.
$IM im_cmyk.psd[0] -colorspace sRGB -depth 8 ref_im_cmyk.png
$IM im_cmyk.psd[1] -colorspace sRGB -depth 8 ref_im_cmyk_capa.png
$IM im_cmyk16.psd[0] -colorspace sRGB -depth 8 ref_im_cmyk16.png
$IM im_cmyk_icc.psd[0] -intent relative -profile srgb.icc -depth 8 ref_im_cmyk_icc.png
$IM im_cmyk_icc.psd[1] -intent relative -profile srgb.icc -depth 8 ref_im_cmyk_icc_capa.png
$IM im_adobe.psd[0] -intent relative -profile srgb.icc -depth 8 ref_im_adobe.png
$IM im_adobe.psd[1] -intent relative -profile srgb.icc -depth 8 ref_im_adobe_capa.png
# ImageMagick does not read its own indexed file back; psd-tools does, through the palette.
/usr/bin/python3 -c "
from psd_tools import PSDImage
PSDImage.open('im_indexed.psd').topil().convert('RGB').save('ref_im_indexed.png')"

# ---- psd-tools: Lab (drawn back through Little CMS by PIL), bitmap, 32-bit (its reference is
# the sRGB picture its linear light was made from: GIMP 2.10 misreads these files), duotone and
# multichannel.
/usr/bin/python3 "$here/modos.py" base.png .

# ---- GIMP: every layer of the files it reads, as 8-bit sRGB.
cat > gimp.scm <<'SCM'
(define (exportar entrada salida)
  (let* ((img (car (gimp-file-load RUN-NONINTERACTIVE entrada entrada)))
         (capas (vector->list (cadr (gimp-image-get-layers img)))))
    (if (not (= (car (gimp-image-base-type img)) RGB)) (gimp-image-convert-rgb img))
    (if (not (= (car (gimp-image-get-precision img)) PRECISION-U8-GAMMA))
        (gimp-image-convert-precision img PRECISION-U8-GAMMA))
    (let loop ((cs capas) (i 0))
      (if (pair? cs)
          (let ((f (string-append salida (if (= i 0) "" (string-append "_" (number->string i))) ".png")))
            (file-png-save RUN-NONINTERACTIVE img (car cs) f f 0 9 0 0 0 0 0)
            (loop (cdr cs) (+ i 1)))))))
(for-each (lambda (n) (exportar (string-append n ".psd") (string-append "gimp_" n)))
          '("pt_bitmap" "pt_duotone" "pt_multicanal"))
(gimp-quit 0)
SCM
HOME="$work" gimp -i -n -d -f --batch-interpreter=plug-in-script-fu-eval -b - < gimp.scm > gimp.log 2>&1 \
  || { cat gimp.log; exit 1; }

cp im_cmyk.psd im_cmyk16.psd im_cmyk_icc.psd im_adobe.psd im_indexed.psd \
   pt_lab.psd pt_bitmap.psd pt_float.psd pt_float_plano.psd pt_duotone.psd pt_multicanal.psd \
   pt_float_origen.png pt_float_capa.png ref_*.png gimp_*.png "$here/"
ls -l "$here"/im_cmyk*.psd "$here"/pt_float*.psd "$here"/ref_*.png "$here"/gimp_*.png

"""Writes pt_bordes_fusion.psd with psd-tools' record classes, and psd-tools' composite of it
as pt_bordes_fusion.png (RGB).

Usage: pt_bordes_fusion.py OUT.psd OUT.png

64x64 RGB, RLE channels, bottom to top:
  fondo     opaque; columns 0-7 black, 56-63 white, a colour ramp between
  quemado   Color Burn, rows 0-15
  aclarado  Color Dodge, rows 16-31
  division  Divide, rows 32-47
  viva      Vivid Light, rows 48-63
Each blend layer's rows 0-7 of its band run through the tops 0, 1, 64, 127, 128, 191, 254, 255
(red and green that value, blue its complement) at alpha 255; rows 8-15 repeat them at
alpha 160.

Vivid Light in the composite is drawn as Photoshop draws it (see pt_capas_rle.py).
"""
import sys

from psd_tools.constants import BlendMode

from pt_capas_rle import Capas

W, H, BAND = 64, 64, 16
TOPS = [0, 1, 64, 127, 128, 191, 254, 255]
capas = Capas(W, H)


def ramp(x):
    return 0 if x < 8 else 255 if x >= 56 else round((x - 8) * 255 / 47)


r = [ramp(x) for x in range(W)]
g = [0 if x < 8 else 255 if x >= 56 else 255 - r[x] for x in range(W)]
b = [0 if x < 8 else 255 if x >= 56 else (3 * r[x]) % 256 for x in range(W)]
capas.add('fondo', 0, [[255] * W * H, r * H, g * H, b * H])

for band, (name, key) in enumerate([('quemado', BlendMode.COLOR_BURN),
                                    ('aclarado', BlendMode.COLOR_DODGE),
                                    ('division', BlendMode.DIVIDE),
                                    ('viva', BlendMode.VIVID_LIGHT)]):
    a, s, c = [], [], []
    for row in range(BAND):
        v = TOPS[row % len(TOPS)]
        a += [255 if row < len(TOPS) else 160] * W
        s += [v] * W
        c += [255 - v] * W
    capas.add(name, band * BAND, [a, s, s, c], key)

capas.write(sys.argv[1], sys.argv[2])

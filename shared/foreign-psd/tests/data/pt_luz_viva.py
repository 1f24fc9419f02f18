"""Writes pt_luz_viva.psd with psd-tools' record classes, and psd-tools' composite of it as
pt_luz_viva.png (RGB), vivid light drawn as pt_capas_rle.py draws it (psd-tools' own burn
and dodge, the top's edge tested first, as Photoshop does).

Usage: pt_luz_viva.py OUT.psd OUT.png

64x64 RGB, RLE channels, two opaque layers: 'fondo' (Normal) and 'viva' (Vivid Light) above it.
Rows 0-7: pure blue under pure red. Rows 8-63: a grey ramp 0..255 across the columns under a
grey ramp 0..255 down the rows, so every pairing of top and backdrop, edges included, shows.
"""
import sys

from psd_tools.constants import BlendMode

from pt_capas_rle import Capas

W, H = 64, 64
capas = Capas(W, H)
def ramp(i, n): return round(i * 255 / (n - 1))
bot = [[], [], []]; top = [[], [], []]
for y in range(H):
    for x in range(W):
        if y < 8:
            b = (0, 0, 255); t = (255, 0, 0)
        else:
            d = ramp(x, W); s = ramp(y - 8, H - 8)
            b = (d, d, d); t = (s, s, s)
        for k in range(3): bot[k].append(b[k]); top[k].append(t[k])
capas.add('fondo', 0, [[255] * W * H] + bot)
capas.add('viva', 0, [[255] * W * H] + top, BlendMode.VIVID_LIGHT)
capas.write(sys.argv[1], sys.argv[2])

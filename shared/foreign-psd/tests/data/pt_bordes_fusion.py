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

psd-tools draws Vivid Light as Hard Mix (GIMP 2.10 and Krita 5.1 test the backdrop's edge
first, which Photoshop does not); for this composite it is drawn instead as psd-tools' own
Color Burn of 2s below one half and Color Dodge of 2s - 1 from it, a top of 0 giving 0 and a
top of 1 giving 1 whatever the backdrop.
"""
import sys

import numpy as np
from psd_tools import PSDImage
from psd_tools.composite import blend
from psd_tools.constants import BlendMode, Clipping, ColorMode, Compression, Tag
from psd_tools.psd import PSD
from psd_tools.psd.header import FileHeader
from psd_tools.psd.image_data import ImageData
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData,
                                          ChannelInfo, LayerAndMaskInformation, LayerFlags,
                                          LayerInfo, LayerRecord, LayerRecords)
from psd_tools.psd.tagged_blocks import TaggedBlocks

W, H, BAND = 64, 64, 16
TOPS = [0, 1, 64, 127, 128, 191, 254, 255]
records, data = [], []


def add(name, top, planes, key=BlendMode.NORMAL):
    """planes: alpha, red, green, blue, each rows x W bytes from row `top`."""
    rows = len(planes[0]) // W
    chans, infos = ChannelDataList(), []
    for cid, plane in zip((-1, 0, 1, 2), planes):
        cd = ChannelData(compression=Compression.RLE)
        cd.set_data(bytes(plane), W, rows, 8)
        chans.append(cd)
        infos.append(ChannelInfo(id=cid, length=cd._length))
    blocks = TaggedBlocks()
    blocks.set_data(Tag.UNICODE_LAYER_NAME, name)
    records.append(LayerRecord(top=top, left=0, bottom=top + rows, right=W, channel_info=infos,
                               blend_mode=key, opacity=255, clipping=Clipping.BASE,
                               flags=LayerFlags(visible=True), name=name, tagged_blocks=blocks))
    data.append(chans)


def ramp(x):
    return 0 if x < 8 else 255 if x >= 56 else round((x - 8) * 255 / 47)


r = [ramp(x) for x in range(W)]
g = [0 if x < 8 else 255 if x >= 56 else 255 - r[x] for x in range(W)]
b = [0 if x < 8 else 255 if x >= 56 else (3 * r[x]) % 256 for x in range(W)]
add('fondo', 0, [[255] * W * H, r * H, g * H, b * H])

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
    add(name, band * BAND, [a, s, s, c], key)

header = FileHeader(channels=3, height=H, width=W, depth=8, color_mode=ColorMode.RGB)
info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                 channel_image_data=ChannelImageData(data))
image = ImageData(compression=Compression.RLE)
image.set_data([bytes(W * H)] * 3, header)
psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
          image_data=image)
with open(sys.argv[1], 'wb') as f:
    psd.write(f)


def vivid_light(Cb, Cs):
    # The top's edge first, as Photoshop draws it: a black top gives black, a white top white.
    B = blend.color_burn(Cb, np.minimum(2 * Cs, 1.0))
    dodge = blend.color_dodge(Cb, np.maximum(2 * Cs - 1, 0.0))
    upper = Cs >= 0.5
    B[upper] = dodge[upper]
    B[Cs == 0] = 0
    B[Cs == 1] = 1
    return B


blend.BLEND_FUNC[BlendMode.VIVID_LIGHT] = vivid_light
PSDImage.open(sys.argv[1]).composite(force=True).convert('RGB').save(sys.argv[2])

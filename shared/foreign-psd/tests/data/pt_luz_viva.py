"""Writes pt_luz_viva.psd with psd-tools' record classes, and psd-tools' composite of it as
pt_luz_viva.png (RGB), vivid light drawn as pt_bordes_fusion.py draws it (psd-tools' own burn
and dodge, the top's edge tested first, as Photoshop does).

Usage: pt_luz_viva.py OUT.psd OUT.png

64x64 RGB, RLE channels, two opaque layers: 'fondo' (Normal) and 'viva' (Vivid Light) above it.
Rows 0-7: pure blue under pure red. Rows 8-63: a grey ramp 0..255 across the columns under a
grey ramp 0..255 down the rows, so every pairing of top and backdrop, edges included, shows.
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

W, H = 64, 64
records, data = [], []
def add(name, planes, key=BlendMode.NORMAL):
    chans, infos = ChannelDataList(), []
    for cid, plane in zip((-1, 0, 1, 2), planes):
        cd = ChannelData(compression=Compression.RLE)
        cd.set_data(bytes(plane), W, H, 8)
        chans.append(cd)
        infos.append(ChannelInfo(id=cid, length=cd._length))
    blocks = TaggedBlocks()
    blocks.set_data(Tag.UNICODE_LAYER_NAME, name)
    records.append(LayerRecord(top=0, left=0, bottom=H, right=W, channel_info=infos,
                               blend_mode=key, opacity=255, clipping=Clipping.BASE,
                               flags=LayerFlags(visible=True), name=name, tagged_blocks=blocks))
    data.append(chans)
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
add('fondo', [[255] * W * H] + bot)
add('viva', [[255] * W * H] + top, BlendMode.VIVID_LIGHT)
header = FileHeader(channels=3, height=H, width=W, depth=8, color_mode=ColorMode.RGB)
info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                 channel_image_data=ChannelImageData(data))
image = ImageData(compression=Compression.RLE)
image.set_data([bytes(W * H)] * 3, header)
psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info), image_data=image)
with open(sys.argv[1], 'wb') as f: psd.write(f)


def vivid_light(Cb, Cs):
    B = blend.color_burn(Cb, np.minimum(2 * Cs, 1.0))
    dodge = blend.color_dodge(Cb, np.maximum(2 * Cs - 1, 0.0))
    upper = Cs >= 0.5
    B[upper] = dodge[upper]
    B[Cs == 0] = 0
    B[Cs == 1] = 1
    return B


blend.BLEND_FUNC[BlendMode.VIVID_LIGHT] = vivid_light
PSDImage.open(sys.argv[1]).composite(force=True).convert('RGB').save(sys.argv[2])

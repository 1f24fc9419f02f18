"""Writes pt_recorte.psd with psd-tools' record classes: clipping, which neither GIMP nor
Krita writes into a PSD.

12x8 RGB, raw channels, bottom to top:
  fondo     opaque grey, the whole canvas
  base      opaque, a 5x4 rectangle
  encima    clipped to base, red over a wider rectangle: shows inside base only
  multi     clipped to base, Multiply
  suelta    unclipped, green
  oculta    a hidden base: the layer clipped to it does not show
  grupo     normal group of two Normal layers; "tinte" above it is clipped to the group
  tinte     clipped, blue over the whole group
  paso      pass-through group whose first layer is clipped to nothing
"""
import sys

from psd_tools.constants import BlendMode, Clipping, ColorMode, Compression, SectionDivider, Tag
from psd_tools.psd import PSD
from psd_tools.psd.header import FileHeader
from psd_tools.psd.image_data import ImageData
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData,
                                          ChannelInfo, LayerAndMaskInformation, LayerFlags,
                                          LayerInfo, LayerRecord, LayerRecords)
from psd_tools.psd.tagged_blocks import TaggedBlocks

W, H = 12, 8
records, data = [], []


def add(name, rect=(0, 0, 0, 0), rgba=None, key=BlendMode.NORMAL, opacity=255, clipped=False,
        section=None, visible=True):
    top, left, bottom, right = rect
    n = (bottom - top) * (right - left)
    planes = [(-1, bytes([rgba[3]]) * n)] + [(i, bytes([rgba[i]]) * n) for i in range(3)] \
        if rgba else [(-1, b''), (0, b''), (1, b''), (2, b'')]
    chans, infos = ChannelDataList(), []
    for cid, plane in planes:
        cd = ChannelData(compression=Compression.RAW)
        cd.set_data(plane, right - left, bottom - top, 8)
        chans.append(cd)
        infos.append(ChannelInfo(id=cid, length=cd._length))
    blocks = TaggedBlocks()
    blocks.set_data(Tag.UNICODE_LAYER_NAME, name)
    if section is not None:
        blocks.set_data(Tag.SECTION_DIVIDER_SETTING, *section)
    records.append(LayerRecord(top=top, left=left, bottom=bottom, right=right, channel_info=infos,
                               blend_mode=key, opacity=opacity,
                               clipping=Clipping.NON_BASE if clipped else Clipping.BASE,
                               flags=LayerFlags(visible=visible), name=name, tagged_blocks=blocks))
    data.append(chans)


def end():
    add('</Layer group>', section=(SectionDivider.BOUNDING_SECTION_DIVIDER,))


def group(name, key, opacity=255):
    add(name, key=BlendMode.NORMAL if key == BlendMode.PASS_THROUGH else key, opacity=opacity,
        section=(SectionDivider.OPEN_FOLDER, b'8BIM', key))


add('fondo', (0, 0, H, W), (128, 128, 128, 255))
add('base', (1, 1, 5, 6), (240, 200, 40, 255))
add('encima', (0, 0, 4, 8), (220, 20, 20, 255), clipped=True)
add('multi', (2, 0, 7, 4), (60, 120, 250, 255), key=BlendMode.MULTIPLY, clipped=True)
add('suelta', (5, 0, 8, 3), (20, 200, 20, 255))
add('oculta', (6, 0, 8, 2), (255, 255, 0, 255), visible=False)
add('sobre oculta', (4, 0, 8, 3), (255, 0, 0, 255), clipped=True)
end()
add('g1', (1, 7, 4, 10), (250, 250, 250, 255))
add('g2', (3, 8, 7, 11), (250, 120, 0, 255))
group('grupo', BlendMode.NORMAL)
add('tinte', (0, 6, 8, 12), (0, 0, 255, 255), opacity=160, clipped=True)
end()
add('sin base', (6, 4, 8, 12), (255, 0, 255, 255), clipped=True)
add('arriba', (7, 5, 8, 8), (0, 255, 255, 255))
group('paso', BlendMode.PASS_THROUGH)

header = FileHeader(channels=3, height=H, width=W, depth=8, color_mode=ColorMode.RGB)
info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                 channel_image_data=ChannelImageData(data))
image = ImageData(compression=Compression.RAW)
image.set_data([bytes(W * H)] * 3, header)
psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
          image_data=image)
with open(sys.argv[1], 'wb') as f:
    psd.write(f)

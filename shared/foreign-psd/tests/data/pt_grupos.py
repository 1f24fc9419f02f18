"""Writes pt_grupos.psd with psd-tools' record classes (it has no layer-building API).

6x4 RGB, raw channels, bottom to top:
  fondo   pass-through, opacity 128: an unnamed red layer, "sombra" blue at opacity 128
  afuera  pass-through, holding "adentro" (a group keyed norm) holding "capa"
  disuelto  Dissolve, holding "punto"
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

W, H = 6, 4
records, data = [], []


def add(name, rect=(0, 0, 0, 0), rgba=None, key=BlendMode.NORMAL, opacity=255, section=None):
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
                               blend_mode=key, opacity=opacity, clipping=Clipping.BASE,
                               flags=LayerFlags(visible=True), name=name, tagged_blocks=blocks))
    data.append(chans)


def end():
    add('</Layer group>', section=(SectionDivider.BOUNDING_SECTION_DIVIDER,))


def group(name, key, opacity=255):
    add(name, key=BlendMode.NORMAL if key == BlendMode.PASS_THROUGH else key, opacity=opacity,
        section=(SectionDivider.OPEN_FOLDER, b'8BIM', key))


end()
add('', (0, 0, 2, 2), (255, 0, 0, 255))
add('sombra', (0, 2, 2, 4), (0, 0, 255, 255), opacity=128)
group('fondo', BlendMode.PASS_THROUGH, 128)
end()
end()
add('capa', (2, 0, 4, 3), (0, 255, 0, 255))
group('adentro', BlendMode.NORMAL)
group('afuera', BlendMode.PASS_THROUGH)
end()
add('punto', (2, 4, 4, 6), (255, 255, 0, 255))
group('disuelto', BlendMode.DISSOLVE)

header = FileHeader(channels=3, height=H, width=W, depth=8, color_mode=ColorMode.RGB)
info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                 channel_image_data=ChannelImageData(data))
image = ImageData(compression=Compression.RAW)
image.set_data([bytes(W * H)] * 3, header)
psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
          image_data=image)
with open(sys.argv[1], 'wb') as f:
    psd.write(f)

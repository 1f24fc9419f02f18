"""Writes, with psd-tools' record classes, files whose picture needs more than the layers'
pixels: fill opacity, a pass-through group that layers are clipped to, vector masks and fill
layers, layer effects. Each is followed by psd-tools' composite of it (raw RGB rows,
NAME.psd-tools) unless the script is told otherwise.

Usage: pt_contenido.py OUT_DIR
"""
import os
import sys

from psd_tools import PSDImage
from psd_tools.constants import BlendMode, Clipping, ColorMode, Compression, SectionDivider, Tag
from psd_tools.psd import PSD
from psd_tools.psd.header import FileHeader
from psd_tools.psd.image_data import ImageData
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData,
                                          ChannelInfo, LayerAndMaskInformation, LayerFlags,
                                          LayerInfo, LayerRecord, LayerRecords, MaskData,
                                          MaskFlags, MaskParameters)
from psd_tools.psd.tagged_blocks import TaggedBlocks

out = sys.argv[1]


class Builder:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.records, self.data = [], []

    def add(self, name, rect=(0, 0, 0, 0), rgba=None, key=BlendMode.NORMAL, opacity=255,
            clipped=False, section=None, visible=True, blocks=(), planes=None, mask=None):
        """rgba: one colour for the whole rectangle; planes: {id: bytes} instead; mask:
        (rect, default, plane bytes, MaskParameters or None, flags)."""
        top, left, bottom, right = rect
        n = (bottom - top) * (right - left)
        if planes is None:
            planes = {-1: bytes([rgba[3]]) * n, 0: bytes([rgba[0]]) * n,
                      1: bytes([rgba[1]]) * n, 2: bytes([rgba[2]]) * n} if rgba else \
                {-1: b'', 0: b'', 1: b'', 2: b''}
        chans, infos = ChannelDataList(), []
        mask_data = None
        if mask is not None:
            (mt, ml, mb, mr), default, mplane, params, flags = mask
            planes = dict(planes)
            planes[-2] = mplane
            mask_data = MaskData(top=mt, left=ml, bottom=mb, right=mr, background_color=default,
                                 flags=flags or MaskFlags(parameters_applied=params is not None),
                                 parameters=params)
        for cid, plane in planes.items():
            w, h = right - left, bottom - top
            if cid == -2:
                w, h = mask[0][3] - mask[0][1], mask[0][2] - mask[0][0]
            cd = ChannelData(compression=Compression.RAW)
            cd.set_data(plane, w, h, 8)
            chans.append(cd)
            infos.append(ChannelInfo(id=cid, length=cd._length))
        tb = TaggedBlocks()
        tb.set_data(Tag.UNICODE_LAYER_NAME, name)
        if section is not None:
            tb.set_data(Tag.SECTION_DIVIDER_SETTING, *section)
        for tag, value in blocks:
            tb.set_data(tag, value)
        self.records.append(LayerRecord(
            top=top, left=left, bottom=bottom, right=right, channel_info=infos, blend_mode=key,
            opacity=opacity, clipping=Clipping.NON_BASE if clipped else Clipping.BASE,
            flags=LayerFlags(visible=visible), name=name, tagged_blocks=tb, mask_data=mask_data))
        self.data.append(chans)

    def end(self):
        self.add('</Layer group>', section=(SectionDivider.BOUNDING_SECTION_DIVIDER,))

    def group(self, name, key, opacity=255, visible=True):
        self.add(name, key=BlendMode.NORMAL if key == BlendMode.PASS_THROUGH else key,
                 opacity=opacity, visible=visible, section=(SectionDivider.OPEN_FOLDER, b'8BIM', key))

    def write(self, name, composite=True, reference=None):
        """reference: another builder whose composite stands for this file's."""
        path = os.path.join(out, name + '.psd')
        with open(path, 'wb') as f:
            self.psd().write(f)
        if reference is not None:
            path = os.path.join(out, name + '.ref.psd')
            with open(path, 'wb') as f:
                reference.psd().write(f)
        if composite:
            img = PSDImage.open(path).composite(ignore_preview=True).convert('RGB')
            with open(os.path.join(out, name + '.psd-tools'), 'wb') as f:
                f.write(img.tobytes())
        if reference is not None:
            os.remove(path)

    def psd(self):
        header = FileHeader(channels=3, height=self.h, width=self.w, depth=8, color_mode=ColorMode.RGB)
        info = LayerInfo(layer_count=len(self.records), layer_records=LayerRecords(self.records),
                         channel_image_data=ChannelImageData(self.data))
        image = ImageData(compression=Compression.RAW)
        image.set_data([bytes(self.w * self.h)] * 3, header)
        return PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
                   image_data=image)


def ramp(w, h, f):
    return bytes(f(x, y) for y in range(h) for x in range(w))


# ---- Fill opacity: the layer at opacity × fill opacity (no effects here).
b = Builder(12, 8)
b.add('fondo', (0, 0, 8, 12), planes={-1: bytes([255]) * 96, 0: ramp(12, 8, lambda x, y: 20 * x),
                                      1: ramp(12, 8, lambda x, y: 30 * y), 2: bytes([90]) * 96})
b.add('mitad', (1, 1, 5, 6), (230, 30, 30, 255), blocks=[(Tag.BLEND_FILL_OPACITY, 128)])
b.add('nada', (2, 5, 7, 11), (20, 240, 20, 255), blocks=[(Tag.BLEND_FILL_OPACITY, 0)])
b.add('ambas', (4, 2, 8, 9), (40, 40, 250, 255), opacity=153, key=BlendMode.MULTIPLY,
      blocks=[(Tag.BLEND_FILL_OPACITY, 102)])
b.add('semi', (0, 8, 3, 12), (250, 250, 40, 160), blocks=[(Tag.BLEND_FILL_OPACITY, 200)])
b.write('pt_relleno')

# ---- A pass-through group that layers are clipped to: its layers blend with the backdrop,
# and the clipped ones show through the union of what the group covers, which is what
# Photoshop draws. psd-tools composes such a group apart for its clipped layers, so the
# reference is psd-tools' composite of the same picture written without the group: its layers
# at the root with the group's opacity, the clipped ones unclipped under a mask of the group's
# coverage (computed here).
GRUPO = [('sombra', (1, 1, 6, 6), (90, 60, 200, 255), BlendMode.MULTIPLY, 255),
         ('brillo', (3, 4, 7, 9), (120, 40, 20, 255), BlendMode.LINEAR_DODGE, 200),
         ('claro', (0, 9, 3, 12), (255, 255, 255, 180), BlendMode.NORMAL, 255)]
OPACIDAD_GRUPO = 230
RECORTADAS = [('tinte', (0, 0, 8, 8), (250, 20, 120, 255), BlendMode.NORMAL, 170),
              ('luz', (2, 2, 8, 12), (60, 90, 40, 255), BlendMode.LINEAR_DODGE, 255)]


def paso_base(equivalente):
    b = Builder(12, 8)
    b.add('fondo', (0, 0, 8, 12), planes={-1: bytes([255]) * 96, 0: ramp(12, 8, lambda x, y: 200 - 10 * x),
                                          1: ramp(12, 8, lambda x, y: 60 + 20 * y), 2: bytes([140]) * 96})
    if not equivalente:
        b.end()
    cobertura = [0.0] * 96
    for name, rect, rgba, key, opacity in GRUPO:
        if equivalente:
            opacity = round(opacity * OPACIDAD_GRUPO / 255)
        b.add(name, rect, rgba, key=key, opacity=opacity)
        top, left, bottom, right = rect
        for y in range(top, bottom):
            for x in range(left, right):
                a = rgba[3] / 255 * opacity / 255
                cobertura[y * 12 + x] += a - cobertura[y * 12 + x] * a
    if not equivalente:
        b.group('paso', BlendMode.PASS_THROUGH, opacity=OPACIDAD_GRUPO)
    plano = bytes(round(v * 255) for v in cobertura)
    for name, rect, rgba, key, opacity in RECORTADAS:
        b.add(name, rect, rgba, key=key, opacity=opacity, clipped=not equivalente,
              mask=((0, 0, 8, 12), 0, plano, None, None) if equivalente else None)
    b.add('libre', (6, 0, 8, 3), (0, 0, 0, 255))
    return b


paso_base(False).write('pt_paso_base', reference=paso_base(True))

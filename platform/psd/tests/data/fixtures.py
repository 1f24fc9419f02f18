"""Writes the psd-tools fixtures and the manifest of every fixture as psd-tools reads it.

Run by make_fixtures.sh with Debian's /usr/bin/python3 (python3-psd-tools).

Manifest lines, names as hex of their UTF-8 bytes, blend keys with '_' for blanks, planes as hex
of 8-bit samples, '-' for an empty value:
  file NAME WIDTH HEIGHT DEPTH MODE
  layer INDEX NAME KEY OPACITY VISIBLE CLIPPED TOP LEFT BOTTOM RIGHT GROUP
  channel ID PLANE
  mask TOP LEFT BOTTOM RIGHT DEFAULT PLANE
  group NAME KEY OPACITY VISIBLE PARENT
  merged CHANNEL PLANE
  alpha CHANNEL|-
  end
"""
import io
import sys

from psd_tools import PSDImage
from psd_tools.api.numpy_io import get_transparency_index, has_transparency
from psd_tools.constants import BlendMode, Clipping, ColorMode, Compression, SectionDivider, Tag
from psd_tools.psd import PSD
from psd_tools.psd.header import FileHeader
from psd_tools.psd.image_data import ImageData
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData,
                                          ChannelInfo, LayerAndMaskInformation, LayerFlags,
                                          LayerInfo, LayerRecord, LayerRecords, MaskData,
                                          MaskFlags)
from psd_tools.psd.tagged_blocks import TaggedBlocks

out = sys.argv[1]


class Builder:
    def __init__(self, width, height, depth=8, mode=ColorMode.RGB, version=1):
        self.w, self.h, self.depth, self.mode, self.version = width, height, depth, mode, version
        self.records, self.data = [], []

    def add(self, name, rect, planes, comp, key=BlendMode.NORMAL, opacity=255, visible=True,
            clipping=False, section=None, mask=None):
        top, left, bottom, right = rect
        chans, infos = ChannelDataList(), []
        for cid, plane in planes:
            w, h = (right - left, bottom - top)
            if cid == -2:
                w, h = mask[3] - mask[1], mask[2] - mask[0]
            cd = ChannelData(compression=comp)
            cd.set_data(plane, w, h, self.depth, self.version)
            chans.append(cd)
            infos.append(ChannelInfo(id=cid, length=cd._length))
        blocks = TaggedBlocks()
        blocks.set_data(Tag.UNICODE_LAYER_NAME, name)
        if section is not None:
            blocks.set_data(Tag.SECTION_DIVIDER_SETTING, *section)
        mask_data = None
        if mask is not None:
            mask_data = MaskData(top=mask[0], left=mask[1], bottom=mask[2], right=mask[3],
                                 background_color=mask[4], flags=MaskFlags())
        self.records.append(LayerRecord(
            top=top, left=left, bottom=bottom, right=right, channel_info=infos, blend_mode=key,
            opacity=opacity, clipping=Clipping.NON_BASE if clipping else Clipping.BASE,
            flags=LayerFlags(visible=visible), mask_data=mask_data,
            name=name.encode('ascii', 'replace').decode()[:31], tagged_blocks=blocks))
        self.data.append(chans)

    def save(self, path, merged, comp, merged_alpha):
        header = FileHeader(version=self.version, channels=len(merged), height=self.h, width=self.w,
                            depth=self.depth, color_mode=self.mode)
        count = len(self.records)
        info = LayerInfo(layer_count=-count if merged_alpha else count,
                         layer_records=LayerRecords(self.records),
                         channel_image_data=ChannelImageData(self.data))
        image = ImageData(compression=comp)
        image.set_data(merged, header)
        psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
                  image_data=image)
        with open(path, 'wb') as f:
            psd.write(f)


def ramp(n, mul=1, add=0, bits=8):
    top = (1 << bits) - 1
    vals = [(i * mul + add) % (top + 1) for i in range(n)]
    if bits == 8:
        return bytes(vals)
    return b''.join(v.to_bytes(2, 'big') for v in vals)


def write_features(version=1):
    w, h = 8, 6
    b = Builder(w, h, version=version)
    n = w * h
    b.add('base', (0, 0, h, w), [(0, ramp(n, 5)), (1, ramp(n, 3, 7)), (2, bytes([200]) * n),
                                 (-1, bytes([255]) * n)], Compression.ZIP)
    b.add('recortada', (1, 1, 3, 5), [(0, bytes([255]) * 8), (1, ramp(8, 30)), (2, bytes(8)),
                                       (-1, bytes([128]) * 8)],
          Compression.ZIP_WITH_PREDICTION, clipping=True, opacity=200)
    b.add('</Layer group>', (0, 0, 0, 0), [(-1, b''), (0, b''), (1, b''), (2, b'')], Compression.RAW,
          section=(SectionDivider.BOUNDING_SECTION_DIVIDER,))
    b.add('dentro paso', (2, 2, 5, 6), [(0, ramp(12, 20)), (1, ramp(12, 9)), (2, ramp(12, 40)),
                                         (-1, ramp(12, 21, 3)), (-2, ramp(4, 60))],
          Compression.RAW, key=BlendMode.DIFFERENCE, mask=(3, 3, 5, 5, 255))
    b.add('paso', (0, 0, 0, 0), [(-1, b''), (0, b''), (1, b''), (2, b'')], Compression.RAW,
          opacity=128, visible=False,
          section=(SectionDivider.CLOSED_FOLDER, b'8BIM', BlendMode.PASS_THROUGH))
    b.add('fuera ☂', (-2, -3, 3, 10), [(0, ramp(65, 4)), (1, ramp(65, 2, 1)), (2, ramp(65, 1, 9)),
                                       (-1, ramp(65, 7, 100))], Compression.RLE,
          key=BlendMode.LINEAR_LIGHT)
    merged = [ramp(n, 11), ramp(n, 13), ramp(n, 17), ramp(n, 19, 5)]
    b.save(f'{out}/pt_features.' + ('psd', 'psb')[version - 1], merged, Compression.RLE, merged_alpha=True)


def write_gray16(version=1):
    w, h = 5, 4
    b = Builder(w, h, depth=16, mode=ColorMode.GRAYSCALE, version=version)
    b.add('gris16', (0, 1, 3, 5), [(0, ramp(12, 5003, 17, 16)), (-1, ramp(12, 4099, 1, 16))],
          Compression.ZIP_WITH_PREDICTION)
    b.add('plano16', (1, 0, 4, 2), [(0, ramp(6, 9000, 5, 16)), (-1, bytes([255, 255]) * 6)],
          Compression.RAW, opacity=90)
    b.save(f'{out}/pt_gray16.' + ('psd', 'psb')[version - 1], [ramp(w * h, 3001, 11, 16), ramp(w * h, 2500, 3, 16)],
           Compression.ZIP, merged_alpha=True)


def write_flat():
    from PIL import Image
    rgb = Image.frombytes('RGB', (7, 5), bytes((i * 7) % 256 for i in range(7 * 5 * 3)))
    PSDImage.frompil(rgb, compression=Compression.RLE).save(f'{out}/pt_flat.psd')
    grey = Image.frombytes('L', (6, 3), bytes(i * 13 for i in range(18)))
    PSDImage.frompil(grey, compression=Compression.RAW).save(f'{out}/pt_flat_gray.psd')


# ---- manifest -------------------------------------------------------------------------

def to8(plane, depth):
    if depth == 8:
        return plane
    return bytes((int.from_bytes(plane[i:i + 2], 'big') * 255 + 32767) // 65535
                 for i in range(0, len(plane), 2))


def hexname(s):
    return s.encode('utf-8').hex() or '-'


def layer_name(layer):
    # psd-tools reads a name without a Unicode block as MacRoman; the writers here (ImageMagick)
    # store UTF-8 there, so the manifest keeps such a name's own bytes.
    if Tag.UNICODE_LAYER_NAME in layer._record.tagged_blocks:
        return hexname(layer.name)
    return layer.name.encode('macroman').hex() or '-'


def key_text(key):
    return key.decode().replace(' ', '_')


# ImageMagick of Debian 12 stores the blend keys of layered files byte-reversed; psd-tools
# refuses them, so its copy of those files gets the keys turned the right way round.
REVERSED = {bytes(reversed(m.value)): m.value for m in BlendMode}


def unreverse(data):
    for bad, good in REVERSED.items():
        data = data.replace(b'8BIM' + bad, b'8BIM' + good)
    return data


def manifest(name, lines):
    with open(f'{out}/{name}', 'rb') as f:
        psd = PSDImage.open(io.BytesIO(unreverse(f.read())))
    rec = psd._record
    header = rec.header
    mode = {ColorMode.RGB: 'rgb', ColorMode.GRAYSCALE: 'gray'}[header.color_mode]
    lines.append(f'file {name} {header.width} {header.height} {header.depth} {mode}')
    info = rec.layer_and_mask_information.layer_info
    records = list(info.layer_records) if info and info.layer_records else []

    def index_of(record):
        return next(i for i, r in enumerate(records) if r is record)

    def parent_name(layer):
        p = layer.parent
        return hexname(p.name) if p is not None and p.kind == 'group' else '-'

    seen, pixel, groups = set(), [], []
    for layer in psd.descendants():
        if id(layer._record) in seen:
            continue
        seen.add(id(layer._record))
        (groups if layer.kind == 'group' else pixel).append(layer)
    for layer in sorted(pixel, key=lambda l: index_of(l._record)):
        r = layer._record
        lines.append(' '.join(str(x) for x in [
            'layer', index_of(r), layer_name(layer), key_text(r.blend_mode.value), r.opacity,
            int(r.flags.visible), int(r.clipping != Clipping.BASE), r.top, r.left, r.bottom,
            r.right, parent_name(layer)]))
        for ci, cd in zip(r.channel_info, layer._channels):
            if ci.id == -2:
                m = r.mask_data
                plane = cd.get_data(m.right - m.left, m.bottom - m.top, header.depth, header.version)
                lines.append(f'mask {m.top} {m.left} {m.bottom} {m.right} {m.background_color} '
                             f'{to8(plane, header.depth).hex() or "-"}')
            elif ci.id >= -1:
                plane = cd.get_data(r.right - r.left, r.bottom - r.top, header.depth, header.version)
                lines.append(f'channel {ci.id} {to8(plane, header.depth).hex() or "-"}')
    for g in groups:
        key = key_text(g.blend_mode.value)
        lines.append(f'group {layer_name(g)} {key} {g.opacity} {int(g._record.flags.visible)} '
                     f'{parent_name(g)}')
    for i, plane in enumerate(rec.image_data.get_data(header)):
        lines.append(f'merged {i} {to8(plane, header.depth).hex()}')
    alpha = '-'
    if has_transparency(psd):
        alpha = get_transparency_index(psd) % header.channels
    lines.append(f'alpha {alpha}')
    lines.append('end')


write_features()
write_gray16()
# The large-document variant (PSB) of the same two documents: 8-byte lengths, 4-byte RLE rows.
write_features(2)
write_gray16(2)
write_flat()
lines = []
for name in ['im_layers.psd', 'im_layers16.psd', 'im_zip.psd', 'im_gray.psd', 'gimp.psd', 'pt_features.psd', 'pt_gray16.psd', 'pt_flat.psd',
             'pt_flat_gray.psd', 'pt_features.psb', 'pt_gray16.psb']:
    manifest(name, lines)
with open(f'{out}/manifest.txt', 'w') as f:
    f.write('\n'.join(lines) + '\n')

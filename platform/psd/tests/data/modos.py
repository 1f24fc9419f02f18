"""Writes the colour-mode fixtures that ImageMagick cannot write, with psd-tools' record
classes: Lab (from an sRGB picture through Little CMS, as PIL's ImageCms converts it, with
Little CMS's picture of the stored bytes as ref_pt_lab*.png), a
1-bit bitmap, 32-bit floating point RGB in linear light, duotone and multichannel.

Usage: modos.py BASE.png OUTDIR
"""
import sys
import zlib

import numpy as np
from PIL import Image, ImageCms
from psd_tools.constants import BlendMode, Clipping, ColorMode, Compression, Tag
from psd_tools.psd import PSD
from psd_tools.psd.header import FileHeader
from psd_tools.psd.image_data import ImageData
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData,
                                          ChannelInfo, LayerAndMaskInformation, LayerFlags,
                                          LayerInfo, LayerRecord, LayerRecords)
from psd_tools.psd.color_mode_data import ColorModeData
from psd_tools.psd.tagged_blocks import TaggedBlocks

base = Image.open(sys.argv[1]).convert('RGB')
out = sys.argv[2]
W, H = base.size


def write(name, mode, depth, merged, layers=(), comp=Compression.RLE, mode_data=b''):
    """merged: list of channel byte strings; layers: (name, [(id, bytes)], compression)."""
    records, data = [], []
    for lname, planes, lcomp in layers:
        chans, infos = ChannelDataList(), []
        for cid, plane in planes:
            cd = ChannelData(compression=lcomp)
            cd.set_data(plane, W, H, depth)
            chans.append(cd)
            infos.append(ChannelInfo(id=cid, length=cd._length))
        blocks = TaggedBlocks()
        blocks.set_data(Tag.UNICODE_LAYER_NAME, lname)
        records.append(LayerRecord(top=0, left=0, bottom=H, right=W, channel_info=infos,
                                   blend_mode=BlendMode.NORMAL, opacity=255, clipping=Clipping.BASE,
                                   flags=LayerFlags(visible=True), name=lname, tagged_blocks=blocks))
        data.append(chans)
    header = FileHeader(channels=len(merged), height=H, width=W, depth=depth, color_mode=mode)
    info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                     channel_image_data=ChannelImageData(data))
    image = ImageData(compression=comp)
    image.set_data(merged, header)
    psd = PSD(header=header, color_mode_data=ColorModeData(mode_data),
              layer_and_mask_information=LayerAndMaskInformation(layer_info=info), image_data=image)
    with open(f'{out}/{name}', 'wb') as f:
        psd.write(f)


# ---- Lab: L 0..255 for 0..100, a and b offset by 128, as PIL's LAB mode stores them.
to_lab = ImageCms.buildTransformFromOpenProfiles(ImageCms.createProfile('sRGB'), ImageCms.createProfile('LAB'),
                                                 'RGB', 'LAB', renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
lab = ImageCms.applyTransform(base, to_lab)
lab2 = ImageCms.applyTransform(base.transpose(Image.FLIP_LEFT_RIGHT), to_lab)
planes = [c.tobytes() for c in lab.split()]
write('pt_lab.psd', ColorMode.LAB, 8, planes,
      [('capa', [(-1, b'\xff' * (W * H))] + list(enumerate(c.tobytes() for c in lab2.split())), Compression.ZIP)])
# Their pictures as Little CMS (through PIL) draws the stored Lab bytes.
to_rgb = ImageCms.buildTransformFromOpenProfiles(ImageCms.createProfile('LAB'), ImageCms.createProfile('sRGB'),
                                                 'LAB', 'RGB', renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
ImageCms.applyTransform(lab, to_rgb).save(f'{out}/ref_pt_lab.png')
ImageCms.applyTransform(lab2, to_rgb).save(f'{out}/ref_pt_lab_capa.png')

# ---- Bitmap: 1 bit a pixel, rows padded to bytes, 1 is black.
y, x = np.mgrid[0:H, 0:W]
ink = (((x // 4 + y // 4) % 2 == 0) | ((x - W / 2) ** 2 + (y - H / 2) ** 2 < (H / 3) ** 2)).astype(np.uint8)
bits = np.packbits(ink, axis=1).tobytes()
write('pt_bitmap.psd', ColorMode.BITMAP, 1, [bits], comp=Compression.RAW)

# ---- 32-bit floating point: linear light (the sRGB curve undone), an opaque merged image and a
# layer with a transparency ramp, ZIP with prediction; the same merged image alone, raw.
small = base.resize((32, 24), Image.LANCZOS)
W, H = small.size
rgb = np.asarray(small, dtype=np.float64) / 255.0
lin = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4).astype('>f4')
lin2 = lin[:, ::-1, :]
alpha = np.tile(np.linspace(0.0, 1.0, W, dtype='>f4'), (H, 1))
write('pt_float.psd', ColorMode.RGB, 32, [lin[:, :, k].tobytes() for k in range(3)],
      [('capa', [(-1, alpha.tobytes())] + [(k, lin2[:, :, k].copy().tobytes()) for k in range(3)],
        Compression.ZIP_WITH_PREDICTION)], comp=Compression.ZIP)
write('pt_float_plano.psd', ColorMode.RGB, 32, [lin[:, :, k].tobytes() for k in range(3)], comp=Compression.RAW)
small.save(f'{out}/pt_float_origen.png')
capa = np.dstack([np.asarray(small)[:, ::-1, :], np.round(np.asarray(alpha, dtype=np.float64) * 255).astype(np.uint8)])
Image.fromarray(np.ascontiguousarray(capa), 'RGBA').save(f'{out}/pt_float_capa.png')
W, H = base.size

# ---- Duotone: one channel of ink density as greyscale stores it, the duotone spec as opaque
# colour-mode data; multichannel: three ink channels.
grey = np.asarray(base.convert('L')).tobytes()
write('pt_duotone.psd', ColorMode.DUOTONE, 8, [grey], mode_data=b'\x00\x01' + b'\x00' * 60)
inks = [np.asarray(c).tobytes() for c in base.split()]
write('pt_multicanal.psd', ColorMode.MULTICHANNEL, 8, inks)

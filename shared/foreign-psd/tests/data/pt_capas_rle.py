"""What pt_bordes_fusion.py and pt_luz_viva.py share: an RGB file of opaque-or-not layers with
RLE channels written with psd-tools' record classes, and psd-tools' composite of it with Vivid
Light drawn as Photoshop draws it.

psd-tools draws Vivid Light as Hard Mix (GIMP 2.10 and Krita 5.1 test the backdrop's edge
first, which Photoshop does not); here it is psd-tools' own Color Burn of 2s below one half and
Color Dodge of 2s - 1 from it, a top of 0 giving 0 and a top of 1 giving 1 whatever the backdrop.
"""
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


class Capas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.records, self.data = [], []

    def add(self, name, top, planes, key=BlendMode.NORMAL):
        """planes: alpha, red, green, blue, each rows x w bytes from row `top`."""
        rows = len(planes[0]) // self.w
        chans, infos = ChannelDataList(), []
        for cid, plane in zip((-1, 0, 1, 2), planes):
            cd = ChannelData(compression=Compression.RLE)
            cd.set_data(bytes(plane), self.w, rows, 8)
            chans.append(cd)
            infos.append(ChannelInfo(id=cid, length=cd._length))
        blocks = TaggedBlocks()
        blocks.set_data(Tag.UNICODE_LAYER_NAME, name)
        self.records.append(LayerRecord(top=top, left=0, bottom=top + rows, right=self.w, channel_info=infos,
                                        blend_mode=key, opacity=255, clipping=Clipping.BASE,
                                        flags=LayerFlags(visible=True), name=name, tagged_blocks=blocks))
        self.data.append(chans)

    def write(self, psd_path, png_path):
        """The file, then psd-tools' composite of it (RGB)."""
        header = FileHeader(channels=3, height=self.h, width=self.w, depth=8, color_mode=ColorMode.RGB)
        info = LayerInfo(layer_count=len(self.records), layer_records=LayerRecords(self.records),
                         channel_image_data=ChannelImageData(self.data))
        image = ImageData(compression=Compression.RLE)
        image.set_data([bytes(self.w * self.h)] * 3, header)
        psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
                  image_data=image)
        with open(psd_path, 'wb') as f:
            psd.write(f)
        blend.BLEND_FUNC[BlendMode.VIVID_LIGHT] = vivid_light
        PSDImage.open(psd_path).composite(force=True).convert('RGB').save(png_path)


def vivid_light(Cb, Cs):
    # The top's edge first, as Photoshop draws it: a black top gives black, a white top white.
    B = blend.color_burn(Cb, np.minimum(2 * Cs, 1.0))
    dodge = blend.color_dodge(Cb, np.maximum(2 * Cs - 1, 0.0))
    upper = Cs >= 0.5
    B[upper] = dodge[upper]
    B[Cs == 0] = 0
    B[Cs == 1] = 1
    return B

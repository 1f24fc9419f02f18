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
from psd_tools.psd.tagged_blocks import TaggedBlock, TaggedBlocks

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
            if isinstance(value, int):
                tb.set_data(tag, value)
            else:
                tb[tag] = TaggedBlock(key=tag, data=value)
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

# ---- Vector masks, fill layers saved without pixels, mask density and feather.
from psd_tools.psd.descriptor import (Bool, Descriptor, DescriptorBlock, Double, Enumerated, Integer,
                                      List, String, UnitFloat)
from psd_tools.psd.vector import (ClosedKnotLinked, ClosedPath, InitialFillRule, Path, PathFillRule,
                                  VectorMaskSetting)
from psd_tools.terminology import Unit


def color(r, g, b):
    c = Descriptor(classID=b'RGBC')
    c[b'Rd  '], c[b'Grn '], c[b'Bl  '] = Double(r), Double(g), Double(b)
    return c


def outline(shapes, w, h, flags=0):
    """shapes: [(operation, [(x, y, (dx_in, dy_in), (dx_out, dy_out)), ...])] in pixels, each
    closed; the control points are offsets from their anchor."""
    items = [PathFillRule(), InitialFillRule(value=0)]
    for op, knots in shapes:
        ks = []
        for x, y, cin, cout in knots:
            ks.append(ClosedKnotLinked(preceding=((y + cin[1]) / h, (x + cin[0]) / w),
                                       anchor=(y / h, x / w),
                                       leaving=((y + cout[1]) / h, (x + cout[0]) / w)))
        items.append(ClosedPath(items=ks, operation=op))
    return VectorMaskSetting(version=3, flags=flags, path=Path(items))


def ellipse(cx, cy, rx, ry):
    k = 0.5523
    return [(cx + rx, cy, (0, -k * ry), (0, k * ry)), (cx, cy + ry, (k * rx, 0), (-k * rx, 0)),
            (cx - rx, cy, (0, k * ry), (0, -k * ry)), (cx, cy - ry, (-k * rx, 0), (k * rx, 0))]


def polygon(points):
    return [(x, y, (0, 0), (0, 0)) for x, y in points]


def solid(r, g, b):
    d = DescriptorBlock(classID=b'null')
    d[b'Clr '] = color(r, g, b)
    return d


def gradient(stops, angle, kind=b'Lnr ', alphas=((0, 100), (4096, 100))):
    grad = Descriptor(classID=b'Grdn')
    grad[b'Nm  '] = String(value='morvex')  # Krita keeps gradients by name
    grad[b'GrdF'] = Enumerated(typeID=b'GrdF', enum=b'CstS')
    grad[b'Intr'] = Double(4096.0)
    clrs = []
    for loc, rgb in stops:
        s = Descriptor(classID=b'Clrt')
        s[b'Clr '] = color(*rgb)
        s[b'Type'] = Enumerated(typeID=b'Clry', enum=b'UsrS')
        s[b'Lctn'], s[b'Mdpn'] = Integer(loc), Integer(50)
        clrs.append(s)
    trns = []
    for loc, op in alphas:
        s = Descriptor(classID=b'TrnS')
        s[b'Opct'] = UnitFloat(unit=Unit.Percent, value=op)
        s[b'Lctn'], s[b'Mdpn'] = Integer(loc), Integer(50)
        trns.append(s)
    grad[b'Clrs'], grad[b'Trns'] = List(clrs), List(trns)
    d = DescriptorBlock(classID=b'null')
    d[b'Grad'] = grad
    d[b'Type'] = Enumerated(typeID=b'GrdT', enum=kind)
    d[b'Angl'] = UnitFloat(unit=Unit.Angle, value=angle)
    d[b'Scl '] = UnitFloat(unit=Unit.Percent, value=100.0)
    d[b'Rvrs'], d[b'Algn'] = Bool(False), Bool(True)
    return d


W, H = 24, 16
N = W * H


def fondo(b):
    b.add('fondo', (0, 0, H, W), planes={-1: bytes([255]) * N, 0: ramp(W, H, lambda x, y: 40 + 8 * x),
                                         1: ramp(W, H, lambda x, y: 200 - 9 * y), 2: bytes([120]) * N})


def sin_pixeles():
    return {-1: b'', 0: b'', 1: b'', 2: b''}


def rsvg_plane(shapes, w, h):
    """The outline's coverage drawn by rsvg-convert, each shape on its own, combined as
    Photoshop combines shapes (the first on an empty canvas)."""
    import subprocess
    import tempfile
    import numpy as np
    from PIL import Image
    mask = np.zeros((h, w))
    for op, knots in shapes:
        d = 'M %f %f' % knots[0][:2]
        for (x0, y0, _, c0), (x1, y1, c1, _) in zip(knots, knots[1:] + knots[:1]):
            d += ' C %f %f %f %f %f %f' % (x0 + c0[0], y0 + c0[1], x1 + c1[0], y1 + c1[1], x1, y1)
        svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">'
               '<path d="%s Z" fill="#fff"/></svg>' % (w, h, d))
        with tempfile.TemporaryDirectory() as t:
            open(t + '/m.svg', 'w').write(svg)
            subprocess.run(['rsvg-convert', '-o', t + '/m.png', t + '/m.svg'], check=True)
            p = np.asarray(Image.open(t + '/m.png').convert('RGBA'))[:, :, 3] / 255.0
        if op == 1:
            mask = mask + p - mask * p
        elif op == 2:
            mask = np.maximum(0, mask - p)
        elif op == 3:
            mask = mask * p
        else:
            mask = mask + p - 2 * mask * p
    return bytes(np.round(mask * 255).astype(np.uint8).flatten())


def vectorial(reference):
    """The file, or its reference: the same layers with each vector mask replaced by a pixel
    mask that rsvg-convert draws (psd-tools' own path renderer spreads every edge over a
    pixel and a half)."""
    b = Builder(W, H)
    fondo(b)

    def shaped(shapes, vm_tag=Tag.VECTOR_MASK_SETTING1, blocks=(), **kw):
        if reference:
            return dict(blocks=list(blocks), mask=((0, 0, H, W), 0, rsvg_plane(shapes, W, H), None, None), **kw)
        return dict(blocks=list(blocks) + [(vm_tag, outline(shapes, W, H))], **kw)

    # A pixel layer under an ellipse, beside a white user mask.
    b.add('recortada', (1, 1, 15, 13), planes={-1: bytes([255]) * 168, 0: ramp(12, 14, lambda x, y: 250 - 10 * y),
                                                1: bytes([40]) * 168, 2: ramp(12, 14, lambda x, y: 20 * x)},
          **shaped([(1, ellipse(7, 8, 5.5, 6.2))]))
    # A solid fill layer shaped by a rectangle with a triangle taken out.
    b.add('forma', (0, 0, H, W), planes=sin_pixeles(),
          **shaped([(1, polygon([(13.5, 2.2), (22.7, 2.2), (22.7, 9.6), (13.5, 9.6)])),
                    (2, polygon([(15, 8), (18.2, 3.5), (21.4, 8.3)]))], Tag.VECTOR_MASK_SETTING2,
                   [(Tag.SOLID_COLOR_SHEET_SETTING, solid(30, 80, 230))]))
    # A gradient fill layer shaped by a pentagon; its record spans the pentagon, which is
    # what the gradient spans.
    b.add('degradado', (9, 14, 16, 23), planes=sin_pixeles(), opacity=220,
          **shaped([(1, polygon([(14, 9), (18.5, 9.1), (23, 11), (21.3, 15.2), (15.6, 16)]))], Tag.VECTOR_MASK_SETTING1,
                   [(Tag.GRADIENT_FILL_SETTING, gradient([(0, (250, 220, 0)), (4096, (200, 0, 90))], 0.0))]))
    return b


vectorial(False).write('pt_vectorial', reference=vectorial(True))

# ---- Shape layers saved without pixels whose outline is stroked (inside, centred, outside)
# or left unfilled (`vstk`). The reference draws each shape with rsvg-convert (the stroke
# centred, or twice as wide and cut inside or outside the outline) as a pixel layer.
def shape_stroke(width, align, rgb, fill=True, opacity=100.0, join=b'strokeStyleRoundJoin'):
    d = DescriptorBlock(classID=b'strokeStyle')
    d[b'strokeStyleVersion'] = Integer(2)
    d[b'strokeEnabled'] = Bool(True)
    d[b'fillEnabled'] = Bool(fill)
    d[b'strokeStyleLineWidth'] = UnitFloat(unit=Unit.Pixels, value=width)
    d[b'strokeStyleLineCapType'] = Enumerated(typeID=b'strokeStyleLineCapType', enum=b'strokeStyleButtCap')
    d[b'strokeStyleLineJoinType'] = Enumerated(typeID=b'strokeStyleLineJoinType', enum=join)
    d[b'strokeStyleLineAlignment'] = Enumerated(typeID=b'strokeStyleLineAlignment', enum=align)
    d[b'strokeStyleMiterLimit'] = Double(100.0)
    d[b'strokeStyleOpacity'] = UnitFloat(unit=Unit.Percent, value=opacity)
    content = Descriptor(classID=b'solidColorLayer')
    content[b'Clr '] = color(*rgb)
    d[b'strokeStyleContent'] = content
    return d


def rsvg_shape(knots, fill, width, align, stroke, opacity):
    """RGBA planes of the shape drawn by rsvg-convert."""
    import subprocess
    import tempfile
    import numpy as np
    from PIL import Image
    d = 'M %f %f' % knots[0][:2]
    for (x0, y0, _, c0), (x1, y1, c1, _) in zip(knots, knots[1:] + knots[:1]):
        d += ' C %f %f %f %f %f %f' % (x0 + c0[0], y0 + c0[1], x1 + c1[0], y1 + c1[1], x1, y1)
    d += ' Z'
    w = width if align == b'strokeStyleAlignCenter' else 2 * width
    cut = {b'strokeStyleAlignInside': 'clip-path="url(#dentro)"',
           b'strokeStyleAlignOutside': 'mask="url(#fuera)"'}.get(align, '')
    fill_attr = 'rgb(%d,%d,%d)' % fill if fill else 'none'
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"><defs>'
           '<clipPath id="dentro"><path d="%s"/></clipPath>'
           '<mask id="fuera" maskUnits="userSpaceOnUse" x="0" y="0" width="%d" height="%d">'
           '<rect width="%d" height="%d" fill="#fff"/><path d="%s" fill="#000"/></mask></defs>'
           '<path d="%s" fill="%s"/>'
           '<path d="%s" fill="none" stroke="rgb(%d,%d,%d)" stroke-opacity="%f" stroke-width="%f" '
           'stroke-linejoin="round" %s/></svg>') % (W, H, d, W, H, W, H, d, d, fill_attr, d, *stroke,
                                                    opacity / 100, w, cut)
    with tempfile.TemporaryDirectory() as t:
        open(t + '/f.svg', 'w').write(svg)
        subprocess.run(['rsvg-convert', '-o', t + '/f.png', t + '/f.svg'], check=True)
        a = np.asarray(Image.open(t + '/f.png').convert('RGBA'))
    # rsvg writes premultiplied-free RGBA; the planes of a pixel layer in file order.
    return {-1: a[:, :, 3].tobytes(), 0: a[:, :, 0].tobytes(), 1: a[:, :, 1].tobytes(), 2: a[:, :, 2].tobytes()}


def formas(reference):
    b = Builder(W, H)
    fondo(b)
    shapes = [
        ('centrado', polygon([(2.5, 2.5), (10.3, 2.5), (10.3, 9.6), (2.5, 9.6)]), (30, 160, 90), 2.0,
         b'strokeStyleAlignCenter', (200, 20, 20), True, 100.0),
        ('afuera', ellipse(16.5, 6, 4.5, 3.7), (0, 0, 0), 3.0, b'strokeStyleAlignOutside', (250, 230, 40), False, 80.0),
        ('adentro', polygon([(4, 11.5), (21, 11.5), (13, 15.2)]), (240, 240, 250), 1.5,
         b'strokeStyleAlignInside', (20, 20, 120), True, 100.0),
    ]
    for name, knots, fill, width, align, stroke, filled, opacity in shapes:
        if reference:
            b.add(name, (0, 0, H, W), planes=rsvg_shape(knots, fill if filled else None, width, align, stroke, opacity))
        else:
            b.add(name, (0, 0, H, W), planes=sin_pixeles(),
                  blocks=[(Tag.SOLID_COLOR_SHEET_SETTING, solid(*fill)),
                          (Tag.VECTOR_MASK_SETTING2, outline([(1, knots)], W, H)),
                          (Tag.VECTOR_STROKE_DATA, shape_stroke(width, align, stroke, filled, opacity))])
    return b


formas(False).write('pt_formas', reference=formas(True))


# ---- Mask density (a black mask at density d lets 1 − d through) and feather (a Gaussian
# blur of the mask, its standard deviation the feather's pixels), on a user mask and on a
# vector mask. psd-tools scales the whole layer by the density and ignores the feather, so the
# reference is psd-tools' composite of the same layers with the masks already so changed
# (scipy's Gaussian filter, the edge extended).


def densidad(reference):
    import numpy as np
    from scipy.ndimage import gaussian_filter

    def changed(plane, w, h, density, feather):
        m = np.frombuffer(plane, dtype=np.uint8).reshape(h, w).astype(float)
        m = 255 - density * (255 - m) / 255
        if feather:
            m = gaussian_filter(m, feather, mode='nearest', truncate=3.0)
        return bytes(np.clip(np.round(m), 0, 255).astype(np.uint8).flatten())

    b = Builder(W, H)
    fondo(b)
    caja = ramp(W, H, lambda x, y: 255 if 3 <= x < 10 and 3 <= y < 12 else 0)
    for name, rect, rgba, density, feather in [('densa', (1, 1, 14, 12), (250, 30, 30, 255), 110, 0.0),
                                               ('difusa', (1, 12, 15, 23), (30, 30, 250, 255), 255, 1.6)]:
        top, left, bottom, right = rect
        plane = caja if name == 'densa' else ramp(W, H, lambda x, y: caja[y * W + x - 11] if x >= 11 else 0)
        if reference:
            b.add(name, rect, rgba, mask=((0, 0, H, W), 0, changed(plane, W, H, density, feather), None, None))
        else:
            params = MaskParameters(user_mask_density=density if density != 255 else None,
                                    user_mask_feather=feather or None)
            b.add(name, rect, rgba, mask=((0, 0, H, W), 0, plane, params, None))
    # A vector mask at density 150 and feather 1.2.
    shapes = [(1, polygon([(6.3, 12.5), (18.7, 12.5), (18.7, 15.5), (6.3, 15.5)]))]
    if reference:
        b.add('vectorial', (11, 4, 16, 21), (20, 220, 60, 255),
              mask=((0, 0, H, W), 0, changed(rsvg_plane(shapes, W, H), W, H, 150, 1.2), None, None))
    else:
        b.add('vectorial', (11, 4, 16, 21), (20, 220, 60, 255),
              blocks=[(Tag.VECTOR_MASK_SETTING1, outline(shapes, W, H))],
              mask=((0, 0, 0, 0), 255, b'', MaskParameters(vector_mask_density=150, vector_mask_feather=1.2), None))
    return b


densidad(False).write('pt_densidad', reference=densidad(True))

# ---- Layer effects. A drop shadow's reference is Krita's flatten of the file
# (make_fixtures.sh): psd-tools draws none. The overlays' is psd-tools' composite: Krita lets a
# layer's fill opacity dim its colour overlay, which Photoshop does not. Strokes are checked by
# their geometry in the tests: Krita draws a stroke of s pixels s − 1 wide, psd-tools not at all.
from psd_tools.psd.descriptor import DescriptorBlock2


def effect(kind, enabled=True, **fields):
    d = Descriptor(classID=kind)
    d[b'enab'] = Bool(enabled)
    d[b'present'] = Bool(True)
    d[b'showInDialog'] = Bool(True)
    for k, v in fields.items():
        d[k.encode().ljust(4) if len(k) < 4 else k.encode()] = v
    return d


def px(v):
    return UnitFloat(unit=Unit.Pixels, value=v)


def pct(v):
    return UnitFloat(unit=Unit.Percent, value=v)


def mode(m):
    return Enumerated(typeID=b'BlnM', enum=m)


def effects(*items):
    d = DescriptorBlock2(version=0, data_version=16, classID=b'null')
    d[b'Scl '] = pct(100.0)
    d[b'masterFXSwitch'] = Bool(True)
    for key, value in items:
        d[key] = value
    return d


def efectos(nombres):
    w, h = 48, 32
    b = Builder(w, h)
    b.add('fondo', (0, 0, h, w), planes={-1: bytes([255]) * w * h, 0: ramp(w, h, lambda x, y: 230 - x),
                                         1: ramp(w, h, lambda x, y: 230 - 2 * y), 2: bytes([220]) * w * h})
    capas = {
        'sombra': dict(rect=(3, 3, 13, 14), rgba=(220, 40, 40, 255), blocks=[(Tag.OBJECT_BASED_EFFECTS_LAYER_INFO, effects(
            (b'DrSh', effect(b'DrSh', **{'Md': mode(b'Mltp'), 'Clr': color(0, 0, 60), 'Opct': pct(75.0),
                                        'uglg': Bool(False), 'lagl': UnitFloat(unit=Unit.Angle, value=120.0),
                                        'Dstn': px(4.0), 'Ckmt': pct(0.0), 'blur': px(4.0),
                                        'layerConceals': Bool(True)}))))]),
        'amplia': dict(rect=(4, 22, 12, 30), rgba=(240, 240, 240, 255), blocks=[(Tag.OBJECT_BASED_EFFECTS_LAYER_INFO, effects(
            (b'DrSh', effect(b'DrSh', **{'Md': mode(b'Nrml'), 'Clr': color(20, 90, 20), 'Opct': pct(90.0),
                                        'uglg': Bool(True), 'lagl': UnitFloat(unit=Unit.Angle, value=0.0),
                                        'Dstn': px(3.0), 'Ckmt': pct(50.0), 'blur': px(6.0),
                                        'layerConceals': Bool(True)}))))]),
        'fuera': dict(rect=(4, 20, 12, 30), rgba=(40, 60, 220, 255), blocks=[(Tag.OBJECT_BASED_EFFECTS_LAYER_INFO, effects(
            (b'FrFX', effect(b'FrFX', **{'Styl': Enumerated(typeID=b'FStl', enum=b'OutF'),
                                        'PntT': Enumerated(typeID=b'FrFl', enum=b'SClr'), 'Md': mode(b'Nrml'),
                                        'Opct': pct(100.0), 'Sz': px(2.0), 'Clr': color(250, 210, 0)}))))]),
        'color': dict(rect=(18, 3, 28, 13), rgba=(40, 40, 200, 255), opacity=230,
                      blocks=[(Tag.BLEND_FILL_OPACITY, 128), (Tag.OBJECT_BASED_EFFECTS_LAYER_INFO, effects(
                          (b'SoFi', effect(b'SoFi', **{'Md': mode(b'Nrml'), 'Clr': color(250, 140, 0),
                                                      'Opct': pct(60.0)}))))]),
        'degradado': dict(rect=(18, 18, 29, 29), rgba=(200, 200, 40, 255), blocks=[(Tag.OBJECT_BASED_EFFECTS_LAYER_INFO, effects(
            (b'GrFl', effect(b'GrFl', **{'Md': mode(b'Mltp'), 'Opct': pct(80.0),
                                        'Grad': gradient([(0, (255, 255, 255)), (4096, (120, 0, 160))], 90.0)[b'Grad'],
                                        'Angl': UnitFloat(unit=Unit.Angle, value=90.0),
                                        'Type': Enumerated(typeID=b'GrdT', enum=b'Lnr '),
                                        'Rvrs': Bool(False), 'Algn': Bool(True), 'Scl': pct(100.0)}))))]),
        # Hidden, so that no reference draws it: the import names what it leaves out.
        'bisel': dict(rect=(19, 34, 28, 44), rgba=(160, 160, 160, 255), visible=False,
                      blocks=[(Tag.OBJECT_BASED_EFFECTS_LAYER_INFO, effects(
                          (b'ebbl', effect(b'ebbl', **{'Md': mode(b'Scrn')})),
                          (b'IrSh', effect(b'IrSh', enabled=False, **{'Md': mode(b'Mltp')}))))]),
    }
    for n in nombres:
        c = dict(capas[n])
        b.add(n, c.pop('rect'), c.pop('rgba'), **c)
    return b


efectos(['sombra', 'bisel']).write('pt_sombras', composite=False)
efectos(['amplia']).write('pt_sombra_amplia', composite=False)
efectos(['color', 'degradado', 'bisel']).write('pt_superposiciones')
efectos(['fuera']).write('pt_trazo', composite=False)

# ---- The effects block before descriptors (lrFX) alone: a drop shadow and a colour overlay
# drawn, a bevel named. Checked by what the import makes of it.
from psd_tools.psd.color import Color as PsdColor
from psd_tools.psd.effects_layer import (BevelInfo, CommonStateInfo, EffectsLayer, ShadowInfo,
                                         SolidFillInfo)
from psd_tools.constants import ColorSpaceID, EffectOSType


def antiguos():
    w, h = 48, 32
    b = Builder(w, h)
    b.add('fondo', (0, 0, h, w), (230, 230, 230, 255))
    fx = EffectsLayer(version=0, items=[
        (EffectOSType.COMMON_STATE, CommonStateInfo(version=0, visible=1)),
        (EffectOSType.DROP_SHADOW, ShadowInfo(version=0, blur=4, intensity=0, angle=120, distance=4,
                                               color=PsdColor(ColorSpaceID.RGB, (0, 0, 0xFFFF, 0)),
                                               blend_mode=BlendMode.MULTIPLY, enabled=1, use_global_angle=0,
                                               opacity=191, native_color=PsdColor(ColorSpaceID.RGB, (0, 0, 0xFFFF, 0)))),
        (EffectOSType.SOLID_FILL, SolidFillInfo(version=2, blend_mode=BlendMode.NORMAL,
                                                color=PsdColor(ColorSpaceID.RGB, (0xFFFF, 0x8080, 0, 0)),
                                                opacity=128, enabled=1,
                                                native_color=PsdColor(ColorSpaceID.RGB, (0xFFFF, 0x8080, 0, 0)))),
        (EffectOSType.BEVEL, BevelInfo(version=0, enabled=1)),
    ])
    b.add('antigua', (4, 4, 14, 16), (20, 120, 40, 255), blocks=[(Tag.EFFECTS_LAYER, fx)])
    return b


antiguos().write('pt_efectos_antiguos', composite=False)

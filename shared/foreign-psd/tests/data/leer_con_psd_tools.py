"""Reads a PSD with psd-tools and writes what it finds, for the tests to compare.

Usage: leer_con_psd_tools.py FILE.psd OUT.txt. Lines of OUT:
  size WIDTH HEIGHT
  layer NAME_HEX KEY OPACITY VISIBLE RGBA_HEX   (bottom layer first; '_' for blanks in KEY)
  merged RGB_HEX
"""
import sys

from psd_tools import PSDImage

psd = PSDImage.open(sys.argv[1])
lines = [f'size {psd.width} {psd.height}']
for layer in psd:
    rec = layer._record
    # The name as psd-tools shows it, in UTF-8. It keeps each UTF-16 unit of the Unicode
    # block as one character, so a pair of surrogates is joined back first.
    name = layer.name.encode('utf-16-be', 'surrogatepass').decode('utf-16-be').encode().hex() or '-'
    img = layer.topil()
    if img.size != (psd.width, psd.height) or layer.offset != (0, 0):
        sys.exit(f'layer {layer.name!r}: bounds {layer.bbox}')
    px = img.convert('RGBA').tobytes().hex()
    lines.append(' '.join(['layer', name, rec.blend_mode.value.decode().replace(' ', '_'),
                           str(rec.opacity), str(int(layer.visible)), px]))
lines.append('merged ' + psd.topil().convert('RGB').tobytes().hex())
with open(sys.argv[2], 'w') as f:
    f.write('\n'.join(lines) + '\n')

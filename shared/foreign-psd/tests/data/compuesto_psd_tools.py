"""Writes psd-tools' own composite of each file's layers (not the merged image the file
stores), as raw RGB bytes row by row, to OUT_DIR/NAME.psd-tools.

Usage: compuesto_psd_tools.py OUT_DIR NAME.psd...
"""
import os
import sys

from psd_tools import PSDImage

for path in sys.argv[2:]:
    psd = PSDImage.open(path)
    image = psd.composite(ignore_preview=True).convert('RGB')
    name = os.path.basename(path)[:-len('.psd')]
    with open(os.path.join(sys.argv[1], name + '.psd-tools'), 'wb') as f:
        f.write(image.tobytes())

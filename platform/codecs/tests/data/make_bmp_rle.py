#!/usr/bin/python3
"""Writes the run-length encoded BMP fixtures and beside each the RGBA8 pixels that ImageMagick
reads from it (<name>.rgba, raw, row-major), and copies a few of them as seeds of the codecs
fuzzer (fuzz/corpus/fuzz_codecs).

RLE8 comes from ImageMagick itself (`-compress RLE` on an 8-bit palette image); ImageMagick
writes no RLE4, so those files, the top-down ones and the ones with delta escapes are built here
op by op. Where our reader and ImageMagick part ways on purpose (pixels no op reaches:
ImageMagick paints them with palette entry 0, we leave them transparent), the reference is
ImageMagick's picture with those pixels made transparent, and the script checks that the rest is
ImageMagick's to the byte.

Run from this directory with Debian's python3 (numpy) and /usr/bin/convert."""
import os
import shutil
import struct
import subprocess

import numpy as np

CONVERT = "/usr/bin/convert"
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../fuzz/corpus/fuzz_codecs")


def magick_rgba(path):
    """ImageMagick's decode: (height, width, 4) uint8."""
    w, h = map(int, subprocess.run(["/usr/bin/identify", "-format", "%w %h", path], check=True,
                                   capture_output=True, text=True).stdout.split())
    raw = subprocess.run([CONVERT, path, "-depth", "8", "RGBA:-"], check=True,
                         capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(h, w, 4).copy()


def palette(n):
    # Distinct colours, none black, so a pixel painted with the wrong entry shows.
    return [((37 * i + 11) % 256, (91 * i + 60) % 256, (53 * i + 200) % 256) for i in range(n)]


def bmp(width, height, bits, pal, data, top_down=False):
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits,
                       1 if bits == 8 else 2, len(data), 2835, 2835, len(pal), 0)
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in pal)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


class Rle:
    """Op-by-op writer that also keeps the index each pixel gets (None: no op reaches it).
    Rows are counted in stored order; `model` is returned in picture order."""

    def __init__(self, width, height, bits):
        self.w, self.h, self.bits = width, height, bits
        self.x = self.y = 0
        self.out = bytearray()
        self.px = [[None] * width for _ in range(height)]

    def _set(self, index):
        assert self.x < self.w, "runs stay inside the row: ImageMagick wraps, we cut"
        self.px[self.y][self.x] = index
        self.x += 1

    def run(self, n, value):
        self.out += bytes([n, value])
        for k in range(n):
            self._set(value if self.bits == 8 else (value >> 4 if k % 2 == 0 else value & 15))

    def absolute(self, indices):
        n = len(indices)
        assert 3 <= n <= 255
        if self.bits == 8:
            payload = bytes(indices)
        else:
            padded = list(indices) + [0] * (n % 2)
            payload = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
        self.out += bytes([0, n]) + payload + b"\0" * (len(payload) % 2)
        for i in indices:
            self._set(i)

    def eol(self):
        self.out += b"\0\0"
        self.x, self.y = 0, self.y + 1

    def delta(self, dx, dy):
        self.out += bytes([0, 2, dx, dy])
        self.x, self.y = self.x + dx, self.y + dy

    def eob(self):
        self.out += b"\0\1"

    def model(self, top_down):
        return self.px if top_down else self.px[::-1]


def expected(model, pal):
    h, w = len(model), len(model[0])
    a = np.zeros((h, w, 4), np.uint8)
    for y in range(h):
        for x in range(w):
            if model[y][x] is not None:
                a[y, x] = (*pal[model[y][x]], 255)
    return a


def write(name, data, model=None, pal=None):
    open(name + ".bmp", "wb").write(data)
    im = magick_rgba(name + ".bmp")
    if model is not None:
        want = expected(model, pal)
        drawn = want[..., 3] == 255
        assert (im[drawn] == want[drawn]).all(), name + ": ImageMagick reads other colours"
        assert (im[~drawn][:, :3] == np.array(pal[0], np.uint8)).all(), name
        im[~drawn] = 0
    open(name + ".rgba", "wb").write(im.tobytes())


def rle4_rows(width, height, top_down):
    # Every escape of RLE4: alternating-nibble runs, absolute runs of each length mod 4 (so every
    # padding case), a run that ends the row exactly, and an end of line per row.
    pal = palette(16)
    e = Rle(width, height, 4)
    for y in range(height):
        e.run(5, (y % 16) << 4 | (y + 3) % 16)
        for n in (3, 4, 5, 6):
            e.absolute([(y + k * 7 + n) % 16 for k in range(n)])
        e.run(width - e.x, 0x99)
        e.eol()
    e.eob()
    return bmp(width, height, 4, pal, bytes(e.out), top_down), e.model(top_down), pal


def rle8_skips():
    # Delta escapes, a row ended early and a bitmap ended early: what they skip stays
    # transparent.
    width, height = 13, 7
    pal = palette(40)
    e = Rle(width, height, 8)
    e.run(4, 5), e.absolute([1, 2, 3, 4, 6]), e.run(4, 7), e.eol()
    e.run(3, 8), e.delta(4, 0), e.run(6, 9), e.eol()
    e.run(2, 10), e.eol()  # the rest of this row is skipped
    e.absolute([11, 12, 13]), e.delta(2, 1), e.run(5, 14), e.eol()  # into the next row
    e.run(13, 15), e.eol()
    e.run(6, 16), e.eob()  # the bitmap ends within its last row
    # ImageMagick 6 reads two bytes past an end of bitmap that comes before the last row.
    return bmp(width, height, 8, pal, bytes(e.out) + b"\0\0"), e.model(False), pal


def main():
    # RLE8 by ImageMagick: 40 colours in bands with a noisy column, so it writes both runs and
    # absolute runs; 29 wide, an odd width.
    w, h = 29, 11
    rng = np.random.default_rng(7)
    idx = np.array([[(y * 3 + x // 6) % 40 for x in range(w)] for y in range(h)])
    idx[:, 17:20] = rng.integers(0, 40, (h, 3))
    pal = np.array(palette(40), np.uint8)
    subprocess.run([CONVERT, "-size", f"{w}x{h}", "-depth", "8", "rgb:-", "-type", "Palette",
                    "-compress", "RLE", "BMP3:bmp_rle8.bmp"], input=pal[idx].tobytes(), check=True)
    data = open("bmp_rle8.bmp", "rb").read()
    assert struct.unpack_from("<HI", data, 28) == (8, 1), "ImageMagick did not write RLE8"
    write("bmp_rle8", data)
    # The same data stored top-down: the picture is the other way up.
    top = bytearray(data)
    struct.pack_into("<i", top, 22, -struct.unpack_from("<i", data, 22)[0])
    write("bmp_rle8_topdown", bytes(top))

    for name, top_down in (("bmp_rle4", False), ("bmp_rle4_topdown", True)):
        data, model, pal4 = rle4_rows(31, 6, top_down)
        write(name, data, model, pal4)
    data, model, pal8 = rle8_skips()
    write("bmp_rle8_skips", data, model, pal8)

    os.makedirs(CORPUS, exist_ok=True)
    for name in ("bmp_rle8", "bmp_rle4_topdown", "bmp_rle8_skips"):
        shutil.copyfile(name + ".bmp", os.path.join(CORPUS, name + ".bmp"))


if __name__ == "__main__":
    main()

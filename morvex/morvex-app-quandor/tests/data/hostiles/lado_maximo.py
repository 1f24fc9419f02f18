#!/usr/bin/env python3
"""Images of a given size in every raster format the loader reads, small on disk whatever the
size: a GIF of one tiny frame, a PNG of one colour, a JPEG of one grey, a PSD whose merged image
is RLE, an RLE8 BMP, an RLE TGA, a run-length HDR, a PGM and an SVG of one square.

    lado_maximo.py DIR [WIDTH HEIGHT [FORMAT...]]

Written into DIR (a test's own temporary directory) as lado.<ext>; 16384 × 16384 when no size
is given. Past the editor's limit (a side of 30000, 2^28 pixels) a file holds its header and
one row: its size is all such a file is read for; so does a PGM past a million pixels. Nothing
here is committed."""
import os
import struct
import sys
import zlib

out = sys.argv[1] if len(sys.argv) > 1 else "."
W = int(sys.argv[2]) if len(sys.argv) > 3 else 16384
H = int(sys.argv[3]) if len(sys.argv) > 3 else 16384
pedidos = sys.argv[4:]
# Past the editor's limit a file is read for its header only: past it, one row of data.
F = 1 if W > 30000 or H > 30000 or W * H > 1 << 28 else H


def gif():
    # Logical screen W × H, global table of 2 colours, one 1 × 1 frame (LZW min code size 2).
    b = b"GIF89a" + struct.pack("<HH", W, H) + bytes([0x80, 0, 0]) + b"\x10\x20\x30\xff\xff\xff"
    b += b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + b"\x00" + b"\x02\x02\x44\x01\x00" + b"\x3b"
    return b


def png():
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    row = b"\x00" + b"\x40\x80\xc0\xff" * W
    z = zlib.compressobj(9)
    data = b"".join(z.compress(row) for _ in range(F)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def psd():
    # No layers; the merged image RLE: each row of W bytes of one value as runs of up to 128
    # (a run of one is a literal byte).
    runs = (W + 127) // 128
    row = b"".join(bytes([(257 - min(128, W - i * 128)) % 256, 0x80]) for i in range(runs))
    counts = struct.pack(">H", len(row)) * (3 * H)  # the header part: all rows' counts
    head = b"8BPS" + struct.pack(">H", 1) + b"\0" * 6 + struct.pack(">HIIHH", 3, H, W, 8, 3)
    return head + struct.pack(">III", 0, 0, 0) + struct.pack(">H", 1) + counts + row * (3 * F)


def jpeg():
    # Baseline, one grey component. Each Huffman table holds one code, "0": DC difference 0 and
    # end of block, so every 8 × 8 block is two zero bits and the image is mid-grey.
    def seg(marker, d):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(d) + 2) + d
    dqt = seg(0xDB, b"\x00" + b"\x01" * 64)
    sof = seg(0xC0, struct.pack(">BHHB", 8, H, W, 1) + b"\x01\x11\x00")
    one = bytes([1] + [0] * 15) + b"\x00"
    dht = seg(0xC4, b"\x00" + one + b"\x10" + one)
    sos = seg(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    blocks = ((W + 7) // 8) * ((F + 7) // 8)
    return b"\xff\xd8" + dqt + sof + dht + sos + b"\x00" * ((blocks + 3) // 4) + b"\xff\xd9"


def bmp():
    # RLE8, bottom-up: each row runs of 255 pixels of palette entry 1, then an end of line.
    row = b"".join(bytes([min(255, W - x), 1]) for x in range(0, W, 255)) + b"\x00\x00"
    data = row * F + b"\x00\x01"
    palette = b"\x00\x00\x00\x00" + b"\xc0\x80\x40\x00"
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 1, len(data), 2835, 2835, 2, 2)
    off = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + palette + data


def tga():
    # Run-length true colour, top-down: packets of 128 pixels of one BGRA colour.
    head = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, W, H, 32, 0x28)
    row = b"".join(bytes([0x80 | (min(128, W - x) - 1)]) + b"\xc0\x80\x40\xff" for x in range(0, W, 128))
    return head + row * F + b"\0" * 8 + b"TRUEVISION-XFILE.\0"


def hdr():
    head = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + ("-Y %d +X %d\n" % (H, W)).encode()
    if 8 <= W < 32768:
        # Adaptive run-length scanlines: each of the four planes runs of 127 of one value.
        row = b"\x02\x02" + struct.pack(">H", W)
        for v in (0x80, 0x40, 0x20, 0x81):
            row += b"".join(bytes([128 + min(127, W - x), v]) for x in range(0, W, 127))
        return head + row * F
    return head + b"\x80\x40\x20\x81" * (W * F)


def pgm():
    head = b"P5\n%d %d\n255\n" % (W, H)
    return head + (b"\x80" * (W * H) if W * H <= 1_000_000 else b"")


def svg():
    return (b'<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">'
            b'<rect width="1" height="1" fill="#c08040"/></svg>' % (W, H))


todos = (("lado.gif", gif), ("lado.png", png), ("lado.psd", psd), ("lado.jpg", jpeg),
         ("lado.bmp", bmp), ("lado.tga", tga), ("lado.hdr", hdr), ("lado.pgm", pgm), ("lado.svg", svg))
for name, make in todos:
    if pedidos and name.split(".")[1] not in pedidos:
        continue
    with open(os.path.join(out, name), "wb") as f:
        f.write(make())

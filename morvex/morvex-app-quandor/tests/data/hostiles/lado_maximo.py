#!/usr/bin/env python3
"""Images of 16384 × 16384 pixels (2^28, the decoders' limit) in four formats, small on disk:
a GIF of one tiny frame, a PNG of one colour, a JPEG of one grey and a PSD whose merged image
is RLE. Written into the directory given as the first argument (a test's own temporary
directory); nothing here is committed."""
import os
import struct
import sys
import zlib

N = 16384
out = sys.argv[1] if len(sys.argv) > 1 else "."


def gif():
    # Logical screen N × N, global table of 2 colours, one 1 × 1 frame (LZW min code size 2).
    b = b"GIF89a" + struct.pack("<HH", N, N) + bytes([0x80, 0, 0]) + b"\x10\x20\x30\xff\xff\xff"
    b += b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + b"\x00" + b"\x02\x02\x44\x01\x00" + b"\x3b"
    return b


def png():
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    row = b"\x00" + b"\x40\x80\xc0\xff" * N
    z = zlib.compressobj(9)
    data = b"".join(z.compress(row) for _ in range(N)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def psd():
    # No layers; the merged image RLE: each row of N bytes of one value as 128-byte runs.
    runs = (N + 127) // 128
    row = b"".join(bytes([257 - min(128, N - i * 128), 0x80]) for i in range(runs))
    counts = struct.pack(">H", len(row)) * (3 * N)
    head = b"8BPS" + struct.pack(">H", 1) + b"\0" * 6 + struct.pack(">HIIHH", 3, N, N, 8, 3)
    return head + struct.pack(">III", 0, 0, 0) + struct.pack(">H", 1) + counts + row * (3 * N)


def jpeg():
    # Baseline, one grey component. Each Huffman table holds one code, "0": DC difference 0 and
    # end of block, so every 8 × 8 block is two zero bits and the image is mid-grey.
    def seg(marker, d):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(d) + 2) + d
    dqt = seg(0xDB, b"\x00" + b"\x01" * 64)
    sof = seg(0xC0, struct.pack(">BHHB", 8, N, N, 1) + b"\x01\x11\x00")
    one = bytes([1] + [0] * 15) + b"\x00"
    dht = seg(0xC4, b"\x00" + one + b"\x10" + one)
    sos = seg(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    blocks = (N // 8) * (N // 8)
    return b"\xff\xd8" + dqt + sof + dht + sos + b"\x00" * (blocks // 4) + b"\xff\xd9"


for name, make in (("lado.gif", gif), ("lado.png", png), ("lado.psd", psd), ("lado.jpg", jpeg)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(make())

#!/usr/bin/env python3
"""Raster files of 8192 × 8192 pixels that cost a decoder far more than their size suggests:
a Radiance HDR whose scanlines are run-length encoded (about 4 MiB), and an animated WebP of
136 bytes whose canvas is 8192² and whose two frames are one pixel each. Written into the
directory given as the first argument (a test's own temporary directory); nothing here is
committed."""
import os
import struct
import sys

N = 8192
out = sys.argv[1] if len(sys.argv) > 1 else "."


def hdr():
    # Each scanline in the adaptive RLE form: 2, 2, width, then each of R, G, B, E as runs of at
    # most 127 equal bytes. A gradient down the image, so the rows differ.
    head = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (N, N)
    runs = [min(127, N - i) for i in range(0, N, 127)]
    rows = []
    for y in range(N):
        v = (y * 255) // (N - 1)
        row = bytearray(b"\x02\x02" + struct.pack(">H", N))
        for value in (v, 255 - v, 128, 128):
            for n in runs:
                row += bytes([128 + n, value])
        rows.append(bytes(row))
    return head + b"".join(rows)


def vp8l_pixel(argb):
    # A lossless 1 × 1 bitstream: no transform, no colour cache, no meta codes, then five
    # prefix codes of one 8-bit symbol each (green, red, blue, alpha, distance), which cost the
    # pixel no bits at all.
    bits, n = 0, 0

    def put(value, width):
        nonlocal bits, n
        bits |= value << n
        n += width

    put(0, 14), put(0, 14), put(1, 1), put(0, 3)  # width − 1, height − 1, alpha used, version
    put(0, 1), put(0, 1), put(0, 1)
    a, r, g, b = (argb >> 24) & 255, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255
    for symbol in (g, r, b, a, 0):
        put(1, 1), put(0, 1), put(1, 1), put(symbol, 8)
    data = b"\x2f" + bits.to_bytes((n + 7) // 8, "little")
    return b"VP8L" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def webp():
    def frame(x, y, argb):
        body = struct.pack("<I", x // 2)[:3] + struct.pack("<I", y // 2)[:3]
        body += struct.pack("<I", 0)[:3] + struct.pack("<I", 0)[:3]  # 1 × 1: width − 1, height − 1
        body += struct.pack("<I", 100)[:3] + b"\x00"  # 100 ms, blend, no disposal
        body += vp8l_pixel(argb)
        return b"ANMF" + struct.pack("<I", len(body)) + body

    vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x12, 0, 0, 0])  # animation, alpha
    vp8x += struct.pack("<I", N - 1)[:3] + struct.pack("<I", N - 1)[:3]
    anim = b"ANIM" + struct.pack("<I", 6) + struct.pack("<IH", 0, 0)
    body = b"WEBP" + vp8x + anim + frame(0, 0, 0xFF204080) + frame(N - 2, N - 2, 0x80FF0000)
    return b"RIFF" + struct.pack("<I", len(body)) + body


for name, make in (("pesado.hdr", hdr), ("pesado.webp", webp)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(make())

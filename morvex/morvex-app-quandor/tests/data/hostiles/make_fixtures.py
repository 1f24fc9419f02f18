#!/usr/bin/env python3
"""Small hostile inputs for the loader and `info`. Run from this directory; outputs are committed.

nombres.psd   2×2 RGB, two layers: a legacy (Pascal) name with an escape sequence, CR and NUL,
              and a Unicode (luni) name with a right-to-left override and a line feed.
nombres.svg   two groups whose ids hold a right-to-left override, a line feed, bidirectional isolates and a C1 control.
"""
import struct


def be(fmt, *v):
    return struct.pack(">" + fmt, *v)


def pascal(name: bytes) -> bytes:
    b = bytes([len(name)]) + name
    while len(b) % 4:
        b += b"\0"
    return b


def luni(text: str) -> bytes:
    u = text.encode("utf-16-be")
    data = be("I", len(text)) + u
    if len(data) % 2:
        data += b"\0"
    return b"8BIMluni" + be("I", len(data)) + data


def psd(width, height, layers):
    """layers: list of (legacy name bytes, unicode name or None, RGBA value)."""
    n = width * height
    records = b""
    channels = b""
    for legacy, uni, rgba in layers:
        ids = [-1, 0, 1, 2]
        values = [rgba[3], rgba[0], rgba[1], rgba[2]]
        rec = be("iiii", 0, 0, height, width) + be("H", 4)
        for i in ids:
            rec += be("hI", i, 2 + n)
        extra = be("I", 0) + be("I", 0) + pascal(legacy)
        if uni is not None:
            extra += luni(uni)
        rec += b"8BIMnorm" + bytes([255, 0, 0, 0]) + be("I", len(extra)) + extra
        records += rec
        for v in values:
            channels += be("H", 0) + bytes([v]) * n
    info = be("h", len(layers)) + records + channels
    if len(info) % 2:
        info += b"\0"
    section = be("I", len(info)) + info + be("I", 0)
    out = b"8BPS" + be("H", 1) + b"\0" * 6 + be("HIIHH", 3, height, width, 8, 3)
    out += be("I", 0) + be("I", 0) + be("I", len(section)) + section
    out += be("H", 0) + bytes([200]) * (3 * n)
    return out


with open("nombres.psd", "wb") as f:
    f.write(psd(2, 2, [(b"\x1b[31mrojo\rX\0Y", None, (255, 0, 0, 255)),
                       (b"legado", "abc\u202edef\nfin", (0, 0, 255, 128))]))

with open("nombres.svg", "w", encoding="utf-8") as f:
    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">\n'
            '<g id="izq&#x202E;der&#10;y"><rect width="2" height="2" fill="red"/></g>\n'
            '<g id="&#x2066;aislado&#x2069;&#x9b;fin"><rect x="2" width="2" height="2" fill="blue"/></g>\n'
            '</svg>\n')

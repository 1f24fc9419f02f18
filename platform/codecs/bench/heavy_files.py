#!/usr/bin/python3
"""Writes the heavy raster files the decoders are measured on (nothing here is committed) and,
with --measure BIN..., runs `BIN info FILE` on each under /usr/bin/time -v and prints the
wall time and peak resident memory.

usage: heavy_files.py OUT_DIR [--measure MORVEX ...]
"""
import os
import struct
import subprocess
import sys

SIDE = 16384  # 2^28 pixels


def bmp(path, side=SIDE):
    row = (side * 3 + 3) // 4 * 4
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + row * side, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, row * side, 2835, 2835, 0, 0))
        line = bytes((x * 7) & 255 for x in range(row))
        for _ in range(side):
            f.write(line)


def bmp_rle(path, side=SIDE):
    # RLE8, each row runs of 255 of one index and an end of line.
    pal = b"".join(bytes([i, 255 - i, (i * 7) & 255, 0]) for i in range(256))
    rows = []
    for y in range(side):
        row = bytearray()
        left = side
        while left:
            n = min(255, left)
            row += bytes([n, y & 255])
            left -= n
        rows.append(bytes(row) + b"\x00\x00")
    data = b"".join(rows) + b"\x00\x01"
    off = 54 + len(pal)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off))
        f.write(struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(data), 2835, 2835, 256, 0))
        f.write(pal + data)


def gif(path, side=SIDE):
    # A 1 × 1 frame on a side × side screen: 43 bytes.
    with open(path, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HHBBB", side, side, 0x80, 0, 0))
        f.write(bytes([0, 0, 0, 255, 255, 255]))
        f.write(b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + bytes([2, 2, 0x44, 0x01, 0, 0x3B]))


def tga(path, side=SIDE):
    # Run-length RGB, each row one colour in runs of 128.
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, side, side, 24, 0))
        for y in range(side):
            f.write(bytes([0xFF, y & 255, 40, 90]) * (side // 128))


def jpeg_scans(path, scans=990, side=SIDE):
    # A real progressive grey picture (PIL, about ten scans), its last AC scan repeated until
    # the file holds `scans` scans: each is a pass over every block.
    from PIL import Image

    tmp = path + ".base.jpg"
    Image.new("L", (side, side), 128).save(tmp, progressive=True, quality=80)
    data = open(tmp, "rb").read()
    os.unlink(tmp)
    sos = [i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] == 0xDA]
    last = data[sos[-1]:data.rindex(b"\xff\xd9")]
    out = data[:data.rindex(b"\xff\xd9")] + last * (scans - len(sos)) + b"\xff\xd9"
    open(path, "wb").write(out)


def psd(path, side=SIDE):
    # One RGB layer and the composite, both run-length coded rows of one colour.
    def rle_rows(value):
        row = bytes([0x81, value]) * (side // 128)  # runs of 128
        return row

    def channel(value):
        row = rle_rows(value)
        return struct.pack(">H", 1) + struct.pack(">H", len(row)) * side + row * side

    chans = [channel(v) for v in (200, 120, 40)]
    rec = struct.pack(">iiiiH", 0, 0, side, side, 3)
    for i, c in enumerate(chans):
        rec += struct.pack(">hI", i, len(c))
    name = b"\x05capa1" + b"\x00\x00"
    extra = struct.pack(">I", 0) + struct.pack(">I", 0) + name
    rec += b"8BIMnorm" + bytes([255, 0, 0, 0]) + struct.pack(">I", len(extra)) + extra
    layer_info = struct.pack(">h", 1) + rec + b"".join(chans)
    if len(layer_info) % 2:
        layer_info += b"\x00"
    lmi = struct.pack(">I", len(layer_info)) + layer_info + struct.pack(">I", 0)
    comp_row = rle_rows(90)
    composite = struct.pack(">H", 1) + struct.pack(">H", len(comp_row)) * (side * 3) + comp_row * (side * 3)
    with open(path, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", 3, side, side, 8, 3))
        f.write(struct.pack(">I", 0) + struct.pack(">I", 0))
        f.write(struct.pack(">I", len(lmi)) + lmi)
        f.write(composite)


FILES = {"big.bmp": bmp, "rle.bmp": bmp_rle, "screen.gif": gif, "big.tga": tga, "scans.jpg": jpeg_scans, "limit.psd": psd}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in FILES.items():
        p = os.path.join(out, name)
        if not os.path.exists(p):
            make(p)
    if "--measure" in sys.argv:
        for binary in sys.argv[sys.argv.index("--measure") + 1:]:
            for name in FILES:
                r = subprocess.run(["/usr/bin/time", "-v", "timeout", "200", binary, "info", os.path.join(out, name)],
                                   capture_output=True, text=True)
                peak = next(l for l in r.stderr.splitlines() if "Maximum resident" in l).split()[-1]
                wall = next(l for l in r.stderr.splitlines() if "Elapsed (wall" in l).split()[-1]
                first = (r.stdout.splitlines() or r.stderr.splitlines() or [""])[0][:100]
                print(f"{binary}\t{name}\t{wall}\t{int(peak) // 1024} MiB\t{first}")


if __name__ == "__main__":
    main()

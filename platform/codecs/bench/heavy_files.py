#!/usr/bin/python3
"""Writes the heavy raster files the decoders are measured on (nothing here is committed) and,
with --measure BIN..., runs `BIN info FILE` on each under /usr/bin/time -v and prints the
wall time and peak resident memory.

usage: heavy_files.py OUT_DIR [--measure MORVEX ...] [--only NAME ...]

The PSDs at the canvas limit (16384², one RLE layer and the merged image, 24 MiB files), peak
resident memory of `morvex info` (load about 6 on 15 cores):
  limit.psd        3,371 MiB, 3.8 s  ->  91 MiB, 0.7 s (its tiles all alike: the store keeps one)
  limit_tiles.psd  3,371 MiB, 2.4 s  ->  1,128 MiB, 0.9 s (1 GiB of distinct tiles)
Before, the import held the layer's planes (768 MiB), the decoded merged image (1 GiB), the
layer's canvas (1 GiB) and then the tiles; now it decodes the layer from the file's bytes into
the tiles a band of 256 rows at a time and leaves the merged image in the file. In the window
(morvex/morvex-app-quandor/bench/pesados_ventana.py): 3,465 -> 1,240 MiB and 3,466 -> 2,264 MiB,
the rest being the 1 GiB composite the canvas shows.
The same layer with a canvas-sized user mask (load 9-13), whole mask -> by bands:
  limit_mask.psd             1,358 MiB, 1.1-1.3 s  ->  1,349 MiB, 1.1-1.4 s (mask tiles all distinct)
  limit_mask_flat.psd        1,103 MiB, 0.9-1.3 s  ->  1,118 MiB, 1.0-1.2 s (white, a black square)
  limit_plain_mask.psd         562 MiB, 1.0-1.4 s  ->    310 MiB, 1.0-1.5 s (one-colour layer)
  limit_plain_mask_flat.psd    558 MiB, 1.1-1.3 s  ->     94 MiB, 1.0 s
The mask went whole through its plane and its canvas (512 MiB at once); now it goes from the
file's bytes into the tiles a band at a time (8-12 MiB of bands), checked once as the file is
read and decoded again into the bands. Under a layer of distinct tiles the peak is the store's
tiles at the end (the layer's 1 GiB and the mask's 256 MiB when no two of its tiles are alike),
not the mask's moment; in the window 2,453-2,754 -> 2,453-2,523 MiB and 2,260-2,525 ->
2,243-2,244 MiB. limit_plain_mask_flat.psd in the window: 1,174-1,244 -> 1,244-1,246 MiB, the
composite's 1 GiB and what composing the masked layer holds (limit.psd, unmasked: 1,174-1,179
in both builds), not the import.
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


def psd(path, side=SIDE, varied=False, mask=None):
    # One RGB layer and the composite, both run-length coded rows in runs of 128. Plain, each
    # channel is one colour (its tiles are all alike, and the store keeps one); varied, red
    # follows the tile column, green the tile row and blue a ramp, so that no two of the
    # layer's 256-pixel tiles are alike and the store holds the whole picture. With a mask, the
    # layer has a canvas-sized user mask whose tiles are all different as well ("varied"), or
    # one as masks mostly are ("flat"): white with a black square in its middle, its tiles
    # nearly all alike.
    def rle_row(values):
        return b"".join(bytes([0x81, v]) for v in values)

    runs = side // 128
    if varied:
        rows = [
            lambda y: rle_row(((r // 2) * 4) & 255 for r in range(runs)),
            lambda y: rle_row([((y // 256) * 4) & 255] * runs),
            lambda y: rle_row((r + y) & 255 for r in range(runs)),
        ]
    else:
        rows = [lambda y, v=v: rle_row([v] * runs) for v in (200, 120, 40)]
    ids = [0, 1, 2]
    if mask == "varied":
        # Each tile's left half follows its column, its right half its row.
        rows.append(lambda y: rle_row(((r // 2) * 4 if r % 2 == 0 else (y // 256) * 4 + 1) & 255 for r in range(runs)))
    elif mask == "flat":
        inside = lambda v: runs // 4 <= v < runs * 3 // 4
        rows.append(lambda y: rle_row(0 if inside(r) and inside(y // 128) else 255 for r in range(runs)))
    if mask:
        ids.append(-2)

    def channel(row_of):
        data = [row_of(y) for y in range(side)]
        return struct.pack(">H", 1) + b"".join(struct.pack(">H", len(r)) for r in data) + b"".join(data)

    chans = [channel(r) for r in rows]
    rec = struct.pack(">iiiiH", 0, 0, side, side, len(chans))
    for i, c in zip(ids, chans):
        rec += struct.pack(">hI", i, len(c))
    name = b"\x05capa1" + b"\x00\x00"
    # The mask's rectangle, default colour 0, no flags, two bytes of padding.
    mask_data = struct.pack(">iiiiBBH", 0, 0, side, side, 0, 0, 0) if mask else b""
    extra = struct.pack(">I", len(mask_data)) + mask_data + struct.pack(">I", 0) + name
    rec += b"8BIMnorm" + bytes([255, 0, 0, 0]) + struct.pack(">I", len(extra)) + extra
    layer_info = struct.pack(">h", 1) + rec + b"".join(chans)
    if len(layer_info) % 2:
        layer_info += b"\x00"
    lmi = struct.pack(">I", len(layer_info)) + layer_info + struct.pack(">I", 0)
    comp_row = rle_row([90] * runs)
    composite = struct.pack(">H", 1) + struct.pack(">H", len(comp_row)) * (side * 3) + comp_row * (side * 3)
    with open(path, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", 3, side, side, 8, 3))
        f.write(struct.pack(">I", 0) + struct.pack(">I", 0))
        f.write(struct.pack(">I", len(lmi)) + lmi)
        f.write(composite)


WEBP_SIDE = 16383  # libwebp's largest side


def webp_lossy(path, side=WEBP_SIDE):
    # Pillow through libwebp, quality 75, on flat steps of colour.
    import numpy as np
    from PIL import Image

    # Steps of 512 pixels: at this size the macroblock headers of a fine gradient, or of
    # anything at effort 0, overflow VP8's first partition (512 KiB).
    x = (np.arange(side, dtype=np.uint32) // 512 * 8).astype(np.uint8)
    a = np.empty((side, side, 3), np.uint8)
    a[..., 0] = x[None, :]
    a[..., 1] = x[:, None]
    a[..., 2] = 128
    Image.fromarray(a, "RGB").save(path, quality=75)


def webp_lossless(path, side=WEBP_SIDE):
    # Pillow through libwebp at its least effort (76 MB; Pillow and the encoder take 8 GB for a
    # dozen seconds) on gradients and their exclusive or.
    import numpy as np
    from PIL import Image

    x = (np.arange(side, dtype=np.uint32) * 255 // (side - 1)).astype(np.uint8)
    a = np.empty((side, side, 4), np.uint8)
    a[..., 0] = x[None, :]
    a[..., 1] = x[:, None]
    a[..., 2] = x[None, :] ^ x[:, None]
    a[..., 3] = 255
    Image.fromarray(a, "RGBA").save(path, lossless=True, quality=0, method=0)


def webp_flat(path, side=WEBP_SIDE):
    # A lossless bitstream of one colour: every prefix code has a single symbol, so the pixels
    # take no bits and the file is a few dozen bytes, but the decoder still makes every pixel.
    bits = []

    def put(v, n):
        bits.extend((v >> i) & 1 for i in range(n))

    put(side - 1, 14), put(side - 1, 14), put(1, 1), put(0, 3)  # size, alpha used, version 0
    put(0, 1)  # no transform
    put(0, 1)  # no colour cache
    put(0, 1)  # no meta prefix codes
    for symbol in (0, 200, 60, 255, 0):  # green, red, blue, alpha, distance
        put(1, 1), put(0, 1), put(1, 1), put(symbol, 8)  # simple code, one 8-bit symbol
    data = bytearray(b"\x2f")
    for i in range(0, len(bits), 8):
        data.append(sum(b << j for j, b in enumerate(bits[i:i + 8])))
    if len(data) % 2:
        data.append(0)
    chunk = b"VP8L" + struct.pack("<I", len(data)) + bytes(data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk)


def webp_animated(path, side=WEBP_SIDE):
    # Two frames on a canvas of libwebp's largest side, each the lossy picture's bitstream.
    tmp = path + ".frame.webp"
    webp_lossy(tmp, side)
    still = open(tmp, "rb").read()
    os.unlink(tmp)
    vp8 = still[12:]  # the VP8 chunk, header and all

    def le(v, n):
        return v.to_bytes(n, "little")

    body = b"WEBP" + b"VP8X" + le(10, 4) + le(0x02, 4) + le(side - 1, 3) + le(side - 1, 3)
    body += b"ANIM" + le(6, 4) + le(0, 4) + le(0, 2)
    for _ in range(2):
        frame = le(0, 3) + le(0, 3) + le(side - 1, 3) + le(side - 1, 3) + le(100, 3) + b"\x00" + vp8
        body += b"ANMF" + le(len(frame), 4) + frame + (b"\x00" if len(frame) % 2 else b"")
    with open(path, "wb") as f:
        f.write(b"RIFF" + le(len(body), 4) + body)


def png_interlaced(path, side=SIDE):
    # Adam7, 8-bit RGB, each pass's rows one colour a row, deflated at level 1.
    import zlib

    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    z = zlib.compressobj(1)
    out = []
    for x0, y0, dx, dy in passes:
        pw, ph = (side - x0 + dx - 1) // dx, (side - y0 + dy - 1) // dy
        if pw == 0 or ph == 0:
            continue
        for r in range(ph):
            y = y0 + r * dy
            out.append(z.compress(b"\x00" + bytes([y & 255, (y >> 6) & 255, 90]) * pw))
    out.append(z.flush())
    idat = b"".join(out)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 1)))
        for i in range(0, len(idat), 1 << 24):
            f.write(chunk(b"IDAT", idat[i:i + (1 << 24)]))
        f.write(chunk(b"IEND", b""))


def psd_varied(path, side=SIDE):
    psd(path, side, varied=True)


def psd_mask(path, side=SIDE):
    psd(path, side, varied=True, mask="varied")


def psd_mask_flat(path, side=SIDE):
    psd(path, side, varied=True, mask="flat")


def psd_plain_mask(path, side=SIDE):
    # A one-colour layer (one tile kept) under each mask: the mask's own cost alone.
    psd(path, side, mask="varied")


def psd_plain_mask_flat(path, side=SIDE):
    psd(path, side, mask="flat")


FILES = {"big.bmp": bmp, "rle.bmp": bmp_rle, "screen.gif": gif, "big.tga": tga, "scans.jpg": jpeg_scans, "limit.psd": psd,
         "lossy.webp": webp_lossy, "lossless.webp": webp_lossless, "flat.webp": webp_flat,
         "animated.webp": webp_animated,
         "interlaced.png": png_interlaced, "limit_tiles.psd": psd_varied,
         "limit_mask.psd": psd_mask, "limit_mask_flat.psd": psd_mask_flat,
         "limit_plain_mask.psd": psd_plain_mask, "limit_plain_mask_flat.psd": psd_plain_mask_flat}


def after(flag):
    # The arguments after `flag`, up to the next flag.
    if flag not in sys.argv:
        return None
    rest = sys.argv[sys.argv.index(flag) + 1:]
    return [a for a in rest[:next((k for k, a in enumerate(rest) if a.startswith("--")), len(rest))]]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    names = after("--only") or list(FILES)
    for name in names:
        p = os.path.join(out, name)
        if not os.path.exists(p):
            FILES[name](p)
    for binary in after("--measure") or []:
        for name in names:
            r = subprocess.run(["/usr/bin/time", "-v", "timeout", "200", binary, "info", os.path.join(out, name)],
                               capture_output=True, text=True)
            peak = next(l for l in r.stderr.splitlines() if "Maximum resident" in l).split()[-1]
            wall = next(l for l in r.stderr.splitlines() if "Elapsed (wall" in l).split()[-1]
            first = (r.stdout.splitlines() or r.stderr.splitlines() or [""])[0][:100]
            print(f"{binary}\t{name}\t{wall}\t{int(peak) // 1024} MiB\t{first}")


if __name__ == "__main__":
    main()

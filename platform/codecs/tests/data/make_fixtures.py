#!/usr/bin/python3
"""Writes the decoder fixtures: one small image per format variant, made by Pillow or
ImageMagick, and beside each the RGBA8 pixels that an independent decoder (Pillow, or the
pattern itself for lossless files) reads from it (<name>.rgba, raw, row-major).

Run from this directory with Debian's python3 (Pillow, numpy) and /usr/bin/convert."""
import os
import subprocess

import numpy as np
from PIL import Image

W, H = 7, 5
CONVERT = "/usr/bin/convert"


def pattern_rgba():
    a = np.zeros((H, W, 4), np.uint8)
    for y in range(H):
        for x in range(W):
            a[y, x] = (x * 36, y * 60, (x * y * 17 + 3) % 256, 255 - (x + y) * 20)
    return a


def pattern_rgba16():
    # Low bytes that do not repeat the high byte, so that a decoder which truncates instead
    # of rounding gives other values.
    a = pattern_rgba().astype(np.uint32) * 257
    for y in range(H):
        for x in range(W):
            a[y, x] = np.clip(a[y, x].astype(np.int64) + ((x * 97 + y * 31) % 255) - 127, 0, 65535)
    return a.astype(np.uint16)


def to8(a16):
    return ((a16.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)


def save_ref(name, rgba):
    assert rgba.shape == (H, W, 4) and rgba.dtype == np.uint8, name
    open(name + ".rgba", "wb").write(rgba.tobytes())


def pil_rgba(path):
    im = Image.open(path)
    im.seek(0)
    return np.asarray(im.convert("RGBA"))


def magick(args, stdin=None):
    subprocess.run([CONVERT] + args, input=stdin, check=True)


def opaque(a):
    b = a.copy()
    b[..., 3] = 255
    return b


def main():
    p = pattern_rgba()
    img = Image.fromarray(p, "RGBA")
    rgb = Image.fromarray(p[..., :3].copy(), "RGB")
    grey = Image.fromarray(p[..., 0].copy(), "L")

    def grey_rgba(g, alpha=None):
        out = np.stack([g, g, g, np.full_like(g, 255) if alpha is None else alpha], axis=-1)
        return out.astype(np.uint8)

    # PNG
    img.save("png_rgba8.png"); save_ref("png_rgba8", p)
    rgb.save("png_rgb8.png"); save_ref("png_rgb8", opaque(p))
    p16 = pattern_rgba16()
    magick(["-size", f"{W}x{H}", "-depth", "16", "-endian", "MSB", "rgba:-", "PNG64:png_rgba16.png"],
           stdin=p16.astype(">u2").tobytes())
    save_ref("png_rgba16", to8(p16))
    g16 = p16[..., 0].copy()
    magick(["-size", f"{W}x{H}", "-depth", "16", "-endian", "MSB", "gray:-",
            "-define", "png:color-type=0", "-define", "png:bit-depth=16", "png_grey16.png"],
           stdin=g16.astype(">u2").tobytes())
    save_ref("png_grey16", grey_rgba(to8(g16)))
    bw = Image.fromarray(((p[..., 0] > 100) * 255).astype(np.uint8), "L").convert("1")
    bw.save("png_grey1.png"); save_ref("png_grey1", grey_rgba(np.asarray(bw.convert("L"))))
    la = Image.fromarray(np.stack([p[..., 1], p[..., 3]], -1), "LA")
    la.save("png_grey_alpha.png"); save_ref("png_grey_alpha", grey_rgba(p[..., 1], p[..., 3]))
    # Palette with one colour made transparent by tRNS.
    pal = rgb.quantize(colors=64, method=Image.Quantize.MEDIANCUT)
    pal.info["transparency"] = 0
    pal.save("png_palette_trns.png", transparency=0)
    ref = np.asarray(pal.convert("RGB"))
    ref = np.concatenate([ref, np.where(np.asarray(pal) == 0, 0, 255)[..., None]], -1).astype(np.uint8)
    save_ref("png_palette_trns", ref)
    # Grey with a tRNS colour key: every pixel of grey value 72 is transparent.
    grey.save("png_grey_trns.png", transparency=72)
    g = np.asarray(grey)
    save_ref("png_grey_trns", grey_rgba(g, np.where(g == 72, 0, 255)))
    magick(["png_rgba8.png", "-interlace", "PNG", "PNG32:png_interlaced.png"])
    save_ref("png_interlaced", p)

    # JPEG: references are what Pillow decodes.
    rgb.save("jpeg_rgb.jpg", quality=95); save_ref("jpeg_rgb", pil_rgba("jpeg_rgb.jpg"))
    grey.save("jpeg_grey.jpg", quality=95); save_ref("jpeg_grey", pil_rgba("jpeg_grey.jpg"))
    rgb.save("jpeg_progressive.jpg", quality=95, progressive=True)
    save_ref("jpeg_progressive", pil_rgba("jpeg_progressive.jpg"))
    flat = Image.new("RGB", (W, H), (200, 100, 50))
    magick(["-size", f"{W}x{H}", "xc:rgb(200,100,50)", "-colorspace", "CMYK", "-quality", "100",
            "jpeg_cmyk.jpg"])
    save_ref("jpeg_cmyk", np.asarray(flat.convert("RGBA")))

    # WebP
    img.save("webp_lossless.webp", lossless=True, exact=True); save_ref("webp_lossless", p)
    rgb.save("webp_lossy.webp", quality=90); save_ref("webp_lossy", pil_rgba("webp_lossy.webp"))
    second = Image.fromarray(255 - p, "RGBA")
    img.save("webp_animated.webp", save_all=True, append_images=[second], lossless=True, exact=True,
             duration=100, loop=0)
    save_ref("webp_animated", p)

    # GIF: 35 colours fit the palette exactly; one pixel transparent; a second frame after.
    q = opaque(p)
    q[2, 3, 3] = 0
    Image.fromarray(q, "RGBA").save("gif_frame1.png")
    Image.fromarray(opaque(255 - p), "RGBA").save("gif_frame2.png")
    magick(["-delay", "10", "gif_frame1.png", "gif_frame2.png", "-loop", "0", "gif_first_frame.gif"])
    os.remove("gif_frame1.png"); os.remove("gif_frame2.png")
    ref = pil_rgba("gif_first_frame.gif").copy()
    seen = q[..., 3] == 255
    assert (ref[..., 3] == q[..., 3]).all() and (ref[seen][:, :3] == q[seen][:, :3]).all()
    ref[2, 3, :3] = 0  # a transparent pixel's colour is not defined; the test compares alpha only there
    save_ref("gif_first_frame", ref)

    # BMP
    rgb.save("bmp_rgb24.bmp"); save_ref("bmp_rgb24", opaque(p))
    magick(["png_rgba8.png", "-define", "bmp:format=bmp4", "bmp_rgba32.bmp"]); save_ref("bmp_rgba32", p)
    pal8 = rgb.quantize(colors=255, method=Image.Quantize.MEDIANCUT)
    pal8.save("bmp_palette8.bmp"); save_ref("bmp_palette8", np.asarray(pal8.convert("RGBA")))

    # TGA, raw and run-length encoded
    img.save("tga_rgba.tga"); save_ref("tga_rgba", p)
    img.save("tga_rle.tga", compression="tga_rle"); save_ref("tga_rle", p)

    # Binary PNM
    rgb.save("pnm_rgb.ppm"); save_ref("pnm_rgb", opaque(p))
    grey.save("pnm_grey.pgm"); save_ref("pnm_grey", grey_rgba(g))
    open("pnm_grey16.pgm", "wb").write(f"P5\n{W} {H}\n65535\n".encode() + g16.astype(">u2").tobytes())
    save_ref("pnm_grey16", grey_rgba(to8(g16)))

    # Radiance HDR: ImageMagick stores the bytes / 255 as the file's values; a reader takes
    # them as linear light and encodes them for display with gamma 2.2.
    magick(["png_rgb8.png", "hdr_rgb.hdr"])
    shown = np.round(255 * (opaque(p)[..., :3] / 255.0) ** (1 / 2.2)).astype(np.uint8)
    save_ref("hdr_rgb", np.concatenate([shown, np.full((H, W, 1), 255, np.uint8)], -1))


# Larger pictures for the decoders that hand rows over as they complete: several WebP macroblock
# rows (16 pixels) and memory pages (4 KiB) of rows, sides that are no multiple of either, and
# interlaced PNG whose seven passes all hold pixels.
BW, BH = 61, 47
PW, PH = 33, 21


def banded_rgba(w, h):
    y, x = np.mgrid[0:h, 0:w]
    return np.stack([x * 255 // (w - 1), y * 255 // (h - 1), (x * y * 7 + 11) % 256,
                     255 - (x + 2 * y) * 255 // (w + 2 * h)], -1).astype(np.uint8)


def banded_fixtures():
    def ref(name, rgba):
        open(name + ".rgba", "wb").write(np.ascontiguousarray(rgba, np.uint8).tobytes())

    b = banded_rgba(BW, BH)
    Image.fromarray(b[..., :3].copy(), "RGB").save("webp_lossy_rows.webp", quality=80)
    ref("webp_lossy_rows", pil_rgba("webp_lossy_rows.webp"))
    Image.fromarray(b, "RGBA").save("webp_lossy_alpha_rows.webp", quality=80)
    ref("webp_lossy_alpha_rows", pil_rgba("webp_lossy_alpha_rows.webp"))
    Image.fromarray(b, "RGBA").save("webp_lossless_rows.webp", lossless=True, exact=True)
    ref("webp_lossless_rows", b)
    # Lossy frames with alpha; the first is the whole canvas.
    Image.fromarray(b, "RGBA").save("webp_animated_lossy_rows.webp", save_all=True,
                                     append_images=[Image.fromarray(255 - b, "RGBA")], quality=80,
                                     duration=100, loop=0)
    ref("webp_animated_lossy_rows", pil_rgba("webp_animated_lossy_rows.webp"))

    p = banded_rgba(PW, PH)
    Image.fromarray(p, "RGBA").save("png_rows.png")
    p16 = p.astype(np.uint16) * 257 + (np.arange(PW * PH * 4).reshape(PH, PW, 4) * 37 % 255).astype(np.uint16) - 127
    p16 = np.clip(p16.astype(np.int64), 0, 65535).astype(np.uint16)
    magick(["-size", f"{PW}x{PH}", "-depth", "16", "-endian", "MSB", "rgba:-", "-interlace", "PNG",
            "PNG64:png_interlaced16_rows.png"], stdin=p16.astype(">u2").tobytes())
    ref("png_interlaced16_rows", to8(p16))
    g = p[..., 1].copy()
    magick(["-size", f"{PW}x{PH}", "-depth", "8", "gray:-", "-interlace", "PNG", "-define", "png:color-type=0",
            "png_interlaced_grey_rows.png"], stdin=g.tobytes())
    ref("png_interlaced_grey_rows", np.stack([g, g, g, np.full_like(g, 255)], -1))
    pal = Image.fromarray(p[..., :3].copy(), "RGB").quantize(colors=40, method=Image.Quantize.MEDIANCUT)
    pal.save("png_palette_rows.png")
    magick(["png_palette_rows.png", "-interlace", "PNG", "png_interlaced_palette_rows.png"])
    os.remove("png_palette_rows.png")
    os.remove("png_rows.png")
    ref("png_interlaced_palette_rows", np.asarray(pal.convert("RGBA")))
    # One column and one row: passes with no pixels at all.
    for name, (w, h) in (("png_interlaced_1x9", (1, 9)), ("png_interlaced_9x1", (9, 1))):
        q = banded_rgba(max(w, 2), max(h, 2))[:h, :w]
        Image.fromarray(q, "RGBA").save(name + ".tmp.png")
        magick([name + ".tmp.png", "-interlace", "PNG", "PNG32:" + name + ".png"])
        os.remove(name + ".tmp.png")
        ref(name, q)


if __name__ == "__main__":
    main()
    banded_fixtures()

#!/usr/bin/python3
"""Writes the seeds of the fuzz targets that read files or byte programs (fuzz/corpus/<target>):

- fuzz_codecs: ImageMagick's PNG, JPEG, WebP, BMP, GIF, TGA, HDR and PNM variants of one small
  picture with transparency (the RLE BMPs come from platform/codecs/tests/data/make_bmp_rle.py);
- fuzz_svg_path and fuzz_pixmap_path: path data written by hand (every command, the compact
  number forms, arcs with joined flags) and taken from Inkscape-drawn icons (Adwaita's symbolic
  icons, svgo-compacted) and from a GIMP path export;
- fuzz_app_entry: the desktop entries that ImageMagick, Krita and Python install, and the app
  files the editor itself seeds (written by semillas_modelo);
- fuzz_lienzo: canvases of every layer kind and their storage objects (semillas_modelo);
- fuzz_componer, fuzz_regeneracion, fuzz_paint: small canvases and paint calls spelled in each
  target's own byte layout (read the target before changing them).

Usage: fuzz/semillas/hacer_semillas.py [--salida DIR] [path to semillas_modelo]; without the
program the targets it serves are left as they are; DIR (fuzz/corpus by default) gets one folder
per target. Needs /usr/bin/convert and adwaita-icon-theme's icons (exit status 77 without them).
Takes a few seconds; the outputs in fuzz/corpus are committed, and a test runs the script into
the build tree."""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

RAIZ = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
CORPUS = os.path.join(RAIZ, "fuzz/corpus")
CONVERT = "/usr/bin/convert"


SALIDA = CORPUS


def carpeta(target, limpiar=True):
    d = os.path.join(SALIDA, target)
    os.makedirs(d, exist_ok=True)
    if limpiar:
        for f in glob.glob(os.path.join(d, "*")):
            # The RLE BMPs belong to make_bmp_rle.py.
            if not os.path.basename(f).startswith("bmp_rle"):
                os.remove(f)
    return d


def escribir(d, nombre, datos):
    if isinstance(datos, str):
        datos = datos.encode()
    with open(os.path.join(d, nombre), "wb") as f:
        f.write(datos)


# --- raster codecs -------------------------------------------------------------------------

# name -> ImageMagick arguments placed between the source picture and the output.
VARIANTES = {
    "rgba.png": (["-strip"], "PNG32"),
    "rgb.png": (["-strip", "-alpha", "off"], "PNG24"),
    "paleta_trns.png": (["-strip"], "PNG8"),
    "gris.png": (["-strip", "-alpha", "off", "-colorspace", "Gray"], "PNG"),
    "gris_alfa.png": (["-strip", "-type", "GrayscaleAlpha"], "PNG"),
    "bits1.png": (["-strip", "-alpha", "off", "-type", "Bilevel"], "PNG"),
    "rgb16.png": (["-strip", "-alpha", "off", "-depth", "16"], "PNG48"),
    "rgba16.png": (["-strip", "-depth", "16"], "PNG64"),
    "entrelazado.png": (["-strip", "-interlace", "PNG"], "PNG32"),
    "base.jpg": (["-strip", "-background", "white", "-flatten", "-quality", "80"], "JPEG"),
    "progresivo.jpg": (["-strip", "-background", "white", "-flatten", "-interlace", "JPEG"], "JPEG"),
    "gris.jpg": (["-strip", "-background", "white", "-flatten", "-colorspace", "Gray"], "JPEG"),
    "cmyk.jpg": (["-strip", "-background", "white", "-flatten", "-colorspace", "CMYK"], "JPEG"),
    "444.jpg": (["-strip", "-background", "white", "-flatten", "-sampling-factor", "1x1"], "JPEG"),
    "reinicios.jpg": (["-strip", "-background", "white", "-flatten", "-define",
                       "jpeg:restart-interval=1"], "JPEG"),
    "sin_perdida.webp": (["-strip", "-define", "webp:lossless=true"], "WEBP"),
    "con_perdida_alfa.webp": (["-strip", "-quality", "50"], "WEBP"),
    "con_perdida.webp": (["-strip", "-alpha", "off", "-quality", "50"], "WEBP"),
    "v3.bmp": (["-alpha", "off"], "BMP3"),
    "v5_alfa.bmp": ([], "BMP"),
    "v2.bmp": (["-alpha", "off"], "BMP2"),
    "paleta.bmp": (["-alpha", "off", "-type", "Palette"], "BMP3"),
    "rle8_im.bmp": (["-alpha", "off", "-type", "Palette", "-compress", "RLE"], "BMP3"),
    "bits1.bmp": (["-alpha", "off", "-type", "Bilevel"], "BMP3"),
    "rgb565.bmp": (["-alpha", "off", "-define", "bmp:subtype=RGB565"], "BMP"),
    "rgb555.bmp": (["-alpha", "off", "-define", "bmp:subtype=RGB555"], "BMP"),
    "transparente.gif": ([], "GIF"),
    "dos_colores.gif": (["-alpha", "off", "-colors", "2"], "GIF"),
    "entrelazado.gif": (["-interlace", "GIF"], "GIF"),
    "gif87.gif": (["-alpha", "off"], "GIF87"),
    "plano.tga": (["-compress", "None"], "TGA"),
    "rle.tga": (["-compress", "RLE"], "TGA"),
    "gris.tga": (["-alpha", "off", "-colorspace", "Gray"], "TGA"),
    "paleta.tga": (["-alpha", "off", "-type", "Palette"], "TGA"),
    "gris_rle.tga": (["-alpha", "off", "-colorspace", "Gray", "-compress", "RLE"], "TGA"),
    "paleta_rle.tga": (["-alpha", "off", "-type", "Palette", "-compress", "RLE"], "TGA"),
    "rgb_rle.tga": (["-alpha", "off", "-compress", "RLE"], "TGA"),
    "rle.hdr": (["-alpha", "off"], "HDR"),
    "gris.pgm": (["-alpha", "off", "-colorspace", "Gray"], "PGM"),
    "gris16.pgm": (["-alpha", "off", "-colorspace", "Gray", "-depth", "16"], "PGM"),
    "gris10.pgm": (["-alpha", "off", "-colorspace", "Gray", "-depth", "10"], "PGM"),
    "color.ppm": (["-alpha", "off"], "PPM"),
    "color16.ppm": (["-alpha", "off", "-depth", "16"], "PPM"),
}


def convert(*args):
    subprocess.run([CONVERT, *args], check=True, capture_output=True)


def semillas_codecs(tmp):
    d = carpeta("fuzz_codecs")
    fuente = os.path.join(tmp, "fuente.png")
    # A colour ramp whose alpha falls from left to right and a hole, 12×9.
    convert("-size", "12x9", "gradient:#e03010-#1040f0", "(", "-size", "9x12", "gradient:white-#202020",
            "-rotate", "90", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
            "-fill", "none", "-draw", "color 5,4 point", fuente)
    for nombre, (args, formato) in VARIANTES.items():
        # Without the dates ImageMagick stamps into a PNG, a second run writes the same files.
        fecha = ["-define", "png:exclude-chunks=date,time"] if formato.startswith("PNG") else []
        convert(fuente, *args, *fecha, f"{formato}:{os.path.join(d, nombre)}")
    # HDR rows shorter than 8 pixels are stored flat, not run-length encoded.
    convert(fuente, "-alpha", "off", "-resize", "5x4!", f"HDR:{os.path.join(d, 'plano.hdr')}")
    # Animations: two frames, the second smaller and offset.
    otro = os.path.join(tmp, "otro.png")
    convert("-size", "6x5", "xc:#30c060", otro)
    for nombre, args in {"animado.gif": [], "animado.webp": ["-define", "webp:lossless=true"]}.items():
        convert("-delay", "10", "-dispose", "Background", fuente, "-page", "+3+2", otro, *args,
                os.path.join(d, nombre))


# --- path data ------------------------------------------------------------------------------

A_MANO = {
    "comandos": "M10 10 L20 10 H30 V20 C30 25 25 30 20 30 S10 25 10 20 Q10 15 15 15 T20 10 "
                "A5 5 0 0 1 25 15 Z",
    "relativos": "m10 10 l10 0 h10 v10 c0 5-5 10-10 10 s-10-5-10-10 q0-5 5-5 t5-5 a5 5 0 0 1 5 5 z",
    "compacto": "M.5.5l.25-.25.5e1-1E-1h-.5v.0001c1-1-1-1 1 1",
    "arco_banderas": "M2 2a1 1 0 00.5.5a2 2 30 1110 10A3 1 45 1 0 4 4",
    "implicitos": "M0 0 10 0 10 10 0 10zm20 20 5 5 5-5",
    "subcaminos": "M0 0L5 5M10 10L15 15zM1 1",
    "sin_mover": "L10 10Z",
    "enormes": "M1e38 -1e38L-3.4e38 3.4e38C1e-45 1e-45 1e30 -1e30 0 0",
    "arco_degenerado": "M5 5A0 0 0 0 0 10 10A5 5 0 1 1 5 5",
    "curvas_cerradas": "M0 0C10 0 10 10 0 10C-10 10-10 0 0 0ZM0 0Q5-5 10 0T20 0",
    "errores": "M10 10 L20 X 30 30",
    "comas": "M1,2,3,4L5,6,7,8Z",
    "espacios": "\t\nM 1 2\r\n L\f3 4  z ",
}


def caminos_de(svg):
    return re.findall(r'\sd="([^"]{8,700})"', open(svg, encoding="utf-8", errors="replace").read())


def semillas_caminos():
    d = carpeta("fuzz_svg_path")
    caminos = dict(A_MANO)
    # Inkscape-drawn icons, made compact by svgo: joined flags, leading dots, implicit commands.
    iconos = sorted(glob.glob("/usr/share/icons/Adwaita/scalable/*/*-symbolic.svg"))
    elegidos = ["edit-find", "document-open", "media-playback-start", "emblem-favorite",
                "mail-attachment", "view-refresh", "weather-clear", "system-search",
                "zoom-in", "edit-undo", "dialog-warning", "starred"]
    for icono in iconos:
        base = os.path.basename(icono).replace("-symbolic.svg", "")
        if base in elegidos and f"inkscape_{base}" not in caminos:
            for k, p in enumerate(caminos_de(icono)[:2]):
                caminos[f"inkscape_{base}_{k}"] = p
    # A path exported by GIMP.
    for k, p in enumerate(caminos_de(os.path.join(RAIZ, "platform/svg/tests/data/gimp-selection-grow.svg"))[:2]):
        caminos[f"gimp_{k}"] = p
    for nombre, p in caminos.items():
        escribir(d, nombre, p)

    # fuzz_pixmap_path: width, miter limit (floats), cap, join, dash count, fill rule, the dash
    # lengths, then the path text.
    d = carpeta("fuzz_pixmap_path")
    trazos = {
        "fino_tope": (1.0, 4.0, 0, 0, 0, 0, []),
        "grueso_redondo": (6.0, 4.0, 1, 1, 0, 1, []),
        "cuadrado_bisel": (3.5, 1.0, 2, 2, 0, 0, []),
        "guiones": (2.0, 10.0, 0, 0, 2, 0, [4.0, 2.0]),
        "guiones_impares": (1.5, 4.0, 1, 0, 3, 1, [3.0, 1.0, 0.5]),
        "guion_cero": (2.0, 4.0, 0, 0, 2, 0, [0.0, 3.0]),
    }
    ciclo = ["comandos", "relativos", "arco_banderas", "curvas_cerradas", "subcaminos", "enormes"]
    inkscape = sorted(k for k in caminos if k.startswith("inkscape_"))[:4]
    for (nombre, (w, miter, cap, join, n, regla, guiones)), camino in zip(trazos.items(), ciclo):
        cabeza = struct.pack("<ffBBBB", w, miter, cap, join, n, regla) + struct.pack(f"<{n}f", *guiones)
        escribir(d, nombre, cabeza + caminos[camino].encode())
    for k, nombre in enumerate(inkscape):
        # Icons are 16 units wide: scaled up by the stroke's cap choice alone, they still fill
        # a corner of the 48×40 pixmap.
        cabeza = struct.pack("<ffBBBB", 1.0 + k, 4.0, k % 3, (k + 1) % 3, 0, k & 1)
        escribir(d, nombre, cabeza + caminos[nombre].encode())


# --- desktop entries and app files --------------------------------------------------------

def semillas_app_entry():
    d = carpeta("fuzz_app_entry")
    for f in ["display-im6.q16.desktop", "krita_png.desktop", "python3.11.desktop"]:
        ruta = os.path.join("/usr/share/applications", f)
        if os.path.exists(ruta):
            shutil.copy(ruta, os.path.join(d, f))


# --- model targets in their own byte layouts ----------------------------------------------

def f32be(v):
    return struct.pack(">f", v)


def semillas_componer():
    """fuzz_componer: width % 40, height % 30, layer count % 16, then per layer its class
    (% 3: group, adjustment, raster), flags (0x80 repeat an id, 0x40 float opacity, 0x20 hidden,
    0x10 clipping, 0x08 parent, 0x04 own parent, 0x02 odd buffer length, 0x01 missing buffer),
    the adjustment's operation and number, the mode, the opacity, the parent, a buffer seed, the
    mask (bit, odd-length bit, seed), and at the end the threads and window of the second pass."""
    d = carpeta("fuzz_componer")

    def capa(clase, banderas, modo, opacidad=200, op=None, padre=None, semilla=7, mascara=None, largo=None):
        b = bytes([clase, banderas])
        if clase % 3 == 1:
            b += bytes([op[0]]) + f32be(op[1])
        if banderas & 0x80:
            b += bytes([0])
        b += bytes([modo])
        b += f32be(opacidad) if banderas & 0x40 else bytes([opacidad])
        if banderas & 0x08:
            b += bytes([padre])
        if clase % 3 == 2:
            if banderas & 0x02:
                b += bytes([largo])
            if not banderas & 0x01:
                b += bytes([semilla])
        if mascara is None:
            b += bytes([0])
        else:
            b += bytes([1, 0, mascara])
        return b

    casos = {
        "dos_raster_normal": (16, 12, [capa(2, 0, 0), capa(2, 0, 0, 120, semilla=50)], (2, 40)),
        "modos": (8, 6, [capa(2, 0, m, 180, semilla=m) for m in (1, 2, 3, 11, 19, 26)], (3, 20)),
        "grupo_con_hijos": (10, 10, [capa(0, 0, 0), capa(2, 0x08, 0, padre=0), capa(2, 0x18, 1, padre=0)], (2, 7)),
        "ajustes": (12, 8, [capa(2, 0, 0, semilla=9)] + [capa(1, 0, 0, op=(k, 0.4)) for k in range(6)], (4, 33)),
        "mascara_y_recorte": (9, 7, [capa(2, 0, 0), capa(2, 0x10, 0, mascara=33), capa(2, 0, 0, mascara=200)], (2, 11)),
        "opacidad_nan": (6, 5, [capa(2, 0x40, 0, float("nan")), capa(2, 0x40, 2, float("inf"))], (1, 1)),
        "buffer_ausente_y_corto": (7, 7, [capa(2, 0x01, 0), capa(2, 0x02, 0, largo=13)], (3, 5)),
        "ciclo_de_padres": (5, 5, [capa(0, 0x04, 0), capa(0, 0x88, 0, padre=0), capa(2, 0x08, 0, padre=1)], (2, 3)),
        "oculta": (4, 4, [capa(2, 0x20, 0), capa(1, 0, 0, op=(4, 3.0))], (5, 2)),
    }
    for nombre, (w, h, capas, (hilos, ventana)) in casos.items():
        escribir(d, nombre, bytes([w, h, len(capas)]) + b"".join(capas) + bytes([hilos - 1, ventana - 1]))


def semillas_regeneracion():
    """fuzz_regeneracion: width and height (1 + % 12), layer count (1 + % 8), one id byte each,
    then per layer: buffer kind (% 4: canvas-sized bytes, short bytes, never stored, none), the
    mother (% n + 1, n: none), freshness bit, origin (% 5: own, local adjustment, filter, AI,
    compound) and its parameters; a last byte cuts the store into tiles."""
    d = carpeta("fuzz_regeneracion")
    w, h = 4, 3
    lleno = bytes([0x20, 0x80, 0xc0, 0xff]) * (w * h)
    propia = bytes([0]) + lleno + bytes([0, 0, 0])

    def derivada(madre, fresca, origen):
        return bytes([3, madre, 1 if not fresca else 0]) + origen

    # Reals each local adjustment reads (op_local's cases in order; 10, curves, reads a count).
    reales_de = {0: 0, 1: 1, 2: 1, 3: 3, 4: 1, 5: 1, 6: 1, 7: 1, 8: 0, 9: 0}

    def local(k, *reales):
        if k == 10:
            return bytes([1, 10, len(reales) // 2]) + b"".join(f32be(r) for r in reales)
        assert len(reales) == reales_de[k]
        return bytes([1, k]) + b"".join(f32be(r) for r in reales)

    def filtro(primitivas):
        b = bytes([2, 0, len(primitivas)])
        for clase, reales in primitivas:
            b += bytes([1, 2, 3, 4, clase]) + b"".join(f32be(r) for r in reales) + bytes([0])
        return b

    params = {}
    for f in ["escalar2", "segmentar", "profundidad", "generar", "inpaint"]:
        with open(os.path.join(CORPUS, "fuzz_op_pixel", f), "rb") as fh:
            params[f] = fh.read()

    def ia(p, atestada=False):
        return bytes([3, len(p)]) + p + bytes([1 if atestada else 0])

    def compuesta(madres, op):
        return bytes([4, len(madres)]) + b"".join(bytes([m]) for m in madres) + bytes([op])

    def cada(k):
        return local(k, *[0.5, 0.2, 0.9][:reales_de[k]])

    casos = {
        "ajustes_en_cadena": [propia, derivada(0, False, local(1, 0.3)),
                              derivada(1, False, local(10, 0, 0, 0.5, 0.7, 1, 1))],
        "cada_ajuste_a": [propia] + [derivada(0, False, cada(k)) for k in range(0, 5)],
        "cada_ajuste_b": [propia] + [derivada(0, False, cada(k)) for k in range(5, 10)],
        "filtros": [propia, derivada(0, False, filtro([(0, (1.5, 1.5)), (1, (2, -1))])),
                    derivada(1, False, filtro([(2, ()), (3, (0.3,))]))],
        "ia": [propia, derivada(0, False, ia(params["escalar2"])), derivada(0, False, ia(params["segmentar"], True)),
               derivada(1, False, ia(params["profundidad"]))],
        "compuesta_de_derivada": [propia, propia, derivada(0, False, local(0)),
                                  bytes([3, 0, 1]) + compuesta([0, 1, 2], 1), derivada(3, False, local(6, 2.0))],
        "booleanos": [propia, propia] + [bytes([3, 2, 1]) + compuesta([0, 1], k) for k in range(3)],
        "ciclo": [derivada(1, False, local(0)), derivada(0, False, local(1, 0.1))],
        "madre_ausente_y_corta": [bytes([1, 5, 1, 2, 3, 4, 5]) + bytes([0, 0, 0]), derivada(7, False, local(0)),
                                  derivada(0, True, local(4, 2.0))],
    }
    for nombre, capas in casos.items():
        n = len(capas)
        cabeza = bytes([w - 1, h - 1, n - 1]) + bytes(range(n))
        escribir(d, nombre, cabeza + b"".join(capas) + bytes([1]))


def semillas_paint():
    """fuzz_paint: the routine (% 24), width and height (u16, top bit: huge), a, b, c, d, r
    (i32), colour (u32), a float, flags (1: clip rectangle, 2: erase), the clip rectangle, then
    the buffer. Little-endian, as the target copies the bytes into its integers."""
    d = carpeta("fuzz_paint")
    nombres = ["disco", "linea_pincel", "relleno_inundar", "buffer_relleno", "gradiente", "rect",
               "limpiar_rect", "blit_alfa", "src_over", "inundar_mascara", "mascara_color",
               "inundar_en_mascara", "disco_mascara", "linea_mascara", "combinar_mascaras",
               "trasladar_mascara", "desenfocar_mascara", "morfologia", "poligono",
               "gradiente_mascara", "recortes", "extraer_rect", "clip_en_canvas", "rotar_y_afin"]
    mascara = {9, 10, 11, 12, 13, 14, 15, 16, 17, 19}
    w, h = 16, 12
    for op, nombre in enumerate(nombres):
        bpp = 1 if op in mascara else 4
        a, b, c, dd, r = 5, 4, 13, 9, 3
        if op == 18:
            buf = struct.pack("<8i", 1, 1, 14, 2, 12, 10, 2, 9)
        else:
            buf = bytes((x * 7 + y * 13) & 0xff for y in range(h) for x in range(w * bpp))
            if op in (7, 14):
                buf = buf + buf  # two halves: destination and source
        banderas = 1 if op in (0, 1, 12, 13) else 0
        cabeza = struct.pack("<BHHiiiiiIfB", op, w, h, a, b, c, dd, r, 0x80ff4020, 0.75, banderas)
        if banderas & 1:
            cabeza += struct.pack("<4I", 2, 1, 12, 10)
        escribir(d, nombre, cabeza + buf)
    # Sizes whose products do not fit, and an eraser dab.
    escribir(d, "tamano_enorme", struct.pack("<BHHiiiiiIfB", 0, 0x8001, 0x8001, 0, 0, 0, 0, 4, 0xffffffff, 1.0, 0))
    escribir(d, "borrar", struct.pack("<BHHiiiiiIfB", 0, 8, 8, 4, 4, 0, 0, 3, 0xff0000ff, 0.5, 2) + bytes(256))


def semillas_modelo(programa):
    """fuzz_lienzo and the app files of fuzz_app_entry, written by our own encoders."""
    subprocess.run([programa, carpeta("fuzz_lienzo"), os.path.join(SALIDA, "fuzz_app_entry")], check=True)


def main():
    global SALIDA
    args = sys.argv[1:]
    if args[:1] == ["--salida"]:
        SALIDA = os.path.abspath(args[1])
        args = args[2:]
    if not os.access(CONVERT, os.X_OK) or not glob.glob("/usr/share/icons/Adwaita/scalable/*/*-symbolic.svg"):
        print(f"hacer_semillas: needs {CONVERT} and adwaita-icon-theme", file=sys.stderr)
        sys.exit(77)
    with tempfile.TemporaryDirectory() as tmp:
        semillas_codecs(tmp)
    semillas_caminos()
    semillas_app_entry()
    semillas_componer()
    semillas_regeneracion()
    semillas_paint()
    if args:
        semillas_modelo(args[0])
    for target in sorted(os.listdir(SALIDA)):
        if not os.listdir(os.path.join(SALIDA, target)):
            sys.exit(f"hacer_semillas: no seed for {target}")


if __name__ == "__main__":
    main()

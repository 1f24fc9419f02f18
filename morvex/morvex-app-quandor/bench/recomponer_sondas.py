#!/usr/bin/env python3
"""Edits that compose the whole canvas again (opacity steps, merges down)
on a several-layer 4000 x 3000 document in the real window, measured from outside.

Usage: /usr/bin/python3 recomponer_sondas.py path/to/morvex [--capas=4] [--veces=3] [--cpus=0-3]
       [--captura=FILE]
The editor runs pinned (`taskset -c`) in an Xvfb of its own on an N-layer PSD (the layers above
the first half transparent, as tormenta_ventana.py writes it), with the key probe on and the
UI watchdog's threshold at 50 ms. With the move tool and the top layer active, each edit's key is pressed and, 30 ms
later, Shift is tapped: a row gives the time from the Shift tap to its key probe (how long the
window kept input waiting) and from the edit's key to the first change of a strip of the canvas
on screen (when the new picture showed). Prints the rows, the watchdog's lines and the longest
of each; --captura keeps the window at the end. It measures only: the figures depend on the load.
"""
import os, re, subprocess, sys, tempfile, threading, time

import numpy as np
from PIL import Image, ImageChops
from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pantalla import Vigilado, parar, tecla as tecla_x, psd_crudo, xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
capas = int(opts.get("capas", "4"))
veces = int(opts.get("veces", "3"))
cpus = opts.get("cpus", "0-3")
work = tempfile.mkdtemp(prefix="recomponer-")


def psd(p, capas, w, h):
    # Every layer a gradient turned its own way, partly transparent above the first: an opacity
    # step shows on screen.
    x = np.arange(w, dtype=np.uint32)
    yy = np.arange(h, dtype=np.uint32)

    def planos(i):
        r = np.broadcast_to(((x * 255 // (w - 1) + i * 85) % 256).astype(np.uint8), (h, w))
        g = np.broadcast_to(((yy * 255 // (h - 1)) ^ (i * 0x55)).astype(np.uint8)[:, None], (h, w))
        b = np.full((h, w), (i * 97) % 256, np.uint8)
        a = np.full((h, w), 255 if i == 0 else 140, np.uint8)
        return [a, r, g, b]
    psd_crudo(p, capas, w, h, planos)


ruta = os.path.join(work, "capas.psd")
psd(ruta, capas, 4000, 3000)
servidor, disp = xvfb()
vigilado = Vigilado(exe, ruta, work, disp, cpus)
app, lineas, vigia, cerrojo = vigilado.app, vigilado.lineas, vigilado.vigia, vigilado.cerrojo
dpy = xdisplay.Display(disp)
root = dpy.screen().root


def tecla(nombre, mods=()):
    tecla_x(dpy, nombre, mods)


def esperar_sonda(n0, t0, limite=20.0):
    return vigilado.soltado_shift(n0, t0, limite)


win = vigilado.ventana(dpy, root, servidor)


def grab(box):
    o = win.translate_coords(root, 0, 0)
    raw = root.get_image(-o.x + box[0], -o.y + box[1], box[2] - box[0], box[3] - box[1], X.ZPixmap, 0xFFFFFFFF).data
    return Image.frombytes("RGB", (box[2] - box[0], box[3] - box[1]), raw, "raw", "BGRX")


def diff(a, b):
    d = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 2 else 0)
    return d.histogram()[255] / (d.width * d.height)


g = win.get_geometry()
TIRA = (420, g.height // 2 - 20, g.width - 560, g.height // 2 + 20)


def quieta(limite=30.0):
    ultimo, desde, t0 = grab(TIRA), time.monotonic(), time.monotonic()
    while time.monotonic() - t0 < limite:
        time.sleep(0.02)
        c = grab(TIRA)
        if diff(c, ultimo) > 0.0005:
            ultimo, desde = c, time.monotonic()
        elif time.monotonic() - desde > 0.6:
            return c
    return ultimo


# Until the document shows: the strip holds still with something drawn in it.
t0 = time.monotonic()
while time.monotonic() - t0 < 60 and np.asarray(quieta()).std() < 10:
    time.sleep(0.2)
time.sleep(1.0)
tecla("m")  # the move tool: the brackets step the opacity
# The top layer made active: its row, the first of the layers panel (the window as it opens).
o = win.translate_coords(root, 0, 0)
xtest.fake_input(dpy, X.MotionNotify, x=-o.x + 150, y=-o.y + 255)
xtest.fake_input(dpy, X.ButtonPress, 1)
xtest.fake_input(dpy, X.ButtonRelease, 1)
xtest.fake_input(dpy, X.MotionNotify, x=-o.x + 500, y=-o.y + 600)
dpy.sync()
quieta()

filas = []
acciones = [("opacity -10 %", "bracketleft", ()), ("opacity +10 %", "bracketright", ())]
for _ in range(veces):
    for nombre, k, mods in acciones:
        base = quieta()
        t_k = time.monotonic()
        tecla(k, mods)
        time.sleep(max(0.0, t_k + 0.030 - time.monotonic()))
        with cerrojo:
            n0 = len(lineas)
        t_s = time.monotonic()
        tecla("Shift_L")
        sonda = esperar_sonda(n0, t_s)
        pantalla = None
        while time.monotonic() - t_k < 20:
            if diff(grab(TIRA), base) > 0.0005:
                pantalla = time.monotonic() - t_k
                break
            time.sleep(0.002)
        ms = lambda s: "none" if s is None else f"{s * 1000:.0f}"
        print(f"{nombre:16s} Shift probe {ms(sonda):>5s} ms   on screen {ms(pantalla):>5s} ms", flush=True)
        filas.append((nombre, sonda, pantalla))
# The merge last: it leaves one layer fewer, so it runs once per layer above the first.
for _ in range(min(veces, capas - 1)):
    base = quieta()
    t_k = time.monotonic()
    tecla("e", ("Control_L",))
    time.sleep(max(0.0, t_k + 0.030 - time.monotonic()))
    with cerrojo:
        n0 = len(lineas)
    t_s = time.monotonic()
    tecla("Shift_L")
    sonda = esperar_sonda(n0, t_s)
    quieta()
    print(f"{'merge down':16s} Shift probe {ms(sonda):>5s} ms", flush=True)
    filas.append(("merge down", sonda, None))
if "captura" in opts:
    quieta()
    g = win.get_geometry()
    grab((0, 0, g.width, g.height)).save(opts["captura"])
parar(app, servidor, 60)
for nombre in dict.fromkeys(f[0] for f in filas):
    s = [f[1] for f in filas if f[0] == nombre and f[1] is not None]
    p = [f[2] for f in filas if f[0] == nombre and f[2] is not None]
    print(f"{nombre}: longest Shift probe {max(s) * 1000:.0f} ms" + (f", on screen {min(p) * 1000:.0f}–{max(p) * 1000:.0f} ms" if p else ""))
def ms_linea(l):
    m = re.search(r"([0-9.]+) ms", l)
    return float(m.group(1)) if m else 0.0
print(f"watchdog lines: {len(vigia)}" + (f"; longest: {max(vigia, key=ms_linea)}" if vigia else ""))

#!/usr/bin/env python3
"""The window's answer around raster exports of a 4000 x 3000 photo, measured from outside.

Usage: /usr/bin/python3 exportar_sondas.py path/to/morvex [--veces=6] [--cpus=0-3]
The editor runs pinned (`taskset -c`) in an Xvfb of its own, with the key probe on and the UI
watchdog's threshold at 50 ms. Per export, three probes:
  - "V tras Ctrl+S": V pressed 30 ms after the export key, time to the first change of a strip
    of the canvas on screen (then V again, once the export is done, to show the layer back);
  - "durante": a Shift tap every 40 ms while the export runs, the longest time to its key probe;
  - "al terminar": as the exported file appears whole in the working folder, a Shift tap (time
    to its key probe) and a V (time to the canvas strip's change).
PNG (Ctrl+S) and WebP (Ctrl+Shift+S) alternate. Prints a row per export, the watchdog's lines,
and a summary of the longest answers. It measures only: the figures depend on the machine.
SONDAS_PERF=FILE records the UI thread's processor samples with `perf record` (with
SONDAS_PERF_SCHED=1, the whole machine's scheduler switches instead, for `perf sched timehist`:
where the UI thread waited off the processor).
"""
import os, re, subprocess, sys, tempfile, threading, time

import numpy as np
from PIL import Image, ImageChops
from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pantalla import Vigilado, parar, tecla as tecla_x, xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
veces = int(opts.get("veces", "6"))
cpus = opts.get("cpus", "0-3")
work = tempfile.mkdtemp(prefix="sondas-")

W, H = 4000, 3000
yy, xx = np.mgrid[0:H, 0:W]
rng = np.random.default_rng(1)
a = np.stack([(xx * 255 // W), (yy * 255 // H), ((xx ^ yy) & 255)], -1).astype(np.int16) + rng.integers(-20, 20, (H, W, 3))
foto = os.path.join(work, "foto.png")
Image.fromarray(np.clip(a, 0, 255).astype(np.uint8)).save(foto, compress_level=1)
del a, yy, xx

servidor, disp = xvfb()
vigilado = Vigilado(exe, foto, work, disp, cpus)
app, lineas, vigia, cerrojo = vigilado.app, vigilado.lineas, vigilado.vigia, vigilado.cerrojo
perf = None
if os.environ.get("SONDAS_PERF"):
    # The UI thread's samples, on and off the processor, for `perf report` (SONDAS_PERF names the file).
    time.sleep(0.5)
    quien = ["-a"] if os.environ.get("SONDAS_PERF_SCHED") else ["-t", str(app.pid), "-F", "997", "-e", "cpu-clock"]
    que = ["-e", "sched:sched_switch", "-e", "sched:sched_wakeup", "-g"] if os.environ.get("SONDAS_PERF_SCHED") else ["--call-graph", "dwarf,32768"]
    perf = subprocess.Popen(["perf", "record", "-q", *quien, *que, "-o", os.environ["SONDAS_PERF"]],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
dpy = xdisplay.Display(disp)
root = dpy.screen().root


def tecla(nombre, mods=()):
    tecla_x(dpy, nombre, mods)


def sonda_shift(limite=20.0):
    """Time from a Shift tap to the editor's key probe for its release (None past `limite`)."""
    with cerrojo:
        n0 = len(lineas)
    t0 = time.monotonic()
    tecla("Shift_L")
    return vigilado.soltado_shift(n0, t0, limite)


win = vigilado.ventana(dpy, root, servidor)


def grab(box, conn=None):
    o = win.translate_coords(root, 0, 0)
    rv = root if conn is None else conn.screen().root
    raw = rv.get_image(-o.x + box[0], -o.y + box[1], box[2] - box[0], box[3] - box[1], X.ZPixmap, 0xFFFFFFFF).data
    return Image.frombytes("RGB", (box[2] - box[0], box[3] - box[1]), raw, "raw", "BGRX")


def diff(a, b):
    d = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 12 else 0)
    return d.histogram()[255] / (d.width * d.height)


# The canvas's middle strip (the canvas spans the window's middle; the rails its sides).
g = win.get_geometry()
TIRA = (420, g.height // 2 - 20, g.width - 560, g.height // 2 + 20)
# Until the photo shows: the strip stops being the canvas's background and holds still.
t0 = time.monotonic()
antes = grab(TIRA)
while time.monotonic() - t0 < 60:
    time.sleep(0.3)
    ahora = grab(TIRA)
    if diff(ahora, antes) < 0.0005 and np.asarray(ahora).std() > 20:
        break
    antes = ahora
time.sleep(1.0)
tecla("m")  # the move tool: letters do not paint
sonda_shift()


def esperar_cambio(antes, t0, limite=20.0):
    while time.monotonic() - t0 < limite:
        if diff(grab(TIRA), antes) > 0.0005:
            return time.monotonic() - t0
        time.sleep(0.002)
    return None


def quieta(limite=20.0):
    ultimo, desde, t0 = grab(TIRA), time.monotonic(), time.monotonic()
    while time.monotonic() - t0 < limite:
        time.sleep(0.02)
        c = grab(TIRA)
        if diff(c, ultimo) > 0.0005:
            ultimo, desde = c, time.monotonic()
        elif time.monotonic() - desde > 0.4:
            return c
    return ultimo


def archivos():
    return {n for n in os.listdir(work) if n.startswith("morvex-export") or re.match(r".*\.(png|webp|jpg)$", n)} - {"foto.png"}


filas = {"png": [], "webp": []}
for k in range(2 * veces):
    fmt = "png" if k % 2 == 0 else "webp"
    mods = ("Control_L",) if fmt == "png" else ("Control_L", "Shift_L")
    vistos = archivos()
    base = quieta()
    t_export = time.monotonic()
    tecla("s", mods)
    # V 30 ms after the export key.
    time.sleep(max(0.0, t_export + 0.030 - time.monotonic()))
    t_v = time.monotonic()
    tecla("v")
    v_ms = esperar_cambio(base, t_v)
    # Shift taps while the export runs, until its file appears; then the probes at its end.
    durante = []
    nuevo = None
    while time.monotonic() - t_export < 60:
        nuevos = archivos() - vistos
        if nuevos:
            nuevo = nuevos
            break
        d = sonda_shift(limite=10)
        durante.append(d if d is not None else 10.0)
        nuevos = archivos() - vistos
        if nuevos:
            nuevo = nuevos
            break
        time.sleep(0.04)
    fin_shift = sonda_shift()
    antes_fin = grab(TIRA)
    t_fin = time.monotonic()
    tecla("v")
    fin_v = esperar_cambio(antes_fin, t_fin)
    quieta()
    ms = lambda s: "none" if s is None else f"{s * 1000:.0f}"
    print(f"{fmt:4} #{k // 2}: V after the export key {ms(v_ms)} ms; during: {len(durante)} Shift probes, longest "
          f"{ms(max(durante, default=None))} ms; at the file ({'seen' if nuevo else 'not seen'} after "
          f"{time.monotonic() - t_export:.1f} s): Shift {ms(fin_shift)} ms, V {ms(fin_v)} ms", flush=True)
    filas[fmt].append((v_ms, max(durante, default=0.0), fin_shift, fin_v))
    # The layer shows again at the end of each round (two V per round).

for fmt, f in filas.items():
    if not f:
        continue
    col = lambda i: [x[i] for x in f if x[i] is not None]
    print(f"summary {fmt}: V after the export key max {max(col(0), default=0) * 1000:.0f} ms "
          f"(runs {', '.join(f'{x * 1000:.0f}' for x in col(0))}); during max {max(col(1), default=0) * 1000:.0f} ms; "
          f"at the file Shift max {max(col(2), default=0) * 1000:.0f} ms, V max {max(col(3), default=0) * 1000:.0f} ms",
          flush=True)
print(f"watchdog lines: {len(vigia)}", flush=True)
if perf:
    perf.send_signal(2)
    perf.wait()
parar(app, servidor, 30)

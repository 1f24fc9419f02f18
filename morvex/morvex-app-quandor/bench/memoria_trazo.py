#!/usr/bin/env python3
"""Resident memory of the editor and of GIMP 2.10, side by side, on opening a photo, after one
brush stroke and after its undo.

Usage: /usr/bin/python3 memoria_trazo.py path/to/morvex [--lados=4000x3000,...] [--solo=morvex|gimp]
       [--reposo=6] [--trazos=1]
For each size it writes a photo (a gradient with a little noise, so every tile differs), and for
each program in turn starts an Xvfb of its own, opens the photo, waits until it is idle, then
presses P (the paintbrush in both; ours widened to GIMP's 51 pixels), drags the same path over the
picture and presses Ctrl+Z (`--trazos=N`: N strokes, each a tenth lower, then N undos). Each
figure is VmRSS once the program has been idle `--reposo` seconds after the input (and its size
has then not moved by more than 2 MiB for 2 s). For GIMP the main process is counted; its plug-in
children (script-fu) are printed beside it and not added. The screen is read before and after
each step, so a stroke that did not paint or an undo that did not take shows. MORVEX_MEMORIA=1 is
set for the editor; its last table is printed. MEM_DEBUG=1 keeps the screen and /proc/PID/smaps
after each step in the work folder. It measures only: figures depend on the machine's load.
"""
import os, subprocess, sys, tempfile, time

from PIL import Image, ImageChops
from Xlib import X, display as xdisplay

from pantalla import ventana_mayor, xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
lados = [tuple(int(v) for v in s.split("x")) for s in opts.get("lados", "4000x3000,9500x7050,11648x8736").split(",")]
reposo = float(opts.get("reposo", "6"))
trazos = int(opts.get("trazos", "1"))
programas = [opts["solo"]] if "solo" in opts else ["morvex", "gimp"]
work = tempfile.mkdtemp(prefix="memoria-trazo-")


def foto(w, h):
    import numpy as np
    rng = np.random.default_rng(1)
    x = np.arange(w, dtype=np.uint32)
    y = np.arange(h, dtype=np.uint32)[:, None]
    a = np.empty((h, w, 3), np.uint8)
    a[..., 0] = (x * 255 // max(w - 1, 1)).astype(np.uint8)
    a[..., 1] = (y * 255 // max(h - 1, 1)).astype(np.uint8)
    a[..., 2] = rng.integers(0, 4, size=(h, w), dtype=np.uint8) + np.uint8(60)
    p = os.path.join(work, f"foto-{w}x{h}.png")
    Image.fromarray(a, "RGB").save(p, compress_level=1)
    return p


def kib(pid, clave="VmRSS"):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                k, _, v = line.partition(":")
                if k == clave:
                    return int(v.split()[0])
    except OSError:
        pass
    return 0


def guardar_smaps(pid, nombre):
    try:
        with open(f"/proc/{pid}/smaps") as f, open(os.path.join(work, nombre + ".smaps"), "w") as g:
            g.write(f.read())
    except OSError:
        pass


def hijos(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    return [int(p) for p in out]


def quieto(pid, desde, limite=240.0):
    """VmRSS in MiB once `reposo` s have passed since `desde` and it has held within 2 MiB for 2 s."""
    while time.monotonic() - desde < reposo:
        time.sleep(0.2)
    ultimo, t, t0 = kib(pid), time.monotonic(), time.monotonic()
    while time.monotonic() - t0 < limite:
        time.sleep(0.2)
        ahora = kib(pid)
        if ahora == 0:
            return 0
        if abs(ahora - ultimo) > 2048:
            ultimo, t = ahora, time.monotonic()
        elif time.monotonic() - t >= 2.0:
            break
    return kib(pid) / 1024


class Pantalla:
    def __init__(self, disp):
        self.disp = disp
        self.dpy = xdisplay.Display(disp)
        self.root = self.dpy.screen().root

    def ventana(self, pid, limite=180.0):
        """The largest viewable window of `pid` (GIMP maps several: the image window is the largest)."""
        t0 = time.monotonic()
        while time.monotonic() - t0 < limite:
            w = ventana_mayor(self.dpy, self.root, pid)
            mejor = None
            if w is not None:
                try:
                    g = w.get_geometry()
                    o = w.translate_coords(self.root, 0, 0)
                    mejor = (-o.x, -o.y, g.width, g.height)
                except Exception:
                    pass
            if mejor:
                return mejor
            time.sleep(0.2)
        return None

    def captura(self):
        s = self.dpy.screen()
        raw = self.root.get_image(0, 0, s.width_in_pixels, s.height_in_pixels, X.ZPixmap, 0xFFFFFFFF).data
        return Image.frombytes("RGB", (s.width_in_pixels, s.height_in_pixels), raw, "raw", "BGRX")

    def xdo(self, *a):
        subprocess.run(["xdotool", *a], env=dict(os.environ, DISPLAY=self.disp), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def cambio(a, b, caja):
    d = ImageChops.difference(a.crop(caja), b.crop(caja)).convert("L").point(lambda v: 255 if v > 12 else 0)
    return d.histogram()[255] / max(1, d.width * d.height)


def lienzo(img, v):
    """The photo's box on the screen inside window `v`: the pixels whose blue is the photo's
    (60–63) while red or green moves away from it (the UIs are greys and dark blues)."""
    import numpy as np
    x, y, w, h = v
    a = np.asarray(img.crop((x, y, x + w, y + h))).astype(np.int16)
    r, g, b = a[..., 0], a[..., 1], a[..., 2]
    m = (b >= 56) & (b <= 67) & ((np.abs(r - b) > 24) | (np.abs(g - b) > 24))
    filas, cols = np.flatnonzero(m.sum(1) > 20), np.flatnonzero(m.sum(0) > 20)
    if not len(filas) or not len(cols):
        return None
    return (x + int(cols[0]), y + int(filas[0]), x + int(cols[-1]) + 1, y + int(filas[-1]) + 1)


def medir(programa, ruta):
    srv, disp = xvfb()
    pan = Pantalla(disp)
    env = dict(os.environ, DISPLAY=disp, HOME=tempfile.mkdtemp(prefix="home-", dir=work), XDG_RUNTIME_DIR=work)
    if programa == "morvex":
        env.update(LANG="es_PE.UTF-8", MORVEX_MEMORIA="1", XDG_CONFIG_HOME=os.path.join(env["HOME"], "cfg"))
        cmd = [exe, ruta]
    else:
        cmd = ["gimp-2.10", "--no-splash", "--no-fonts", ruta]
    err = open(os.path.join(work, f"err-{programa}.txt"), "w")
    p = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err)
    filas = []
    try:
        v = pan.ventana(p.pid)
        if v is None:
            return [("no window", 0, 0)]
        # GIMP opens the file after its window shows: the first idle spell starts once RSS stops climbing.
        t0 = time.monotonic()
        time.sleep(3.0 if programa == "morvex" else 15.0)
        v = pan.ventana(p.pid)
        x, y, w, h = v
        caja = lienzo(pan.captura(), v)
        if caja is None:
            return [("no picture on the screen", 0, 0)]
        cx, cy = (caja[0] + caja[2]) // 2, (caja[1] + caja[3]) // 2
        pan.xdo("mousemove", "--sync", str(cx), str(cy))
        filas.append(("opened", quieto(p.pid, t0), 0.0))
        if os.environ.get("MEM_DEBUG"):
            guardar_smaps(p.pid, f"{programa}-opened")

        def fila(nombre, t, antes):
            rss = quieto(p.pid, t)
            despues = pan.captura()
            visto = cambio(antes, despues, caja)
            if os.environ.get("MEM_DEBUG"):  # the screens and the mappings kept for a look
                despues.save(os.path.join(work, f"{programa}-{nombre.replace(' ', '-')}.png"))
                guardar_smaps(p.pid, f"{programa}-{nombre.replace(' ', '-')}")
            hijo = sum(kib(c) for c in hijos(p.pid)) / 1024
            filas.append((nombre, rss, hijo, visto))

        pan.xdo("key", "p")
        time.sleep(0.5)
        if programa == "morvex":
            # GIMP's paintbrush is 51 image pixels wide; ours 7 until widened (radius 3 + 22 = 25).
            for _ in range(22):
                pan.xdo("key", "bracketright")
            time.sleep(0.5)
        previas = []  # the screen before each stroke, which its undo must bring back
        cw, ch = caja[2] - caja[0], caja[3] - caja[1]
        # The same path in the picture's own coordinates for both: a fifth to seven tenths across,
        # three to six tenths down, the second stroke a tenth lower.
        for n in range(trazos):
            antes = pan.captura()
            previas.append(antes)
            punto = lambda f, g: (str(caja[0] + int(cw * f)), str(caja[1] + int(ch * (g + 0.1 * n))))
            pan.xdo("mousemove", "--sync", *punto(0.2, 0.3), "mousedown", "1")
            for i in range(1, 31):
                pan.xdo("mousemove", "--sync", *punto(0.2 + 0.5 * i / 30, 0.3 + 0.3 * i / 30))
                time.sleep(0.02)
            pan.xdo("mouseup", "1")
            fila(f"after stroke {n + 1}", time.monotonic(), antes)
        for n in range(trazos):
            pan.xdo("mousemove", "--sync", str(cx), str(cy))
            pan.xdo("key", "ctrl+z")
            fila(f"after undo {n + 1}", time.monotonic(), previas[trazos - 1 - n])
    finally:
        p.terminate()
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        err.close()
        srv.terminate()
        srv.wait(10)
    if programa == "morvex":
        tabla = [l.rstrip() for l in open(os.path.join(work, "err-morvex.txt")) if l.startswith("memoria")]
        filas.append(("table", tabla[-1] if tabla else "", 0.0))
    return filas


for w, h in lados:
    ruta = foto(w, h)
    for programa in programas:
        for f in medir(programa, ruta):
            if f[0] == "table":
                print(f"  {f[1]}", flush=True)
            elif len(f) == 3:
                print(f"{w}x{h} ({w * h / 1e6:.0f} MP) {programa}: {f[0]}: VmRSS {f[1]:.0f} MiB", flush=True)
            else:
                nombre, rss, hijo, visto = f
                extra = f", children {hijo:.0f} MiB" if programa == "gimp" else ""
                # The stroke must change the screen; the undo must bring back what was before it.
                print(f"{w}x{h} ({w * h / 1e6:.0f} MP) {programa}: {nombre}: VmRSS {rss:.0f} MiB{extra} "
                      f"(screen changed {100 * visto:.1f} %)", flush=True)
    os.remove(ruta)

#!/usr/bin/env python3
"""Hiding and showing the only layer of a photograph in the real window, the editor and GIMP 2.10
side by side: from the input to the first change of the canvas on screen, and to its settling.

Usage: /usr/bin/python3 ocultar_ventana.py path/to/morvex [--veces=N] [--tam=12,67,102]
       [--rondas=2] [--fotos=DIR] [--solo=morvex|gimp] [--capturas]
It makes the photographs with PIL (noise over gradients, magenta as window-latency.py's, so the
canvas is found on screen the same way) in DIR (kept: later runs reuse them), then for each round
and size starts one program at a time in an Xvfb of its own (1600x1000x24), its window 1180x720 at
the centre of the screen (the editor opens so; GIMP's window is moved and sized to it, then fitted
with Shift+Ctrl+J, as it fits a picture on opening), and waits for the program to go quiet. The
programs alternate: the editor goes first in the first round, GIMP in the second, and so on. For
each input, N hides and N shows in turn:
- a click on the layer's eye (GIMP: the first row of the Layers dock, its left icon; the editor:
  the eye at the end of the layer's row in its layers panel), the pointer moved onto the eye and
  the screen left to go still first, so the hover is drawn before the click is timed;
- the editor also by its V key, the pointer resting on the canvas, as window-latency.py does;
- GIMP again by its eye, zoomed (typed into its zoom entry) so the picture is as wide on screen
  as in the editor (332 px, a fifth of the pixels of GIMP's fit): the same pixels drawn.
The canvas alone is read, whole, with the same grab from the root window for both programs: the
first change is the first grab that differs from the one before the input past window-latency.py's
rule (over 0.05% of pixels by more than 12 levels), settled is the last change before 0.5 s still.
--capturas keeps the window after the first hide and show of each input in the work folder.
Prints `uptime` at each run, a line for each input's hides and for its shows (median, min, max
and every figure), then a table with each run's median and its range.
It measures only: figures depend on the machine's load.
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

import numpy as np
from PIL import Image, ImageChops
from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

from pantalla import parar, ticks, ventana_mayor, xvfb

Image.MAX_IMAGE_PIXELS = None  # the photographs are our own

TAMANOS = {"12": (4000, 3000), "67": (10000, 6700), "102": (11648, 8736)}
VENTANA = (1180, 720)  # the editor's window as it opens; GIMP's is made the same
PANTALLA = (1600, 1000)
EDITOR_PX = 332  # the width of these photographs on the editor's screen in that window (printed each run)

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
veces = int(opts.get("veces", "5"))
tams = opts.get("tam", "12,67,102").split(",")
rondas = int(opts.get("rondas", "2"))
fotos = os.path.abspath(opts.get("fotos", tempfile.mkdtemp(prefix="ocultar-fotos-")))
solo = opts.get("solo")
capturas = "capturas" in opts
work = tempfile.mkdtemp(prefix="ocultar-ventana-")


def foto(w, h):
    """A photograph of w×h: gradients in each channel with noise over them, magenta throughout
    (red over 200, green under 80, blue over 180) so the canvas is found on screen by its colour."""
    ruta = os.path.join(fotos, f"foto-{w}x{h}.png")
    if os.path.exists(ruta):
        return ruta
    rng = np.random.default_rng(w * h)
    x = np.linspace(0, 1, w, dtype=np.float32)[None, :]
    a = np.empty((h, w, 3), np.uint8)
    for y0 in range(0, h, 512):  # a band at a time: the noise of a whole 102 MP picture is 300 MB more
        y = np.linspace(y0 / h, min(y0 + 512, h) / h, min(512, h - y0), dtype=np.float32)[:, None]
        n = rng.integers(0, 24, (y.shape[0], w, 3), dtype=np.uint8)
        a[y0:y0 + 512, :, 0] = (210 + 30 * x + 0 * y).astype(np.uint8) + n[..., 0] // 2
        a[y0:y0 + 512, :, 1] = (50 * y + 0 * x).astype(np.uint8) + n[..., 1]
        a[y0:y0 + 512, :, 2] = (190 + 40 * (1 - x) * y).astype(np.uint8) + n[..., 2] // 2
    Image.fromarray(a).save(ruta + ".tmp.png", compress_level=1)
    os.replace(ruta + ".tmp.png", ruta)
    return ruta


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


class Pantalla:
    def __init__(self, disp):
        self.dpy = xdisplay.Display(disp)
        self.root = self.dpy.screen().root

    def grab(self, caja):
        x0, y0, x1, y1 = caja
        raw = self.root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF).data
        return raw

    def imagen(self, caja):
        return Image.frombytes("RGB", (caja[2] - caja[0], caja[3] - caja[1]), self.grab(caja), "raw", "BGRX")

    def mover(self, x, y):
        xtest.fake_input(self.dpy, X.MotionNotify, x=x, y=y)
        self.dpy.sync()

    def clic(self):
        xtest.fake_input(self.dpy, X.ButtonPress, 1)
        xtest.fake_input(self.dpy, X.ButtonRelease, 1)
        self.dpy.sync()

    def tecla(self, nombre, mods=()):
        cod = lambda n: self.dpy.keysym_to_keycode(XK.string_to_keysym(n))
        for m in mods:
            xtest.fake_input(self.dpy, X.KeyPress, cod(m))
        xtest.fake_input(self.dpy, X.KeyPress, cod(nombre))
        xtest.fake_input(self.dpy, X.KeyRelease, cod(nombre))
        for m in reversed(mods):
            xtest.fake_input(self.dpy, X.KeyRelease, cod(m))
        self.dpy.sync()


def a_imagen(raw, caja):
    return Image.frombytes("RGB", (caja[2] - caja[0], caja[3] - caja[1]), raw, "raw", "BGRX")


def diff(a, b):
    """window-latency.py's measure: the share of pixels that differ by more than 12 levels."""
    d = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 12 else 0)
    return d.histogram()[255] / (d.width * d.height)


def quieta(p, caja, quieto=0.5, limite=30.0):
    """Waits until the box has not changed for `quieto` seconds; answers its last grab and the
    time of its last change."""
    ultimo, desde, fin = p.grab(caja), time.monotonic(), time.monotonic() + limite
    while time.monotonic() < fin:
        time.sleep(0.01)
        cur = p.grab(caja)
        if cur != ultimo and diff(a_imagen(cur, caja), a_imagen(ultimo, caja)) > 0.0005:
            ultimo, desde = cur, time.monotonic()
        elif time.monotonic() - desde >= quieto:
            break
    return ultimo, desde


def medir(p, caja, accion, limite=30.0):
    """ms from the input to the canvas's first change on screen, and to its last change before
    0.5 s still (None, None when nothing changed within `limite`)."""
    antes = p.grab(caja)
    img_antes = a_imagen(antes, caja)
    t0 = time.monotonic()
    accion()
    primero = None
    while time.monotonic() - t0 < limite:
        cur = p.grab(caja)
        # Equal bytes are the common case while waiting, and cheap to tell.
        if cur != antes and diff(a_imagen(cur, caja), img_antes) > 0.0005:
            primero = time.monotonic()
            break
        time.sleep(0.001)
    if primero is None:
        return None, None
    _, ultimo = quieta(p, caja, 0.5, limite)
    return (primero - t0) * 1000, (max(ultimo, primero) - t0) * 1000


def callado(pid, limite=180.0):
    """Waits until the process has used at most 5 ticks in each of four half seconds running."""
    fin, quietos = time.monotonic() + limite, 0
    while quietos < 4 and time.monotonic() < fin:
        t = ticks(pid)
        if t < 0:
            return
        time.sleep(0.5)
        quietos = quietos + 1 if ticks(pid) - t <= 5 else 0


def magenta(p):
    return p[0] > 200 and p[1] < 80 and p[2] > 180


def lienzo(img, ox, oy):
    """The canvas's box on screen: the columns and rows where the picture's magenta fills at least
    half of the most filled one (window-latency.py's rule), read from the window's image."""
    a = np.asarray(img)
    m = (a[..., 0] > 200) & (a[..., 1] < 80) & (a[..., 2] > 180)
    cols, rows = m.sum(0), m.sum(1)
    if cols.max() == 0:
        return None
    xs = np.nonzero(cols >= cols.max() * 0.5)[0]
    ys = np.nonzero(rows >= rows.max() * 0.5)[0]
    return (ox + int(xs.min()), oy + int(ys.min()), ox + int(xs.max()) + 1, oy + int(ys.max()) + 1)


def ojo_gimp(img, ox, oy, caja):
    """The Layers dock's first row's eye: the row is the one of the layer's magenta thumbnail right
    of the canvas; the eye is the leftmost light icon of that row in the dock."""
    a = np.asarray(img).astype(int)
    m = (a[..., 0] > 200) & (a[..., 1] < 80) & (a[..., 2] > 180)
    m[:, : caja[2] - ox + 20] = False  # right of the canvas and its scroll bar
    ys, xs = np.nonzero(m)
    if len(ys) == 0:
        return None
    y = int(np.median(ys))
    banda = a[y - 6 : y + 7, caja[2] - ox + 20 : int(xs.min()) - 4]
    claro = (banda.min(2) > 150) & (banda.max(2) - banda.min(2) < 30)
    cx = np.nonzero(claro.any(0))[0]
    if len(cx) == 0:
        return None
    # The first light cluster from the left: the eye (the chain's column is empty when unlinked).
    columnas, fin = set(cx.tolist()), int(cx[0])
    while fin + 1 in columnas:
        fin += 1
    return caja[2] + 20 + (int(cx[0]) + fin) // 2, oy + y


def ojo_editor(img, ox, oy):
    """The eye at the end of the layer's row in the layers panel (window at its opening size: the
    row of the only layer stands at 255 px, its eye button at 268 px), checked by the layer's
    thumbnail beside the row's start."""
    t = img.getpixel((56, 255))
    if not magenta(t):
        return None
    return ox + 268, oy + 255


def ruta_ancho(ruta):
    return Image.open(ruta).size[0]


def a_escala(p, ox, oy, wbox, ancho, pid):
    """GIMP's zoom typed into its status bar's zoom entry, so the picture takes on screen the
    editor's width (EDITOR_PX): both then draw the same pixels. Answers the canvas's new box."""
    p.mover(ox + 390, oy + 702)
    time.sleep(0.3)
    for _ in range(3):  # a triple click selects the entry's whole text
        xtest.fake_input(p.dpy, X.ButtonPress, 1)
        xtest.fake_input(p.dpy, X.ButtonRelease, 1)
    p.dpy.sync()
    time.sleep(0.5)
    for c in f"{100 * EDITOR_PX / ancho:.3f}":
        p.tecla({".": "period"}.get(c, c))
    p.tecla("Return")
    time.sleep(0.5)
    callado(pid)
    quieta(p, wbox, 1.0)
    caja = lienzo(p.imagen(wbox), ox, oy)
    if caja is None:
        raise RuntimeError("gimp: the picture left the window once zoomed")
    print(f"GIMP zoomed to {100 * EDITOR_PX / ancho:.3f} %: canvas on screen {caja[2] - caja[0]}x"
          f"{caja[3] - caja[1]} at {caja[0]},{caja[1]}", flush=True)
    return caja


def correr(programa, ruta, tam):
    print(f"--- {programa} {tam} MP, {uptime()}", flush=True)
    servidor, disp = xvfb()
    home = os.path.join(work, f"home-{programa}-{time.monotonic_ns()}")
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=disp, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"),
               XDG_RUNTIME_DIR=home, LANG="es_PE.UTF-8" if programa == "morvex" else "C.UTF-8")
    cmd = [exe, ruta] if programa == "morvex" else ["gimp", "--no-splash", "--no-fonts", ruta]
    app = subprocess.Popen(cmd, cwd=home, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p = Pantalla(disp)
    filas = {}
    try:
        ox, oy = (PANTALLA[0] - VENTANA[0]) // 2, (PANTALLA[1] - VENTANA[1]) // 2
        wbox = (ox, oy, ox + VENTANA[0], oy + VENTANA[1])
        t0, w = time.monotonic(), None
        while time.monotonic() - t0 < 300:
            if app.poll() is not None:
                raise RuntimeError(f"{programa} ended with status {app.returncode} while opening")
            w = ventana_mayor(p.dpy, p.root, app.pid)
            if w is not None and w.get_geometry().width > 600:
                g = w.get_geometry()
                o = w.translate_coords(p.root, 0, 0)
                img = p.imagen((-o.x, -o.y, min(PANTALLA[0], -o.x + g.width), min(PANTALLA[1], -o.y + g.height)))
                c = lienzo(img, 0, 0)
                if c and (c[2] - c[0]) * (c[3] - c[1]) > 20000:
                    break
            time.sleep(0.2)
        else:
            raise RuntimeError(f"{programa}: the picture never showed within 300 s")
        abierto = time.monotonic() - t0
        callado(app.pid)
        if programa == "gimp":
            w.configure(x=ox, y=oy, width=VENTANA[0], height=VENTANA[1])
            p.dpy.sync()
            time.sleep(1.0)
            p.mover(ox + VENTANA[0] // 2, oy + VENTANA[1] // 2)
            time.sleep(0.3)
            p.tecla("j", ("Control_L", "Shift_L"))  # View › Zoom › Fit Image in Window
            time.sleep(0.5)
            callado(app.pid)
        g = w.get_geometry()
        o = w.translate_coords(p.root, 0, 0)
        if (-o.x, -o.y, g.width, g.height) != (ox, oy) + VENTANA:
            raise RuntimeError(f"{programa}: the window is {g.width}x{g.height} at {-o.x},{-o.y}")
        quieta(p, wbox, 1.0)
        img = p.imagen(wbox)
        caja = lienzo(img, ox, oy)
        if caja is None:
            raise RuntimeError(f"{programa}: the picture left the window")
        ojo = ojo_gimp(img, ox, oy, caja) if programa == "gimp" else ojo_editor(img, ox, oy)
        if ojo is None:
            img.save(os.path.join(work, f"{programa}-{tam}.png"))
            raise RuntimeError(f"{programa}: no layer's eye found (screen kept in {work})")
        t = time.monotonic()
        for _ in range(20):
            p.grab(caja)
        cuesta = (time.monotonic() - t) / 20 * 1000
        print(f"opened in {abierto:.1f} s; canvas on screen {caja[2] - caja[0]}x{caja[3] - caja[1]} at "
              f"{caja[0]},{caja[1]}; the eye at {ojo[0]},{ojo[1]}; one grab of the canvas {cuesta:.1f} ms", flush=True)

        def por_clic():
            def antes():
                p.mover(*ojo)
                quieta(p, wbox, 0.5, 10.0)
            return antes, p.clic

        def por_tecla():
            def antes():
                p.mover(caja[0] + 8, caja[1] + 8)
                quieta(p, wbox, 0.5, 10.0)
            return antes, lambda: p.tecla("v")

        formas = [("eye click", por_clic)]
        formas.append(("V key", por_tecla) if programa == "morvex" else ("eye click, the editor's scale", por_clic))
        for forma, hacer in formas:
            antes, accion = hacer()
            if forma.endswith("scale"):
                caja = a_escala(p, ox, oy, wbox, ruta_ancho(ruta), app.pid)
            if forma == "V key":
                p.mover(caja[0] + 8, caja[1] + 8)
                p.tecla("m")  # the move tool, so no letter paints (as window-latency.py)
                time.sleep(0.3)
            for i in range(2 * veces):
                nombre = ("hide", "show")[i % 2]
                antes()
                primero, quieto = medir(p, caja, accion)
                if primero is None:
                    p.imagen(wbox).save(os.path.join(work, f"{programa}-{tam}-{forma}-{i}.png"))
                    raise RuntimeError(f"{programa}: {nombre} by {forma} changed nothing on the canvas "
                                       f"(screen kept in {work})")
                filas.setdefault((forma, nombre), []).append((primero, quieto))
                if capturas and i < 2:
                    p.imagen(wbox).save(os.path.join(work, f"{programa}-{tam}-{''.join(c if c.isalnum() else '-' for c in forma)}-{nombre}.png"))
            if app.poll() is not None:
                raise RuntimeError(f"{programa} ended with status {app.returncode}")
        for (forma, nombre), v in filas.items():
            pr, qu = [a for a, _ in v], [b for _, b in v]
            print(f"{programa} {tam} MP {nombre} by {forma}: first change median {statistics.median(pr):.0f} ms "
                  f"(min {min(pr):.0f}, max {max(pr):.0f}; {', '.join(f'{a:.0f}' for a in pr)}); settled median "
                  f"{statistics.median(qu):.0f} ms (min {min(qu):.0f}, max {max(qu):.0f}; "
                  f"{', '.join(f'{b:.0f}' for b in qu)})", flush=True)
    except RuntimeError as e:
        print(f"{programa} {tam} MP: {e}", flush=True)
    finally:
        parar(app, servidor, 10)
    return filas


def main():
    os.makedirs(fotos, exist_ok=True)
    programas = [solo] if solo else ["morvex", "gimp"]
    if "gimp" in programas and shutil.which("gimp") is None:
        sys.exit("GIMP is not installed (apt-get install -y gimp)")
    todo = {}
    for ronda in range(rondas):
        for tam in tams:
            ruta = foto(*TAMANOS[tam])
            orden = programas if ronda % 2 == 0 else programas[::-1]
            for programa in orden:
                for clave, v in correr(programa, ruta, tam).items():
                    todo.setdefault((programa, tam) + clave, []).append(v)
    print(f"--- end, {uptime()}; work folder {work}", flush=True)
    print("| program, input | size | hide: first change | hide: settled | show: first change | show: settled |")
    print("|---|---|---|---|---|---|")
    formas = ("eye click", "V key", "eye click, the editor's scale")
    for programa, forma in [(q, f) for q in programas for f in formas]:
        for tam in tams:
            celdas = []
            for nombre in ("hide", "show"):
                corridas = todo.get((programa, tam, forma, nombre))
                if not corridas:
                    break
                for k in (0, 1):
                    celdas.append(" / ".join(f"{statistics.median([m[k] for m in c]):.0f} "
                                             f"({min(m[k] for m in c):.0f}–{max(m[k] for m in c):.0f})"
                                             for c in corridas))
            if len(celdas) == 4:
                print(f"| {programa}, {forma} | {tam} MP | " + " | ".join(celdas) + " |")


main()

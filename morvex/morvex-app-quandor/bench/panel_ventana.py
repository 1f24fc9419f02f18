#!/usr/bin/env python3
"""A step of the layers panel in the real window: from the input to the panel's first change on
screen, and to the screen settling.

Usage: /usr/bin/python3 panel_ventana.py path/to/morvex FILE [--veces=N] [--plegar=NOTCHES]
Opens FILE in an Xvfb of its own (1600x1000), waits for the process to go quiet, then N times
each: a wheel notch down over the rows (scroll) and a click on a row (select; the pointer is
moved onto the row and its hover drawn before the click is timed), read by grabbing
the rows' strip only. The panel's place is that of the 1180x720 window the editor opens with.
With --plegar, also N times: from the top of the list NOTCHES notches down, a click on the fold
button of the group row that then stands third in view (fold), and at the top a click on the
fold button of the first row (unfold), the pointer on the button and its hover drawn before; for a file whose top group's row follows its children,
as `<g>` after `<g>` of the same number of shapes imports (100 of 200 rects: 126 notches).
It measures only: figures depend on the machine's load (printed first).
"""
import os, statistics, subprocess, sys, tempfile, time

from PIL import Image, ImageChops
from Xlib import X, display as xdisplay
from Xlib.ext import xtest

from pantalla import parar, ticks, xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe, ruta = os.path.abspath(args[0]), os.path.abspath(args[1])
veces = int(opts.get("veces", "10"))
work = tempfile.mkdtemp(prefix="panel-")



def informar(nombre, primeros, finales, veces):
    if primeros:
        print(f"{nombre}: first change median {statistics.median(primeros):.0f} ms "
              f"(min {min(primeros):.0f}, max {max(primeros):.0f}); settled median "
              f"{statistics.median(finales):.0f} ms; {len(primeros)}/{veces} steps seen", flush=True)
    else:
        print(f"{nombre}: no change seen in {veces} steps", flush=True)

def grab(root, caja):
    x0, y0, x1, y1 = caja
    raw = root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF).data
    return Image.frombytes("RGB", (x1 - x0, y1 - y0), raw, "raw", "BGRX")


def distinta(a, b):
    return ImageChops.difference(a, b).getbbox() is not None


def medir(dpy, root, caja, accion, limite=10.0):
    """ms from the input to the strip's first change, and to its last change before 0.3 s quiet."""
    antes = grab(root, caja)
    t0 = time.monotonic()
    accion()
    primero = ultimo = None
    previa, quieto_desde = antes, None
    while time.monotonic() - t0 < limite:
        cur = grab(root, caja)
        ahora = time.monotonic()
        if distinta(cur, previa):
            primero = primero or ahora
            ultimo, previa, quieto_desde = ahora, cur, ahora
        elif quieto_desde and ahora - quieto_desde > 0.3:
            break
    if primero is None:
        return None, None
    return (primero - t0) * 1000, (ultimo - t0) * 1000


def main():
    with open("/proc/loadavg") as f:
        print("load", f.read().split()[0], flush=True)
    servidor, disp = xvfb()
    env = dict(os.environ, DISPLAY=disp, XDG_RUNTIME_DIR=work, HOME=work, LANG="es_PE.UTF-8")
    app = subprocess.Popen([exe, ruta], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        quietos = 0
        while quietos < 4 and app.poll() is None:
            t0 = ticks(app.pid)
            time.sleep(0.5)
            quietos = quietos + 1 if ticks(app.pid) - t0 <= 5 else 0
        dpy = xdisplay.Display(disp)
        root = dpy.screen().root
        g = root.get_geometry()
        # The editor's window is centred on the screen: the rows lie in its left drawer.
        ox, oy = (g.width - 1180) // 2, (g.height - 720) // 2
        caja = (ox + 60, oy + 240, ox + 280, oy + 700)

        def rueda():
            xtest.fake_input(dpy, X.MotionNotify, x=ox + 170, y=oy + 500)
            xtest.fake_input(dpy, X.ButtonPress, 5)
            xtest.fake_input(dpy, X.ButtonRelease, 5)
            dpy.sync()

        fila = [0]

        def sobre_fila():
            # The pointer onto the next row first, its hover drawn, so the step timed is the
            # selection alone.
            fila[0] = (fila[0] + 1) % 8
            xtest.fake_input(dpy, X.MotionNotify, x=ox + 150, y=oy + 290 + 30 * fila[0])
            dpy.sync()
            esperar_quieto()

        def clic():
            xtest.fake_input(dpy, X.ButtonPress, 1)
            xtest.fake_input(dpy, X.ButtonRelease, 1)
            dpy.sync()

        def muescas(boton, n):
            xtest.fake_input(dpy, X.MotionNotify, x=ox + 170, y=oy + 500)
            for _ in range(n):
                xtest.fake_input(dpy, X.ButtonPress, boton)
                xtest.fake_input(dpy, X.ButtonRelease, boton)
            dpy.sync()

        def pulsar():
            xtest.fake_input(dpy, X.ButtonPress, 1)
            xtest.fake_input(dpy, X.ButtonRelease, 1)
            dpy.sync()

        def sobre_plegar(y):
            xtest.fake_input(dpy, X.MotionNotify, x=ox + 32, y=oy + y)
            dpy.sync()
            esperar_quieto()

        def esperar_quieto():
            previa, quieto = grab(root, caja), time.monotonic()
            while time.monotonic() - quieto < 0.5:
                cur = grab(root, caja)
                if distinta(cur, previa):
                    previa, quieto = cur, time.monotonic()

        pasos = [("scroll", rueda, None), ("select", clic, sobre_fila)]
        if "plegar" in opts:
            n = int(opts["plegar"])

            def al_grupo():
                muescas(4, 4 * n)
                esperar_quieto()
                muescas(5, n)
                esperar_quieto()
                sobre_plegar(207)

            def arriba():
                muescas(4, 4 * n)
                esperar_quieto()
                sobre_plegar(255)

            pasos += [("fold", pulsar, al_grupo), ("unfold", pulsar, arriba)]
        if "plegar" in opts:
            # Fold and unfold alternate: each is measured after the other has put the list back.
            secuencia = [pasos[2], pasos[3]] * veces
            medidas = {"fold": ([], []), "unfold": ([], [])}
            for nombre, accion, antes in secuencia:
                antes()
                p, u = medir(dpy, root, caja, accion)
                if p is not None:
                    medidas[nombre][0].append(p)
                    medidas[nombre][1].append(u)
            pasos = pasos[:2]
        for nombre, accion, antes in pasos:
            primeros, finales = [], []
            for _ in range(veces):
                if antes:
                    antes()
                p, u = medir(dpy, root, caja, accion)
                if p is not None:
                    primeros.append(p)
                    finales.append(u)
                time.sleep(0.2)
            informar(nombre, primeros, finales, veces)
        if "plegar" in opts:
            for nombre, (primeros, finales) in medidas.items():
                informar(nombre, primeros, finales, veces)
    finally:
        parar(app, servidor, 10)


main()

#!/usr/bin/env python3
"""A random storm of clicks, drags, keys and wheel on the editor's window, with the UI-thread
watchdog's reports and the resident memory over time.

Usage: /usr/bin/python3 tormenta_ventana.py path/to/morvex FILE [--segundos=180] [--semilla=1] [--sin-exportar]
       [--cpus=0-3] [--capas=N] [--umbral=50]
FILE is opened in an Xvfb of its own (1600x1000); `foto` or `psd` instead of a path writes a
4000x3000 photo or a ten-layer 3000x2000 PSD first. The storm picks, at random: brush and eraser
drags on the canvas, clicks on the two drawers and the rails, tool keys, visibility, duplicate,
undo and redo, wheel over the canvas and the drawers, Escape, and (unless --sin-exportar) the
PNG and WebP export keys. Prints every watchdog line (an update, init or view over its
threshold, with the message's case), the resident memory every 10 s with the editor's own table
of what holds it (MORVEX_MEMORIA), and at the end the longest
block and the memory at the start, the peak and the end. With --cpus the editor runs pinned
(`taskset -c`); `foto` with --capas=N (N > 1) writes an N-layer PSD of the photo's size instead
(the layers above the first half transparent), so that opacity changes, flips and merges compose
several layers. Beside the storm, a Shift tap every half second measures from outside how late
the window answers (time to the editor's key probe); the summary gives the longest and how many
passed the watchdog's threshold (--umbral, ms). It measures only: the figures depend on the
machine's load.
"""
import os, random, re, subprocess, sys, tempfile, threading, time

from pantalla import parar, psd_crudo, xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
work = tempfile.mkdtemp(prefix="tormenta-")
segundos = float(opts.get("segundos", "180"))
rnd = random.Random(int(opts.get("semilla", "1")))


def foto(p):
    import numpy as np
    from PIL import Image
    W, H = 4000, 3000
    y, x = np.mgrid[0:H, 0:W]
    rng = np.random.default_rng(1)
    a = np.stack([(x * 255 // W), (y * 255 // H), ((x ^ y) & 255)], -1).astype(np.int16) + rng.integers(-20, 20, (H, W, 3))
    Image.fromarray(np.clip(a, 0, 255).astype(np.uint8)).save(p, compress_level=1)


def psd(p, capas=10, w=3000, h=2000):
    # Every layer a gradient of its own colour, partly transparent above the first.
    import numpy as np
    x = np.arange(w, dtype=np.uint32)
    yy = np.arange(h, dtype=np.uint32)
    def planos(i):
        r = np.broadcast_to((x * 255 // (w - 1)).astype(np.uint8), (h, w))
        g = np.broadcast_to((yy * 255 // (h - 1)).astype(np.uint8)[:, None], (h, w))
        b = np.full((h, w), (i * 23) % 256, np.uint8)
        a = np.full((h, w), 255 if i == 0 else 90, np.uint8)
        return [a, r, g, b]
    psd_crudo(p, capas, w, h, planos)


ruta = args[1] if len(args) > 1 else "foto"
if ruta == "foto" and int(opts.get("capas", "1")) > 1:
    ruta = os.path.join(work, "capas.psd"); psd(ruta, int(opts["capas"]), 4000, 3000)
elif ruta == "foto":
    ruta = os.path.join(work, "foto.png"); foto(ruta)
elif ruta == "psd":
    ruta = os.path.join(work, "capas.psd"); psd(ruta)
ruta = os.path.abspath(ruta)

servidor, disp = xvfb()
env = dict(os.environ, DISPLAY=disp, LANG="es_PE.UTF-8", XDG_RUNTIME_DIR=work, HOME=work, MORVEX_MEMORIA="1",
           QUANDOR_DEBUG_KEY="1", QUANDOR_UI_SLOW_MS=opts.get("umbral", "50"))
fijar = ["taskset", "-c", opts["cpus"]] if "cpus" in opts else []
app = subprocess.Popen([*fijar, exe, ruta], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, bufsize=1)
bloqueos, memoria, tabla = [], [], [""]
soltadas, sondas = [], []
cerrojo = threading.Lock()
def leer():
    for l in app.stderr:
        if "Named(Shift)" in l and "Released" in l:
            with cerrojo:
                soltadas.append(time.monotonic())
            continue
        if l.startswith("memoria MiB:"):
            tabla[0] = l.split("|")[0].strip()
        if "bloqueó el hilo" in l or "tardó" in l:
            t = time.monotonic() - t0
            bloqueos.append((t, l.strip()))
            print(f"{t:7.1f}s {l.strip()}", flush=True)
t0 = time.monotonic()
threading.Thread(target=leer, daemon=True).start()

def rss():
    try:
        with open(f"/proc/{app.pid}/status") as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) // 1024
    except Exception:
        return 0

def xdo(*a):
    subprocess.run(["xdotool", *map(str, a)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

time.sleep(8)

def sondear():
    # Its own connection: a Shift tap, then the time until the editor's probe shows its release.
    from Xlib import X, XK, display as xdisplay
    from Xlib.ext import xtest
    dpy = xdisplay.Display(disp)
    kc = dpy.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
    while app.poll() is None and time.monotonic() - t0 < segundos + 8:
        with cerrojo:
            n0 = len(soltadas)
        t = time.monotonic()
        xtest.fake_input(dpy, X.KeyPress, kc)
        xtest.fake_input(dpy, X.KeyRelease, kc)
        dpy.sync()
        while time.monotonic() - t < 20:
            with cerrojo:
                if len(soltadas) > n0:
                    sondas.append((t - t0, soltadas[n0] - t))
                    break
            time.sleep(0.001)
        else:
            sondas.append((t - t0, 20.0))
        time.sleep(0.5)
threading.Thread(target=sondear, daemon=True).start()
W, H = 1600, 1000
lienzo = (344, 58, W - 504, H)
def punto():
    return rnd.randint(lienzo[0] + 10, lienzo[2] - 10), rnd.randint(lienzo[1] + 10, lienzo[3] - 10)
def arrastre():
    x, y = punto()
    xdo("mousemove", x, y, "mousedown", "1")
    for _ in range(rnd.randint(3, 12)):
        x = min(max(x + rnd.randint(-60, 60), lienzo[0] + 5), lienzo[2] - 5)
        y = min(max(y + rnd.randint(-60, 60), lienzo[1] + 5), lienzo[3] - 5)
        xdo("mousemove", x, y)
    xdo("mouseup", "1")
acciones = [
    (8, lambda: (xdo("key", rnd.choice("pe")), arrastre())),
    (6, lambda: xdo("mousemove", rnd.randint(5, 295), rnd.randint(100, H - 10), "click", "1")),
    (6, lambda: xdo("mousemove", rnd.randint(W - 460, W - 10), rnd.randint(100, H - 10), "click", "1")),
    (3, lambda: xdo("mousemove", rnd.randint(W - 500, W - 462), rnd.randint(60, 400), "click", "1")),
    (6, lambda: xdo("key", rnd.choice(["v", "ctrl+z", "ctrl+z", "ctrl+shift+z", "ctrl+d", "bracketleft", "bracketright"]))),
    (4, lambda: xdo("key", rnd.choice("mrwgdi"))),
    (5, lambda: (xdo("mousemove", *punto()), xdo("click", "--repeat", rnd.randint(1, 4), rnd.choice([4, 5])))),
    (3, lambda: (xdo("mousemove", rnd.randint(5, 295), 400), xdo("click", "--repeat", 3, rnd.choice([4, 5])))),
    (3, lambda: xdo("key", "Escape")),
]
if "sin-exportar" not in opts:
    acciones.append((1, lambda: xdo("key", rnd.choice(["ctrl+s", "ctrl+shift+s"]))))
pesos = [p for p, _ in acciones]
inicio = rss()
memoria.append((0.0, inicio))
print(f"start: {inicio} MiB", flush=True)
siguiente = 10.0
n = 0
while time.monotonic() - t0 < segundos + 8 and app.poll() is None:
    rnd.choices(acciones, pesos)[0][1]()
    n += 1
    t = time.monotonic() - t0
    if t >= siguiente:
        memoria.append((t, rss()))
        print(f"{t:7.1f}s rss {memoria[-1][1]} MiB after {n} actions; {tabla[0]}", flush=True)
        siguiente += 10.0
time.sleep(3)
memoria.append((time.monotonic() - t0, rss()))
vivo = app.poll() is None
parar(app, servidor, 60)
def ms(l):
    m = re.search(r"(\d+) ms", l)
    return int(m.group(1)) if m else 0
peor = max(bloqueos, key=lambda b: ms(b[1]), default=(0, "none"))
if sondas:
    lat = sorted(d for _, d in sondas)
    umbral = float(opts.get("umbral", "50")) / 1000
    peor_sonda = max(sondas, key=lambda s: s[1])
    print(f"probes: {len(lat)}, median {lat[len(lat) // 2] * 1000:.0f} ms, longest {peor_sonda[1] * 1000:.0f} ms "
          f"at {peor_sonda[0]:.1f}s, over {umbral * 1000:.0f} ms: {sum(d > umbral for d in lat)}")
print(f"summary: {n} actions, alive={vivo}, longest block {ms(peor[1])} ms ({peor[1]}), "
      f"rss start {inicio} peak {max(m for _, m in memoria)} end {memoria[-1][1]} MiB")

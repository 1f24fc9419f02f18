#!/usr/bin/env python3
"""The editor killed while it exports: what stands in the export folder afterwards.

Usage: /usr/bin/python3 exportar_matar.py path/to/morvex [--intentos=20] [--lados=8192x8192,4000x3000]
       [--semilla=N] [--espera=300]
For each canvas size a noisy PNG is written into a private temporary folder; then, try after
try, the editor is started there in an Xvfb of its own, the document awaited, a PNG, WebP or
PSD export asked for (Ctrl+S, Ctrl+Shift+S, the Archivo menu) and the editor killed with
SIGKILL or SIGTERM at a random instant 0.05–1.5 s later. After each kill the folder is read:
every file under an export's name must decode whole at the canvas's size (PIL for PNG and
WebP, psd-tools for PSD), hidden temporaries are counted, and the next start must remove the
temporaries the killed editor left. One line per try, a summary per size; exit status 1 when a
partial or empty file stood under an export's name or a start left an old temporary.
It measures only: the instants depend on the machine's load (printed first).
"""
import os, random, re, shutil, signal, subprocess, sys, tempfile, time

import numpy as np
from PIL import Image

from pantalla import parar, xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
intentos = int(opts.get("intentos", "20"))
lados = [tuple(int(v) for v in l.split("x")) for l in opts.get("lados", "8192x8192,4000x3000").split(",")]
azar = random.Random(int(opts.get("semilla", "88")))
espera_documento = float(opts.get("espera", "300"))
EXPORT = re.compile(r"^morvex-export-\d+\.(png|webp|psd|jpg)$")
TEMPORAL = re.compile(r"^\.(morvex-export-\d+\.(png|webp|psd|jpg))\.[0-9a-f]{16}\.part$")
PEDIDOS = [("PNG", ["ctrl+s"]), ("WebP", ["ctrl+shift+s"]), ("PSD", ["menu:5"])]


def carga():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def xdotool(env, *a):
    return subprocess.run(["xdotool", *a], env=env, capture_output=True, text=True, timeout=60)


def ventana(env):
    r = xdotool(env, "search", "--sync", "--onlyvisible", "--name", "^morvex")
    wid = (r.stdout.split() or ["0"])[0]
    info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return x, y


def esperar_documento(log, hasta):
    while time.monotonic() < hasta:
        log.seek(0)
        if "carga:lista" in log.read():
            return True
        time.sleep(0.1)
    return False


def entero(ruta, ancho, alto):
    """Why the finished export at `ruta` is not whole, or None."""
    if os.path.getsize(ruta) == 0:
        return "0 bytes"
    try:
        if ruta.endswith(".psd"):
            from psd_tools import PSDImage
            psd = PSDImage.open(ruta)
            if (psd.width, psd.height) != (ancho, alto):
                return f"PSD of {psd.width}x{psd.height}"
            psd.composite() if len(psd) == 0 else [l.topil() for l in psd]
        else:
            with Image.open(ruta) as im:
                im.load()
                if im.size != (ancho, alto):
                    return f"image of {im.size}"
    except Exception as e:  # a truncated file is what this looks for
        return f"does not decode: {type(e).__name__}: {str(e)[:60]}"
    return None


def una_medida(ancho, alto, trabajo):
    fuente = os.path.join(trabajo, "fuente.png")
    rng = np.random.default_rng(ancho * 7 + alto)
    # Noise in the low bits over a gradient: costly to encode, as a photograph is.
    y = (np.arange(alto, dtype=np.uint32)[:, None] * 255 // max(alto - 1, 1)).astype(np.uint8)
    px = np.empty((alto, ancho, 4), np.uint8)
    px[..., 0] = y
    px[..., 1] = rng.integers(0, 256, (alto, ancho), dtype=np.uint8)
    px[..., 2] = (np.arange(ancho, dtype=np.uint32)[None, :] * 255 // max(ancho - 1, 1)).astype(np.uint8)
    px[..., 3] = 255
    Image.fromarray(px, "RGBA").save(fuente, compress_level=1)
    del px

    fallos, filas = 0, []
    dejados = set()
    for k in range(intentos + 1):
        formato, teclas = PEDIDOS[k % len(PEDIDOS)]
        senal = signal.SIGKILL if k % 2 == 0 else signal.SIGTERM
        servidor, pantalla = xvfb()
        env = dict(os.environ, DISPLAY=pantalla, QUANDOR_TIMING="1", HOME=trabajo, XDG_RUNTIME_DIR=trabajo)
        log = open(os.path.join(trabajo, "..", f"stderr-{ancho}.txt"), "w+")
        app = subprocess.Popen([exe, "fuente.png"], cwd=trabajo, env=env, stdout=subprocess.DEVNULL, stderr=log)
        listo = esperar_documento(log, time.monotonic() + espera_documento)
        # What the killed editor left must be gone once this one has started.
        restos = sorted(n for n in dejados if os.path.exists(os.path.join(trabajo, n)))
        if restos:
            fallos += 1
            filas.append(f"  start {k}: left {restos}")
        if k == intentos or not listo:
            if not listo:
                fallos += 1
                filas.append(f"  start {k}: no document within {espera_documento:.0f} s")
            parar(app, servidor, 30)
            break
        x, y = ventana(env)
        time.sleep(0.5)
        for t in teclas:
            if t.startswith("menu:"):
                xdotool(env, "mousemove", "--sync", str(x + 30), str(y + 15), "click", "1")
                time.sleep(0.4)
                for _ in range(int(t[5:])):
                    xdotool(env, "key", "Down")
                    time.sleep(0.12)
                xdotool(env, "key", "Return")
            else:
                xdotool(env, "key", t)
        espera = azar.uniform(0.05, 1.5)
        time.sleep(espera)
        vivo = app.poll() is None
        parar(app, servidor, 60, senal)

        exportados, temporales = [], []
        for n in sorted(os.listdir(trabajo)):
            if EXPORT.match(n):
                exportados.append(n)
            elif TEMPORAL.match(n):
                temporales.append(n)
        malos = []
        for n in exportados:
            por_que = entero(os.path.join(trabajo, n), ancho, alto)
            if por_que:
                malos.append(f"{n}: {por_que}")
        fallos += len(malos)
        dejados = set(temporales)
        nombre = signal.Signals(senal).name
        filas.append(f"  try {k:2d}: {formato:4s} {nombre:7s} after {espera:.2f} s{'' if vivo else ' (already gone)'}:"
                     f" {len(exportados)} whole export(s), {len(temporales)} temporar{'y' if len(temporales) == 1 else 'ies'}"
                     + (f"; BAD {malos}" if malos else ""))
        # Each try starts from a folder with only the source (and what the kill left).
        for n in exportados:
            os.remove(os.path.join(trabajo, n))
    return fallos, filas


print(f"load {carga()}", flush=True)
total = 0
for ancho, alto in lados:
    trabajo = tempfile.mkdtemp(prefix="exportar-matar-")
    carpeta = os.path.join(trabajo, "exportes")
    os.mkdir(carpeta, 0o700)
    try:
        fallos, filas = una_medida(ancho, alto, carpeta)
    finally:
        shutil.rmtree(trabajo, ignore_errors=True)
    print(f"{ancho}x{alto}: {intentos} kills, {fallos} failure(s) (load {carga()})", flush=True)
    for f in filas:
        print(f, flush=True)
    total += fallos
sys.exit(1 if total else 0)

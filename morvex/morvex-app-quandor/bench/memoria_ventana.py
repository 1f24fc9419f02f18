#!/usr/bin/env python3
"""Resident memory of the editor (and of GIMP beside it) after opening a picture in a window.

Usage: /usr/bin/python3 memoria_ventana.py path/to/morvex [--gimp] [--lados=8192x8192,...] [--capas=10] [--operaciones]
For each size it writes a picture with detail in every tile (so no tile is shared by content),
starts an Xvfb of its own, opens the picture in the editor with MORVEX_MEMORIA=1 (which prints
the bytes each structure holds), waits until the resident size settles, and prints VmRSS and
VmHWM from /proc in MiB, the bytes a pixel above the empty editor, and the editor's last table.
--capas=N opens an N-layer PSD of that size instead. --gimp measures GIMP 2.10 on the same file
(in a window of the same server, the picture open in it). --operaciones then drives single
operations through the window (keys, menus and pointer through xdotool): a brush stroke, its undo,
a stroke after that undo (`--operaciones=trazos` stops there; `--operaciones=psd` runs only the
PSD export, the one that copies every layer's tiles to its worker), a blend-mode step (the whole canvas
composed again), a quarter turn and its undo, exports to PNG, JPEG, WebP and PSD, and a later
stroke; before each one the peak is reset (`echo 5 > /proc/PID/clear_refs`), after it
settles (4 s without a change: the editor gives back what an operation kept aside once it has been
idle (a second; three for the composite's spare buffer), and on a loaded machine a slow step can look settled for 2 s) VmHWM is the
operation's peak and VmRSS the steady figure it leaves.
It measures only: figures depend on the machine's load.
"""
import os, subprocess, sys, tempfile, time

from PIL import Image

import pantalla
from pantalla import xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
lados = [tuple(int(v) for v in s.split("x")) for s in opts.get("lados", "4000x3000,8192x8192").split(",")]
capas = int(opts.get("capas", "1"))
work = tempfile.mkdtemp(prefix="memoria-")


def cuadro(w, h, semilla):
    # A gradient with a few bytes of noise: every 64-pixel tile differs, yet the PNG stays small.
    import numpy as np
    rng = np.random.default_rng(semilla)
    x = np.arange(w, dtype=np.uint32)
    y = np.arange(h, dtype=np.uint32)[:, None]
    a = np.empty((h, w, 4), np.uint8)
    a[..., 0] = (x * 255 // max(w - 1, 1)).astype(np.uint8)
    a[..., 1] = (y * 255 // max(h - 1, 1)).astype(np.uint8)
    a[..., 2] = rng.integers(0, 4, size=(h, w), dtype=np.uint8) + np.uint8(semilla * 20 % 200)
    a[..., 3] = 255
    return Image.fromarray(a, "RGBA")


def archivo(w, h):
    if capas == 1:
        p = os.path.join(work, f"foto-{w}x{h}.png")
        cuadro(w, h, 1).save(p, compress_level=1)
        return p
    # An N-layer PSD written here, its channels run-length coded (a raw one of ten 8192² layers is
    # past the 1 GiB the importer reads): gradients without noise, so rows are few runs, yet every
    # 64-pixel tile of every layer differs and no buffer is shared. The merged image is the top
    # layer, which is opaque.
    import struct
    import numpy as np
    psd = os.path.join(work, f"capas-{capas}-{w}x{h}.psd")

    def packbits(fila):
        # Runs of equal bytes, each at most 128 long: a repeat packet, or a literal one for a single byte.
        cambio = np.flatnonzero(np.diff(fila)) + 1
        inicios = np.concatenate(([0], cambio))
        largos = np.diff(np.concatenate((inicios, [len(fila)])))
        out = bytearray()
        for i, n in zip(inicios.tolist(), largos.tolist()):
            v = int(fila[i])
            while n > 0:
                k = min(n, 128)
                out += bytes([0, v]) if k == 1 else bytes([257 - k, v])
                n -= k
        return bytes(out)

    def canal(plano):
        # Compression 1, the byte count of every row, then the rows; equal rows coded once.
        filas, cache = [], {}
        for y in range(h):
            clave = plano[y].tobytes()
            if clave not in cache:
                cache[clave] = packbits(plano[y])
            filas.append(cache[clave])
        return struct.pack(">H", 1) + b"".join(struct.pack(">H", len(f)) for f in filas) + b"".join(filas)

    def planos(i):
        x = np.arange(w, dtype=np.uint32)
        y = np.arange(h, dtype=np.uint32)
        r = np.broadcast_to((x * 255 // max(w - 1, 1)).astype(np.uint8), (h, w))
        g = np.broadcast_to((y * 255 // max(h - 1, 1)).astype(np.uint8)[:, None], (h, w))
        b = np.full((h, w), (i + 1) * 20 % 200, np.uint8)
        a = np.full((h, w), 255, np.uint8)
        return [canal(a), canal(r), canal(g), canal(b)]

    datos = [planos(i) for i in range(capas)]
    nombre = lambda i: (f"capa {i}").encode()
    def record(i):
        n = nombre(i)
        pascal = bytes([len(n)]) + n
        pascal += b"\0" * (-len(pascal) % 4)
        extra = struct.pack(">II", 0, 0) + pascal
        canales = b"".join(struct.pack(">hI", c, len(d)) for c, d in zip((-1, 0, 1, 2), datos[i]))
        return (struct.pack(">iiiiH", 0, 0, h, w, 4) + canales + b"8BIMnorm" + bytes([255, 0, 0, 0]) +
                struct.pack(">I", len(extra)) + extra)
    records = b"".join(record(i) for i in range(capas))
    cuerpo = 2 + len(records) + sum(len(d) for ds in datos for d in ds)
    info = cuerpo + cuerpo % 2
    with open(psd, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, h, w, 8, 3) + struct.pack(">II", 0, 0))
        f.write(struct.pack(">II", 4 + info + 4, info) + struct.pack(">h", capas) + records)
        for ds in datos:
            for d in ds:
                f.write(d)
        if cuerpo % 2:
            f.write(b"\0")
        f.write(struct.pack(">I", 0))
        # The merged image: the top layer's colour planes, run-length coded the same way.
        top = datos[-1]
        cuentas = lambda d: d[2:2 + 2 * h]
        filas = lambda d: d[2 + 2 * h:]
        f.write(struct.pack(">H", 1) + b"".join(cuentas(d) for d in top[1:]) + b"".join(filas(d) for d in top[1:]))
    return psd


def estado(pid):
    # Whole MiB, as the table prints them.
    return {k: int(v) for k, v in pantalla.estado(pid).items()}


def esperar_quieto(pid, quieto=3.0, limite=180.0):
    return {k: int(v) for k, v in pantalla.esperar_quieto(pid, quieto, limite).items()}


def xdo(disp, *a):
    subprocess.run(["xdotool", *a], env=dict(os.environ, DISPLAY=disp), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def ventana(disp, pid):
    out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                         env=dict(os.environ, DISPLAY=disp), capture_output=True, text=True).stdout.split()
    if not out:
        return None, 0, 0
    info = subprocess.run(["xwininfo", "-id", out[-1]], env=dict(os.environ, DISPLAY=disp), capture_output=True,
                          text=True).stdout
    x = y = 0
    for l in info.splitlines():
        if "Absolute upper-left X:" in l:
            x = int(l.split(":")[1])
        if "Absolute upper-left Y:" in l:
            y = int(l.split(":")[1])
    return out[-1], x, y


def menu(disp, wx, wy, derecha, abajo):
    # The menu bar's first menu, `derecha` menus along, `abajo` items down, picked.
    xdo(disp, "mousemove", "--sync", str(wx + 30), str(wy + 15), "click", "1")
    time.sleep(0.4)
    for _ in range(derecha):
        xdo(disp, "key", "Right")
        time.sleep(0.15)
    for _ in range(abajo):
        xdo(disp, "key", "Down")
        time.sleep(0.12)
    xdo(disp, "key", "Return")


def trazo(disp, wx, wy):
    xdo(disp, "key", "p")
    time.sleep(0.3)
    cx, cy = wx + 344 + 166, wy + 58 + 331
    xdo(disp, "mousemove", "--sync", str(cx - 120), str(cy - 80), "mousedown", "1")
    for i in range(1, 25):
        xdo(disp, "mousemove", "--sync", str(cx - 120 + 10 * i), str(cy - 80 + 7 * i))
        time.sleep(0.03)
    xdo(disp, "mouseup", "1")


def nuevos(antes):
    return [n for n in os.listdir(work) if n.startswith("morvex-export-") and n not in antes]


def operaciones(disp, pid):
    # Each operation: the peak reset, the operation, then the editor left to settle (an export
    # until its file is whole under its name). Answers (name, steady before, peak, steady after).
    _, wx, wy = ventana(disp, pid)
    filas = []
    def medir(nombre, hacer, archivo=False):
        antes = esperar_quieto(pid, quieto=4.0)
        vistos = set(os.listdir(work))
        try:
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            pass
        hacer()
        if archivo:
            t0 = time.monotonic()
            while not nuevos(vistos) and time.monotonic() - t0 < 300:
                time.sleep(0.2)
        despues = esperar_quieto(pid, quieto=4.0)
        filas.append((nombre, antes.get("VmRSS", 0), despues.get("VmHWM", 0), despues.get("VmRSS", 0)))
        for n in nuevos(vistos):
            os.remove(os.path.join(work, n))
    if opts.get("operaciones") == "psd":
        medir("export PSD", lambda: menu(disp, wx, wy, 0, 5), True)
        return filas
    medir("brush stroke", lambda: trazo(disp, wx, wy))
    medir("undo of the stroke", lambda: xdo(disp, "key", "ctrl+z"))
    # The layer the undo brought back, painted again: its first step must not lay it out whole.
    medir("brush stroke after the undo", lambda: trazo(disp, wx, wy))
    if opts.get("operaciones") == "trazos":
        return filas
    medir("blend mode step (whole composition)", lambda: xdo(disp, "key", "b"))
    medir("undo of the blend step", lambda: xdo(disp, "key", "ctrl+z"))
    medir("quarter turn", lambda: menu(disp, wx, wy, 3, 4))
    medir("undo of the turn", lambda: xdo(disp, "key", "ctrl+z"))
    medir("export PNG", lambda: menu(disp, wx, wy, 0, 2), True)
    medir("export JPEG", lambda: menu(disp, wx, wy, 0, 3), True)
    medir("export WebP", lambda: menu(disp, wx, wy, 0, 4), True)
    medir("export PSD", lambda: menu(disp, wx, wy, 0, 5), True)
    # A stroke on a layer painted before (its tree made), whose composite the view holds.
    medir("a later brush stroke", lambda: trazo(disp, wx, wy))
    return filas


def editor(disp, ruta):
    env = dict(os.environ, DISPLAY=disp, LANG="es_PE.UTF-8", XDG_RUNTIME_DIR=work, HOME=work, MORVEX_MEMORIA="1",
               XDG_CONFIG_HOME=os.path.join(work, "cfg"))
    err = open(os.path.join(work, "err.txt"), "w")
    p = subprocess.Popen([exe] + ([ruta] if ruta else []), cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err)
    e = esperar_quieto(p.pid)
    empujar(disp, p.pid)
    e = esperar_quieto(p.pid, quieto=2.0) or e
    if ruta and "operaciones" in opts:
        e = dict(e, ops=operaciones(disp, p.pid))
    p.terminate()
    p.wait(10)
    err.close()
    tabla = [l.rstrip() for l in open(os.path.join(work, "err.txt")) if l.startswith("memoria")]
    return e, tabla


def gimp(ruta):
    # GIMP in a window of the same server, the picture shown in its image window; a fresh
    # profile each time, so no crash-recovery question from an earlier run holds the file back.
    env = dict(os.environ, HOME=tempfile.mkdtemp(prefix="gimp-", dir=work), DISPLAY=disp)
    p = subprocess.Popen(["gimp-2.10", "-d", "-f", "-s", "--no-shm"] + ([ruta] if ruta else []), env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(20)
    e = esperar_quieto(p.pid, quieto=8.0)
    p.terminate()
    try:
        p.wait(20)
    except subprocess.TimeoutExpired:
        p.kill()
    return e


def empujar(disp, pid):
    # A few pointer moves over the window: frames and updates, so the last table is the steady one.
    for x in (400, 600, 800, 600):
        subprocess.run(["xdotool", "mousemove", str(x), "400"], env=dict(os.environ, DISPLAY=disp),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)


srv, disp = xvfb()
try:
    base, _ = editor(disp, None)
    print(f"empty editor: VmRSS {base.get('VmRSS')} MiB, VmHWM {base.get('VmHWM')} MiB", flush=True)
    gimp_vacio = None
    if "gimp" in opts:
        gimp_vacio = gimp(None)
        print(f"empty GIMP: VmRSS {gimp_vacio.get('VmRSS')} MiB", flush=True)
    for w, h in lados:
        ruta = archivo(w, h)
        e, tabla = editor(disp, ruta)
        mpx = w * h / 1e6
        rss, hwm = e.get("VmRSS", 0), e.get("VmHWM", 0)
        por = (rss - base.get("VmRSS", 0)) * 1048576 / (w * h)
        print(f"{w}x{h} {capas} layer(s): morvex VmRSS {rss} MiB, VmHWM {hwm} MiB ({por:.1f} B/px over empty, "
              f"peak/steady {hwm / max(rss, 1):.2f})", flush=True)
        for l in tabla[-1:]:
            print("  " + l, flush=True)
        for nombre, antes, pico, despues in e.get("ops", []):
            print(f"  {nombre}: steady {antes} MiB, peak {pico} MiB (peak/steady {pico / max(antes, 1):.2f}), "
                  f"after {despues} MiB", flush=True)
        if "gimp" in opts:
            g = gimp(ruta)
            gpor = (g.get("VmRSS", 0) - gimp_vacio.get("VmRSS", 0)) * 1048576 / (w * h)
            print(f"{w}x{h} {capas} layer(s): GIMP VmRSS {g.get('VmRSS')} MiB, VmHWM {g.get('VmHWM')} MiB "
                  f"({gpor:.1f} B/px over empty)", flush=True)
        os.remove(ruta)
finally:
    srv.terminate()
    srv.wait(10)

#!/usr/bin/env python3
"""Resident memory of the editor (and of GIMP beside it) after opening a picture in a window.

Usage: /usr/bin/python3 memoria_ventana.py path/to/morvex [--gimp] [--lados=8192x8192,...] [--capas=10]
For each size it writes a picture with detail in every tile (so no tile is shared by content),
starts an Xvfb of its own, opens the picture in the editor with MORVEX_MEMORIA=1 (which prints
the bytes each structure holds), waits until the resident size settles, and prints VmRSS and
VmHWM from /proc in MiB, the bytes a pixel above the empty editor, and the editor's last table.
--capas=N opens an N-layer PSD of that size instead. --gimp measures GIMP 2.10 on the same file
(in a window of the same server, the picture open in it). It measures only: figures depend on the machine's load.
"""
import os, subprocess, sys, tempfile, time

from PIL import Image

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
    # An N-layer PSD through ImageMagick: the first image of the sequence is the merged one.
    pngs = []
    for i in range(capas):
        p = os.path.join(work, f"capa{i}.png")
        cuadro(w, h, i + 1).save(p, compress_level=1)
        pngs.append(p)
    psd = os.path.join(work, f"capas-{capas}-{w}x{h}.psd")
    subprocess.run(["convert", pngs[0], *pngs, psd], check=True)
    for p in pngs:
        os.remove(p)
    return psd


def estado(pid):
    out = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in ("VmRSS", "VmHWM"):
                    out[k] = int(v.split()[0]) // 1024
    except OSError:
        pass
    return out


def esperar_quieto(pid, quieto=3.0, limite=180.0):
    t0 = time.monotonic()
    ultimo, desde = -100, time.monotonic()
    while time.monotonic() - t0 < limite:
        e = estado(pid)
        if not e:
            return {}
        if abs(e["VmRSS"] - ultimo) > 2:
            ultimo, desde = e["VmRSS"], time.monotonic()
        elif time.monotonic() - desde >= quieto:
            return e
        time.sleep(0.2)
    return estado(pid)


def xvfb():
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                         pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            break
        num += c
    os.close(r)
    return p, ":" + num.decode().strip()


def editor(disp, ruta):
    env = dict(os.environ, DISPLAY=disp, LANG="es_PE.UTF-8", XDG_RUNTIME_DIR=work, HOME=work, MORVEX_MEMORIA="1",
               XDG_CONFIG_HOME=os.path.join(work, "cfg"))
    err = open(os.path.join(work, "err.txt"), "w")
    p = subprocess.Popen([exe] + ([ruta] if ruta else []), cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err)
    e = esperar_quieto(p.pid)
    empujar(disp, p.pid)
    e = esperar_quieto(p.pid, quieto=2.0) or e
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
        if "gimp" in opts:
            g = gimp(ruta)
            gpor = (g.get("VmRSS", 0) - gimp_vacio.get("VmRSS", 0)) * 1048576 / (w * h)
            print(f"{w}x{h} {capas} layer(s): GIMP VmRSS {g.get('VmRSS')} MiB, VmHWM {g.get('VmHWM')} MiB "
                  f"({gpor:.1f} B/px over empty)", flush=True)
        os.remove(ruta)
finally:
    srv.terminate()
    srv.wait(10)

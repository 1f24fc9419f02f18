#!/usr/bin/env python3
"""Resident memory of the editor around a burst of layer toggles in a window.

Usage: /usr/bin/python3 ocultar_memoria.py path/to/morvex PICTURE [PICTURE...]
For each picture (a photo: one layer) it starts an Xvfb of its own, opens the picture, waits until
the resident size settles, then presses V (hide, show) six times half a second apart, and reads
VmRSS and VmHWM from /proc: settled before the burst, the peak over it (the peak reset first with
`echo 5 > /proc/PID/clear_refs`), right after it, and settled again once the editor has been idle
(it lets go of what a toggle kept after three seconds). In MiB, and in bytes a canvas pixel over
the figure before the burst. It measures only: figures depend on the machine's load.
"""
import os, subprocess, sys, tempfile, time

from PIL import Image

Image.MAX_IMAGE_PIXELS = None  # the pictures are our own

from pantalla import esperar_quieto, estado, parar, xvfb

exe = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="ocultar-mem-")


for foto in sys.argv[2:]:
    w, h = Image.open(foto).size
    servidor, disp = xvfb()
    env = dict(os.environ, DISPLAY=disp, LANG="es_PE.UTF-8", XDG_RUNTIME_DIR=work, HOME=work,
               XDG_CONFIG_HOME=os.path.join(work, "cfg"))
    app = subprocess.Popen([exe, os.path.abspath(foto)], cwd=work, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    xenv = dict(os.environ, DISPLAY=disp)
    ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.pid)], env=xenv,
                         capture_output=True, text=True).stdout.split()
    antes = esperar_quieto(app.pid, 4.0, 120.0)
    with open(f"/proc/{app.pid}/clear_refs", "w") as f:
        f.write("5")
    for _ in range(6):
        subprocess.run(["xdotool", "key", "--window", ids[-1], "v"], env=xenv)
        time.sleep(0.5)
    tras = estado(app.pid)
    pico = tras["VmHWM"]
    despues = esperar_quieto(app.pid, 5.0, 120.0)
    px = w * h / (1 << 20)
    print(f"{w}x{h}: before {antes['VmRSS']:.0f} MiB; peak over the burst {pico:.0f} "
          f"(+{(pico - antes['VmRSS']) / px:.1f} B/px); right after {tras['VmRSS']:.0f} "
          f"(+{(tras['VmRSS'] - antes['VmRSS']) / px:.1f}); idle again {despues['VmRSS']:.0f} "
          f"(+{(despues['VmRSS'] - antes['VmRSS']) / px:.1f})", flush=True)
    parar(app, servidor, 10)

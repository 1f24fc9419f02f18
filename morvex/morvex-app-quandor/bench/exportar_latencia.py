#!/usr/bin/python3
# The window's answer while a raster export runs: a 4000 x 3000 photo open, Ctrl+Shift+S (WebP), two Shift
# taps at once; the time to the key probe of the first and to the frame profile after both (QUANDOR_PERF=2).
# Usage: exportar_latencia.py path/to/morvex photo.png [keys]
import os, subprocess, sys, time, threading, tempfile
exe = sys.argv[1]; photo = sys.argv[2]; combo = sys.argv[3] if len(sys.argv) > 3 else "ctrl+shift+s"
work = tempfile.mkdtemp()
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pantalla import xvfb
xv, disp = xvfb()
env = dict(os.environ, DISPLAY=disp, LANG="es_PE.UTF-8", QUANDOR_DEBUG_KEY="1", QUANDOR_PERF="2", XDG_CONFIG_HOME="/nonexistent")
p = subprocess.Popen([exe, photo], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
lines = []
def rd():
    for l in p.stdout: lines.append((time.monotonic(), l))
threading.Thread(target=rd, daemon=True).start()
def xd(*a): subprocess.run(["xdotool", *a], env=env)
time.sleep(6)
res = []
for rep in range(3):
    xd("key", combo)
    t0 = time.monotonic(); n0 = len(lines)
    xd("key", "shift"); xd("key", "shift")
    t_key = t_frame = None
    while time.monotonic() - t0 < 20:
        rels = [t for t, l in lines[n0:] if "Named(Shift)" in l and "Released" in l]
        if rels and t_key is None: t_key = rels[0]
        if len(rels) >= 2:
            perf = [t for t, l in lines[n0:] if "[quandor-perf]" in l and t >= rels[0]]
            if perf: t_frame = perf[0]; break
        time.sleep(0.005)
    res.append(((t_key or 0) - t0, (t_frame or 0) - t0))
    time.sleep(8)
print("key probe / next frame after export start (s):", " ".join(f"{a:.3f}/{b:.3f}" for a, b in res))
p.terminate(); p.wait(); xv.terminate()

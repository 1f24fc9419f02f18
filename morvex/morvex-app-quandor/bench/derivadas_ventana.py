#!/usr/bin/env python3
"""A file's derived layers in the window: when the last of them is made, and the memory it took.

Usage: /usr/bin/python3 derivadas_ventana.py path/to/morvex FILE [--espera=600] [--nucleos=0-3]
The editor opens FILE in an Xvfb of its own with QUANDOR_TIMING set, pinned to the listed cores
(taskset); the script waits for the worker's regeneration to be taken ("regeneracion:lista") and
the process to be quiet, or for --espera seconds. It prints the seconds from the start of the
process to the document taken and to the derived layers taken (each time the worker answered),
the processor seconds used by then, the peak resident memory, and the slowest UI-thread call the
watchdog reported. It measures only: figures depend on the machine's load (printed first).
(Shared/foreign-svg/bench/muestrario_filtros.py writes a large many-filter file for it.)
"""
import os, re, subprocess, sys, tempfile, time

from pantalla import parar, ticks, xvfb, estado

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe, ruta = os.path.abspath(args[0]), os.path.abspath(args[1])
espera = float(opts.get("espera", "600"))
nucleos = opts.get("nucleos", "0-3")
work = tempfile.mkdtemp(prefix="derivadas-")
with open("/proc/loadavg") as f:
    print("load", f.read().split()[0], flush=True)

servidor, disp = xvfb()
env = dict(os.environ, DISPLAY=disp, QUANDOR_TIMING="1", QUANDOR_UI_SLOW_MS="100", QUANDOR_UI_SLOW_VIEW_MS="100",
           XDG_RUNTIME_DIR=work, HOME=work)
log = open(os.path.join(work, "stderr.txt"), "w+")
inicio = time.time() * 1000
app = subprocess.Popen(["taskset", "-c", nucleos, exe, ruta], env=env, stdout=subprocess.DEVNULL, stderr=log)
fin = time.monotonic() + espera
quietos, cpu_lista, pico = 0, None, 0.0


def listas():
    log.flush()
    with open(log.name) as f:
        return [int(x) for x in re.findall(r"regeneracion:lista epoch_ms=(\d+)", f.read())]


while time.monotonic() < fin and app.poll() is None:
    t0 = ticks(app.pid)
    time.sleep(0.5)
    t1 = ticks(app.pid)
    pico = max(pico, estado(app.pid).get("VmHWM", 0))
    if listas() and cpu_lista is None:
        cpu_lista = t1 / os.sysconf("SC_CLK_TCK")
    quietos = quietos + 1 if t0 >= 0 and t1 - t0 <= 5 else 0
    if listas() and quietos >= 4:
        break
cpu = ticks(app.pid) / os.sysconf("SC_CLK_TCK")
parar(app, servidor, 10)
log.seek(0)
texto = log.read()
d = re.search(r"carga:lista epoch_ms=(\d+)", texto)
documento = (int(d.group(1)) - inicio) / 1000 if d else None
hechas = [(int(x) - inicio) / 1000 for x in re.findall(r"regeneracion:lista epoch_ms=(\d+)", texto)]
lentos = [float(x) for x in re.findall(r"(?:bloqueó el hilo de UI|tardó) ([0-9]+(?:\.[0-9]+)?) ms", texto)]
print("file\tdocument s\tderived layers taken s\tCPU s by then\tCPU s at the end\tpeak MB\tslowest UI call ms")
print("\t".join([os.path.basename(ruta), "-" if documento is None else f"{documento:.1f}",
                 ",".join(f"{h:.1f}" for h in hechas) or f"not within {espera:.0f}",
                 "-" if cpu_lista is None else f"{cpu_lista:.1f}", f"{cpu:.1f}", f"{pico:.0f}",
                 f"{max(lentos) if lentos else 0:.0f}"]), flush=True)

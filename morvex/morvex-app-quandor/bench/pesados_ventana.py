#!/usr/bin/env python3
"""Heavy and hostile files in `morvex info` and in the window: time, peak memory, first frame.

Usage: /usr/bin/python3 pesados_ventana.py path/to/morvex FILE... [--sin-info] [--sin-ventana] [--espera=120]
For each file: `morvex info FILE` under /usr/bin/time (wall seconds, peak RSS, exit code, the last
line it printed); then the editor opened on it in an Xvfb of its own with QUANDOR_TIMING set: the
first frame presented (ms from the start of the process), when the document a worker opened was
taken (the first frame's time for a build that opens it before the first frame), the peak
resident memory once the process has been quiet for two seconds (or at --espera seconds), and
the slowest UI-thread call the watchdog reported (init, update or view over 100 ms). One line per file, tab-separated. It
measures only: figures depend on the machine's load (printed first).
"""
import os, re, subprocess, sys, tempfile, time

from pantalla import parar, ticks, xvfb

args = [a for a in sys.argv[1:] if not a.startswith("--")]
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[1:] if a.startswith("--"))
exe = os.path.abspath(args[0])
archivos = [os.path.abspath(a) for a in args[1:]]
espera = float(opts.get("espera", "120"))
work = tempfile.mkdtemp(prefix="pesados-")


def carga():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def info(ruta):
    t0 = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", exe, "info", ruta], capture_output=True, text=True,
                       timeout=600, env=dict(os.environ, HOME=work))
    segundos = time.monotonic() - t0
    err = p.stderr.strip().splitlines()
    kb = int(err[-1]) if err and err[-1].isdigit() else 0
    # A refusal's message is the last line the program wrote to standard error.
    dichas = [l for l in err[:-1] if not l.startswith("Command exited")]
    texto = ((dichas if p.returncode else p.stdout.strip().splitlines()) or [""])[-1][:70]
    return segundos, kb / 1024, p.returncode, texto


def hwm(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for l in f:
                if l.startswith("VmHWM:"):
                    return int(l.split()[1]) / 1024
    except OSError:
        pass
    return 0


def ventana(ruta):
    servidor, disp = xvfb()
    env = dict(os.environ, DISPLAY=disp, QUANDOR_TIMING="1", QUANDOR_UI_SLOW_MS="100",
               QUANDOR_UI_SLOW_VIEW_MS="100", XDG_RUNTIME_DIR=work, HOME=work)
    log = open(os.path.join(work, "stderr.txt"), "w+")
    inicio = time.time() * 1000
    app = subprocess.Popen([exe, ruta], env=env, stdout=subprocess.DEVNULL, stderr=log)
    quietos, fin = 0, time.monotonic() + espera
    while quietos < 4 and time.monotonic() < fin and app.poll() is None:
        t0 = ticks(app.pid)
        time.sleep(0.5)
        t1 = ticks(app.pid)
        quietos = quietos + 1 if t0 >= 0 and t1 - t0 <= 5 else 0
    pico = hwm(app.pid)
    parar(app, servidor, 10)
    log.seek(0)
    texto = log.read()
    m = re.search(r"primer-present epoch_ms=(\d+)", texto)
    primero = (int(m.group(1)) - inicio) if m else None
    # The document taken from the worker that opened it (a build that opens it in `init` has it
    # in the first frame).
    d = re.search(r"carga:lista epoch_ms=(\d+)", texto)
    documento = (int(d.group(1)) - inicio) if d else primero
    lentos = [float(x) for x in re.findall(r"(?:bloqueó el hilo de UI|tardó) ([0-9]+(?:\.[0-9]+)?) ms", texto)]
    return primero, documento, pico, max(lentos) if lentos else 0.0


print(f"load {carga()}", flush=True)
print("file\tinfo s\tinfo MB\tinfo rc\tinfo says\tfirst frame ms\tdocument ms\twindow peak MB\tslowest UI call ms")
for ruta in archivos:
    fila = [os.path.basename(ruta)]
    if "sin-info" not in opts:
        s, mb, rc, texto = info(ruta)
        fila += [f"{s:.2f}", f"{mb:.0f}", str(rc), texto]
    else:
        fila += ["-"] * 4
    if "sin-ventana" not in opts:
        primero, documento, pico, lento = ventana(ruta)
        fila += ["-" if primero is None else f"{primero:.0f}", "-" if documento is None else f"{documento:.0f}",
                 f"{pico:.0f}", f"{lento:.0f}"]
    print("\t".join(fila), flush=True)

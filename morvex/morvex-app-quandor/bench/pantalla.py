"""An X server of the script's own for the window scripts beside this file."""
import os, struct, subprocess, threading, time


def xvfb():
    """Starts an Xvfb of 1600x1000x24 that listens on no TCP port, on a display number it picks
    itself (so two scripts never meet on one). Answers the process and its DISPLAY (":N")."""
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                          "-noreset"],
                         pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            break
        num += c
    os.close(r)
    if not num.strip():
        # The server ended before it named a display: nothing a client could reach.
        p.wait()
        raise RuntimeError(f"Xvfb did not start (exit status {p.returncode})")
    return p, ":" + num.decode().strip()


def parar(app, servidor, segundos, senal=None):
    """Ends the editor (SIGTERM, or `senal`), killing it if it is still there after `segundos`,
    then the X server."""
    if senal is None:
        app.terminate()
    else:
        app.send_signal(senal)
    try:
        app.wait(segundos)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
    servidor.terminate()
    servidor.wait()


def ticks(pid):
    """The processor time the process `pid` has used, in clock ticks (user and system); -1 once
    it has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            c = f.read().rsplit(")", 1)[1].split()
        return int(c[11]) + int(c[12])
    except OSError:
        return -1


def estado(pid):
    """VmRSS and VmHWM of the process `pid`, in MiB; empty once it has gone."""
    out = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in ("VmRSS", "VmHWM"):
                    out[k] = int(v.split()[0]) / 1024
    except OSError:
        pass
    return out


def esperar_quieto(pid, quieto=3.0, limite=180.0):
    """`estado` once the resident memory has stayed within 2 MiB for `quieto` seconds (or at
    `limite`); empty once the process has gone."""
    t0 = time.monotonic()
    ultimo, desde = -100.0, time.monotonic()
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


def ventana_mayor(dpy, root, pid):
    """The largest viewable window of process `pid` under `root` (GIMP maps several: the image
    window is the largest), or None. Needs python3-xlib, imported here so that scripts without X
    windows need not have it."""
    from Xlib import X
    atom = dpy.intern_atom("_NET_WM_PID")
    mejor, pila = None, [root]
    while pila:
        w = pila.pop()
        try:
            v = w.get_full_property(atom, X.AnyPropertyType)
            if v and v.value and v.value[0] == pid and w.get_attributes().map_state == X.IsViewable:
                g = w.get_geometry()
                if mejor is None or g.width * g.height > mejor[0]:
                    mejor = (g.width * g.height, w)
                continue
            pila.extend(w.query_tree().children)
        except Exception:
            pass
    return mejor[1] if mejor else None


def psd_crudo(p, capas, w, h, planos):
    """Writes an RGB PSD of `capas` layers of w x h with raw channels, layer i's planes being
    planos(i) = [alpha, r, g, b] (h x w uint8 arrays), and the first layer's colour planes as
    the merged image."""
    import numpy as np

    def canal(pl):
        return struct.pack(">H", 0) + np.ascontiguousarray(pl).tobytes()
    datos = [[canal(c) for c in planos(i)] for i in range(capas)]

    def record(i):
        n = f"capa {i}".encode()
        pascal = bytes([len(n)]) + n
        pascal += b"\0" * (-len(pascal) % 4)
        extra = struct.pack(">II", 0, 0) + pascal
        canales = b"".join(struct.pack(">hI", c, len(d)) for c, d in zip((-1, 0, 1, 2), datos[i]))
        return struct.pack(">iiiiH", 0, 0, h, w, 4) + canales + b"8BIMnorm" + bytes([255, 0, 0, 0]) + struct.pack(">I", len(extra)) + extra
    records = b"".join(record(i) for i in range(capas))
    cuerpo = 2 + len(records) + sum(len(d) for ds in datos for d in ds)
    info = cuerpo + cuerpo % 2
    with open(p, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, h, w, 8, 3) + struct.pack(">II", 0, 0))
        f.write(struct.pack(">II", 4 + info + 4, info) + struct.pack(">h", capas) + records)
        for ds in datos:
            for d in ds:
                f.write(d)
        if cuerpo % 2:
            f.write(b"\0")
        f.write(struct.pack(">I", 0))
        f.write(struct.pack(">H", 0) + b"".join(d[2:] for d in datos[0][1:]))


class Vigilado:
    """The editor started pinned (`taskset -c cpus`) on `ruta` in the X server `disp`, with the
    key probe on and the UI watchdog at 50 ms; its stderr is read on a thread into `lineas`
    ((time, line) under `cerrojo`) and its watchdog lines into `vigia`, each printed."""

    def __init__(self, exe, ruta, work, disp, cpus):
        env = dict(os.environ, DISPLAY=disp, LANG="es_PE.UTF-8", XDG_RUNTIME_DIR=work, HOME=work, QUANDOR_DEBUG_KEY="1",
                   QUANDOR_UI_SLOW_MS="50", XDG_CONFIG_HOME="/nonexistent")
        self.app = subprocess.Popen(["taskset", "-c", cpus, exe, ruta], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lineas, self.vigia = [], []
        self.cerrojo = threading.Lock()
        threading.Thread(target=self._leer, daemon=True).start()

    def soltado_shift(self, n0, t0, limite=20.0):
        """Seconds from t0 to the key probe's line for a Shift release after line n0; None past
        `limite`."""
        while time.monotonic() - t0 < limite:
            with self.cerrojo:
                hit = [t for t, l in self.lineas[n0:] if "Named(Shift)" in l and "Released" in l]
            if hit:
                return hit[0] - t0
            time.sleep(0.001)
        return None

    def ventana(self, dpy, root, servidor):
        """The editor's window once it is mapped (within a minute); else the editor and the
        server are stopped and the script ends."""
        import sys
        t0 = time.monotonic()
        while time.monotonic() - t0 < 60:
            win = ventana_mayor(dpy, root, self.app.pid)
            if win is not None:
                return win
            time.sleep(0.2)
        print("no window", flush=True)
        parar(self.app, servidor, 10)
        sys.exit(1)

    def _leer(self):
        for l in self.app.stderr:
            t = time.monotonic()
            with self.cerrojo:
                self.lineas.append((t, l))
            if "bloqueó el hilo" in l or "tardó" in l:
                self.vigia.append(l.strip())
                print("   watchdog:", l.strip(), flush=True)


def tecla(dpy, nombre, mods=()):
    """A key tapped through XTEST, the modifiers held around it."""
    from Xlib import X, XK
    from Xlib.ext import xtest
    for m in mods:
        xtest.fake_input(dpy, X.KeyPress, dpy.keysym_to_keycode(XK.string_to_keysym(m)))
    kc = dpy.keysym_to_keycode(XK.string_to_keysym(nombre))
    xtest.fake_input(dpy, X.KeyPress, kc)
    xtest.fake_input(dpy, X.KeyRelease, kc)
    for m in reversed(mods):
        xtest.fake_input(dpy, X.KeyRelease, dpy.keysym_to_keycode(XK.string_to_keysym(m)))
    dpy.sync()

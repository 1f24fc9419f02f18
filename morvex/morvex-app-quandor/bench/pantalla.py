"""An X server of the script's own for the window scripts beside this file."""
import os, subprocess, time


def xvfb():
    """Starts an Xvfb of 1600x1000x24 that listens on no TCP port, on a display number it picks
    itself (so two scripts never meet on one). Answers the process and its DISPLAY (":N")."""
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

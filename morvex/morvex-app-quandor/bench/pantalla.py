"""An X server of the script's own for the window scripts beside this file."""
import os, subprocess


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

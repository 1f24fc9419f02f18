#!/usr/bin/python3
"""The editor's window as assistive technology reads it through AT-SPI2, with pyatspi, the library
the Orca screen reader reads with; and the editor starting as before where no accessibility bus
can be reached.

Usage: atspi_ventana.py CASE MORVEX X_HELPER OUT_DIR
  arbol         (inside dbus-run-session) starts at-spi2-core's bus launcher and registry, then
                the editor, and checks what a client reads and does
  sin-sesion    no session bus at all
  sin-a11y      (inside dbus-run-session) a session bus with no accessibility bus on it

Every wait polls a condition against a generous deadline: the machine is shared.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITULO = "morvex · editor de imágenes por capas"
PLAZO = 90.0
ANCHO, ALTO = 1280, 800
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

CASO, MORVEX, X_HELPER, SALIDA = sys.argv[1:5]
os.makedirs(SALIDA, exist_ok=True)
hijos = []
carpetas = []


def carpeta():
    d = tempfile.mkdtemp(prefix="morvex-atspi-")
    carpetas.append(d)
    return d


def falla(texto):
    raise AssertionError(texto)


def hasta(cond, que, plazo=PLAZO, bombear=None):
    fin = time.monotonic() + plazo
    while True:
        if bombear:
            bombear()
        v = cond()
        if v:
            return v
        if time.monotonic() > fin:
            falla("timed out waiting for " + que)
        time.sleep(0.05)


def lanzar(args, env, **kw):
    p = subprocess.Popen(args, env=env, **kw)
    hijos.append(p)
    return p


def xvfb():
    r, w = os.pipe()
    lanzar(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (ANCHO, ALTO), "-nolisten", "tcp", "-noreset"],
           dict(os.environ), pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    numero = b""
    while not numero.endswith(b"\n"):
        c = os.read(r, 16)
        if not c:
            falla("Xvfb did not start")
        numero += c
    os.close(r)
    display = ":" + numero.decode().strip()
    # The number comes as the server starts listening; a client that connects in that instant on a
    # loaded machine can still be turned away (the editor then finds no display and exits), so
    # the editor starts only once a client of ours has been let in (-noreset: that client's
    # leaving must not reset the server under the editor).
    hasta(lambda: subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0 or None,
          "the X server to answer")
    return display


def entorno(display, runtime):
    e = dict(os.environ)
    for v in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LC_ALL", "LC_MESSAGES", "AT_SPI_BUS_ADDRESS"):
        e.pop(v, None)
    e.update(DISPLAY=display, LANG="es_PE.UTF-8", XDG_CONFIG_HOME="/nonexistent-morvex-test",
             XDG_RUNTIME_DIR=runtime)
    return e


def salida(args, env):
    return subprocess.run(args, env=env, capture_output=True, text=True).stdout


def foto(env):
    r = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=env, capture_output=True)
    return r.stdout if len(r.stdout) == ANCHO * ALTO * 3 else None


def quieta(env):
    """A screenshot once the screen has stayed the same for 0.3 s (drawers and menus
    animate, and a slow build can pause between two steps of one redraw)."""
    estado = {"foto": None, "desde": 0.0}

    def igual():
        f = foto(env)
        ahora = time.monotonic()
        if f is None or f != estado["foto"]:
            estado["foto"], estado["desde"] = f, ahora
            return None
        return f if ahora - estado["desde"] >= 0.3 else None
    time.sleep(0.2)
    return hasta(igual, "a still screen")


def llega_a(env, esperada):
    """Whether the screen comes to show `esperada` within the usual wait."""
    fin = time.monotonic() + PLAZO
    while time.monotonic() <= fin:
        if foto(env) == esperada:
            return True
        time.sleep(0.05)
    return False


def guardar(f, nombre):
    subprocess.run(["convert", "-size", "%dx%d" % (ANCHO, ALTO), "-depth", "8", "rgb:-", os.path.join(SALIDA, nombre)],
                   input=f, check=False)


def ventana(env):
    def buscar():
        out = salida(["xdotool", "search", "--onlyvisible", "--name", "^morvex"], env).split()
        return out[0] if out else None
    wid = hasta(buscar, "the editor's window")
    x = y = w = h = None
    for l in salida(["xwininfo", "-id", wid], env).splitlines():
        l = l.strip()
        if l.startswith("Absolute upper-left X:"):
            x = int(l.split(":")[1])
        elif l.startswith("Absolute upper-left Y:"):
            y = int(l.split(":")[1])
        elif l.startswith("Width:"):
            w = int(l.split(":")[1])
        elif l.startswith("Height:"):
            h = int(l.split(":")[1])
    return wid, (x, y, w, h)


def editor(env, log):
    return lanzar([MORVEX], env, stdout=log, stderr=subprocess.STDOUT)


def cerrar(wid, app, env):
    subprocess.run([X_HELPER, "close", wid], env=env, check=True)
    try:
        return app.wait(timeout=PLAZO)
    except subprocess.TimeoutExpired:
        falla("the editor did not close")


def dibujada(env):
    """The first frame is on the screen: the window is no longer one flat colour."""
    def hay():
        f = foto(env)
        return f if f and len(set(f[i:i + 3] for i in range(0, len(f), 3 * 997))) > 8 else None
    return hasta(hay, "the editor's first frame")


def arranca_como_siempre(env, nombre):
    """The editor starts, draws, says nothing of accessibility and closes with status 0."""
    log_path = os.path.join(SALIDA, nombre + ".log")
    with open(log_path, "w") as log:
        app = editor(env, log)
        wid, _ = ventana(env)
        guardar(dibujada(env), nombre + ".png")
        status = cerrar(wid, app, env)
    texto = open(log_path, encoding="utf-8", errors="replace").read()
    if status != 0:
        falla("exit status %d; output:\n%s" % (status, texto))
    # A sanitizer build lists at exit the leak suppressions it used, a system library's name
    # among them: the sanitizer speaking, not the editor.
    propio = re.sub(r"-{20,}\nSuppressions used:.*?-{20,}\n", "", texto, flags=re.S)
    for palabra in ("a11y", "atspi", "at-spi", "accesib", "dbus", "d-bus"):
        if palabra in propio.lower():
            falla("the editor spoke of %r:\n%s" % (palabra, texto))


def sin_sesion():
    runtime = carpeta()
    env = entorno(xvfb(), runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    arranca_como_siempre(env, "sin-sesion")


def sin_a11y():
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        falla("run inside dbus-run-session")
    runtime = carpeta()
    env = entorno(xvfb(), runtime)
    arranca_como_siempre(env, "sin-a11y")
    # Asking for the accessibility bus never started one: at-spi2-core's launcher can be started
    # on demand by the session bus, and the editor must not do that.
    from gi.repository import Gio, GLib
    sesion = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    tiene = sesion.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             GLib.Variant("(s)", ("org.a11y.Bus",)), None, Gio.DBusCallFlags.NONE, -1, None)
    if tiene.unpack()[0]:
        falla("the editor started the accessibility bus")


# ---- the tree through pyatspi ---------------------------------------------------------------

def arbol():
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        falla("run inside dbus-run-session")
    runtime = carpeta()
    display = xvfb()
    env = entorno(display, runtime)
    # The test's own client reads the same display and runtime directory as the editor.
    os.environ.update(DISPLAY=display, XDG_RUNTIME_DIR=runtime)
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    from gi.repository import Gio, GLib
    lanzar([LAUNCHER, "--launch-immediately"], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sesion = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def direccion():
        try:
            r = sesion.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                                 Gio.DBusCallFlags.NO_AUTO_START, 2000, None)
            return r.unpack()[0] or None
        except GLib.Error:
            return None
    hasta(direccion, "the accessibility bus")

    import pyatspi
    contexto = GLib.MainContext.default()

    def bombear():
        while contexto.iteration(False):
            pass

    log = open(os.path.join(SALIDA, "arbol.log"), "w")
    app_proc = editor(env, log)
    wid, (wx, wy, ww, wh) = ventana(env)
    dibujada(env)

    def la_app():
        d = pyatspi.Registry.getDesktop(0)
        for i in range(d.childCount):
            a = d.getChildAtIndex(i)
            if a is not None and a.name == TITULO:
                return a
        return None
    app = hasta(la_app, "the application on the desktop", bombear=bombear)
    if app.getRole() != pyatspi.ROLE_APPLICATION:
        falla("the application's role is %s" % app.getRoleName())
    if app.get_toolkit_name() != "quandor":
        falla("toolkit %r" % app.get_toolkit_name())
    if app.childCount != 1:
        falla("%d windows" % app.childCount)
    frame = app.getChildAtIndex(0)
    if frame.getRole() != pyatspi.ROLE_FRAME or frame.name != TITULO:
        falla("the window is %s %r" % (frame.getRoleName(), frame.name))

    def recorrer(raiz):
        """Every node in preorder as (depth, accessible)."""
        out = []
        pila = [(0, raiz)]
        while pila:
            d, a = pila.pop()
            out.append((d, a))
            hijos_a = [a.getChildAtIndex(i) for i in range(a.childCount)]
            for h in reversed(hijos_a):
                if h is not None:
                    pila.append((d + 1, h))
        return out

    def linea(d, a):
        e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if d > 0 else None
        caja = " [%d,%d %dx%d]" % (e.x, e.y, e.width, e.height) if e else ""
        try:
            acciones = a.queryAction()
            nombres = [acciones.getName(i) for i in range(acciones.nActions)]
        except NotImplementedError:
            nombres = []
        estados = [pyatspi.stateToString(s) for s in a.getState().getStates()
                   if s in (pyatspi.STATE_FOCUSED, pyatspi.STATE_CHECKED, pyatspi.STATE_PRESSED,
                            pyatspi.STATE_EXPANDED, pyatspi.STATE_COLLAPSED, pyatspi.STATE_FOCUSABLE)]
        extra = (" {%s}" % ",".join(estados) if estados else "") + (" (%s)" % ",".join(nombres) if nombres else "")
        return "%s%s «%s»%s%s" % ("  " * d, a.getRoleName(), a.name, caja, extra)

    def volcar(nombre):
        nodos = recorrer(app)
        with open(os.path.join(SALIDA, nombre), "w") as f:
            for d, a in nodos:
                f.write(linea(d, a) + "\n")
        return nodos

    nodos = volcar("arbol-inicio.txt")
    print("the start-up window as the client reads it (first 40 nodes):")
    for d, a in nodos[:40]:
        print(linea(d, a))

    # The window's extents are its place on the screen.
    e = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if (e.x, e.y, e.width, e.height) != (wx, wy, ww, wh):
        falla("window extents %s, X says %s" % ((e.x, e.y, e.width, e.height), (wx, wy, ww, wh)))

    def con(rol, nombre=None):
        return [a for _, a in nodos if a.getRole() == rol and (nombre is None or a.name == nombre)]

    # The menu bar's titles, the layers panel's heading, the rails' teeth.
    barras = con(pyatspi.ROLE_MENU_BAR)
    if len(barras) != 1:
        falla("%d menu bars" % len(barras))
    titulos = [barras[0].getChildAtIndex(i).name for i in range(barras[0].childCount)]
    if titulos[:1] != ["Archivo"] or len(titulos) != 5:
        falla("menu titles %r" % titulos)
    for t in range(barras[0].childCount):
        if barras[0].getChildAtIndex(t).getRole() != pyatspi.ROLE_MENU_ITEM:
            falla("menu title %r is a %s" % (titulos[t], barras[0].getChildAtIndex(t).getRoleName()))
    # The layers panel: its section heading (an accordion's button, open) and the layer's row.
    capas = con(pyatspi.ROLE_PUSH_BUTTON, "capas")
    if len(capas) != 1 or not capas[0].getState().contains(pyatspi.STATE_EXPANDED):
        falla("the layers section: %s" % [linea(0, a) for a in capas])
    acc = capas[0].queryAction()
    if [acc.getName(i) for i in range(acc.nActions)] != ["click", "collapse"]:
        falla("the layers section's actions: %s" % linea(0, capas[0]))
    if not con(pyatspi.ROLE_PUSH_BUTTON, "fondo"):
        falla("no row for the layer «fondo»")
    opacidad = con(pyatspi.ROLE_SLIDER, "α")
    if len(opacidad) != 1 or opacidad[0].queryValue().currentValue != 1.0:
        falla("the opacity slider: %s" % [linea(0, a) for a in opacidad])
    # The teeth of the tool rail, the first one chosen.
    dientes = con(pyatspi.ROLE_PAGE_TAB)
    nombres = [d.name for d in dientes]
    if nombres != ["sin título", "lienzo", "selección", "pintura", "formas", "ajustes", "locales", "ia", "salida"]:
        falla("the teeth: %r" % nombres)
    if not dientes[1].getState().contains(pyatspi.STATE_CHECKED) or dientes[2].getState().contains(pyatspi.STATE_CHECKED):
        falla("the chosen tooth: %s / %s" % (linea(0, dientes[1]), linea(0, dientes[2])))
    dientes = dientes[1:]
    return env, app, frame, wid, app_proc, recorrer, linea, volcar, con, bombear, dientes, barras[0]


def centro(a):
    import pyatspi
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def caso_arbol():
    import pyatspi
    env, app, frame, wid, app_proc, recorrer, linea, volcar, con, bombear, dientes, barra = arbol()

    # GetAccessibleAtPoint at a tooth's centre names that tooth.
    x, y = centro(dientes[0])
    bajo = frame.queryComponent().getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
    cadena = []
    while bajo is not None and len(cadena) < 64:
        cadena.append(bajo)
        bajo = bajo.parent
    if not any(a == dientes[0] for a in cadena):
        falla("the node at a tooth's centre is %s" % (linea(0, cadena[0]) if cadena else None))

    lejos = ["xdotool", "mousemove", "--sync", str(ANCHO - 2), str(ALTO - 2)]

    def por_accion(a, nombre="click"):
        acc = a.queryAction()
        i = [acc.getName(k) for k in range(acc.nActions)].index(nombre)
        if not acc.doAction(i):
            falla("%s refused %s" % (linea(0, a), nombre))

    def por_raton(a):
        px, py = centro(a)
        subprocess.run(["xdotool", "mousemove", "--sync", str(px), str(py), "click", "1"], env=env, check=True)
        subprocess.run(lejos, env=env, check=True)

    def otra_que(antes):
        return hasta(lambda: (lambda f: f if f and f != antes else None)(foto(env)), "the screen to change")

    subprocess.run(lejos, env=env, check=True)
    inicio = quieta(env)
    guardar(inicio, "inicio.png")

    # A tooth clicked through AT-SPI and the same tooth clicked with the mouse at the centre of its
    # extents leave the same screen; so do the menu title «Archivo».
    a, b = dientes[1], dientes[2]
    nombre_a, nombre_b = a.name, b.name
    por_accion(a)
    otra_que(inicio)
    tras_a = quieta(env)
    guardar(tras_a, "diente-accion.png")
    por_raton(b)
    otra_que(tras_a)
    tras_b = quieta(env)
    # The teeth are found again: ids are the frame's list positions.
    nodos = recorrer(app)
    a = [n for _, n in nodos if n.getRole() == pyatspi.ROLE_PAGE_TAB and n.name == nombre_a][0]
    por_raton(a)
    otra_que(tras_b)
    if not llega_a(env, tras_a):
        guardar(foto(env), "diente-raton.png")
        falla("tooth %r clicked with the mouse shows another screen than through AT-SPI" % nombre_a)

    antes = quieta(env)
    archivo = [barra.getChildAtIndex(i) for i in range(barra.childCount)][0]
    por_raton(archivo)
    otra_que(antes)
    con_raton = quieta(env)
    guardar(con_raton, "archivo-raton.png")
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    hasta(lambda: foto(env) == antes, "the menu to close")
    nodos = recorrer(app)
    barra = [n for _, n in nodos if n.getRole() == pyatspi.ROLE_MENU_BAR][0]
    archivo = barra.getChildAtIndex(0)
    por_accion(archivo)
    otra_que(antes)
    if not llega_a(env, con_raton):
        guardar(foto(env), "archivo-accion.png")
        falla("«Archivo» opened through AT-SPI shows another screen than with the mouse")
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    hasta(lambda: foto(env) == antes, "the menu to close")

    # A focus change reaches a listening client as a focus event.
    vistos = []
    pyatspi.Registry.registerEventListener(lambda ev: vistos.append((ev.type, ev.source)), "focus:")
    buscar = [n for _, n in recorrer(app) if n.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and n.name == "Buscar"][0]
    por_accion(buscar)
    foco = hasta(lambda: [v for v in vistos if v[0] == "focus:" and v[1] is not None], "the focus event",
                 bombear=bombear)
    campo = foco[0][1]
    if campo.getRole() != pyatspi.ROLE_ENTRY or not campo.getState().contains(pyatspi.STATE_FOCUSED):
        falla("the focus went to %s" % linea(0, campo))
    volcar("arbol-buscar.txt")

    status = cerrar(wid, app_proc, env)
    if status != 0:
        falla("exit status %d" % status)


def principal():
    try:
        {"arbol": caso_arbol, "sin-sesion": sin_sesion, "sin-a11y": sin_a11y}[CASO]()
    finally:
        for p in reversed(hijos):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        for d in carpetas:
            shutil.rmtree(d, ignore_errors=True)


principal()

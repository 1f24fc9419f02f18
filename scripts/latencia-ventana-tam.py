#!/usr/bin/env python3
"""The outside window measurement in a window of another size, as a user who maximises it.

Usage: /usr/bin/python3 scripts/latencia-ventana-tam.py WxH /work/shared/tools/window-latency.py /ABS/PATH/morvex [ARGS...]
Runs the measurement tool unchanged except that, once the picture is on the screen, the editor's
window is resized to W x H from outside (Xvfb has no window manager: the server applies the request,
and the editor sees the same resize a maximise gives) and the rows start after the window has
redrawn at that size. The tool's Xvfb screen is 1600x1000, so 1600x1000 is the whole screen.
"""
import sys

size, tool, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
w, h = (int(v) for v in size.lower().split("x"))
src = open(tool, encoding="utf-8").read()
anchor = 'print(f"start-up to the picture on screen: {start_ms:.0f} ms", flush=True)\n'
if anchor not in src:
    sys.exit("the tool's start-up line is not where this script expects it")
resize = anchor + f"""
win.configure(x=0, y=0, width={w}, height={h})
dpy.sync()
_t = time.monotonic()
while time.monotonic() - _t < 10:
    _g = win.get_geometry()
    if (_g.width, _g.height) == ({w}, {h}):
        break
    time.sleep(0.02)
ORIGIN.clear()
settle(win, None, 0.5)
"""
src = src.replace(anchor, resize, 1)
sys.argv = [tool] + rest
exec(compile(src, tool, "exec"), {"__name__": "__main__"})

#!/usr/bin/python3
# Independent reference values for the mock's float steps (Restyle, Profundidad, the gradient),
# written from the description with numpy's float32 so every operation rounds as in f32.
# Prints C++ table rows; the tests hold its output. Run: /usr/bin/python3 referencia_mock.py
import math
from fractions import Fraction
import numpy as np

f32 = np.float32

def fnv1a(b: bytes) -> int:
    h = 0xcbf29ce484222325
    for c in b:
        h ^= c
        h = (h * 0x100000001b3) % (1 << 64)
    return h

def a_f32(n: int):
    # nearest float32 to the integer n, ties to even, without passing through double
    c = f32(float(n))
    best = None
    for k in (np.nextafter(c, f32(-np.inf)), c, np.nextafter(c, f32(np.inf))):
        d = abs(Fraction(float(k)) - n)
        m = int(np.frombuffer(f32(k).tobytes(), dtype=np.uint32)[0]) & 1
        if best is None or d < best[0] or (d == best[0] and m == 0):
            best = (d, k)
    return best[1]

def redondear(x) -> int:  # half away from zero, x ≥ 0 here
    return int(math.floor(float(x) + 0.5))

def byte(x) -> int:
    return max(0, min(255, redondear(f32(x) * f32(255))))

def giro(prompt: str):
    return f32(a_f32(fnv1a(prompt.encode())) * f32(2.0 ** -64))

def tono(p, q, x):
    if x < 0: x = f32(x + f32(1))
    elif x > 1: x = f32(x - f32(1))
    if x < f32(1) / f32(6): return p + (q - p) * f32(6) * x
    if x < f32(1) / f32(2): return q
    if x < f32(2) / f32(3): return p + (q - p) * (f32(2) / f32(3) - x) * f32(6)
    return p

def restyle(px, t):
    r, g, b = (f32(c) / f32(255) for c in px[:3])
    mx, mn = max(r, g, b), min(r, g, b)
    l = (mx + mn) / f32(2)
    d = mx - mn
    if abs(d) < f32(1e-6):
        v = byte(min(l, f32(1))); return (v, v, v, px[3])
    s = d / (mx + mn) if l < f32(0.5) else d / (f32(2) - mx - mn)
    if abs(s) < f32(1e-6):
        v = byte(min(l, f32(1))); return (v, v, v, px[3])
    if abs(mx - r) < f32(1e-6): h = (g - b) / d + (f32(6) if g < b else f32(0))
    elif abs(mx - g) < f32(1e-6): h = (b - r) / d + f32(2)
    else: h = (r - g) / d + f32(4)
    hp = np.fmod(h / f32(6) + np.fmod(t, f32(1)), f32(1))
    if hp < 0: hp = hp + f32(1)
    q = l * (f32(1) + s) if l < f32(0.5) else l + s - l * s
    p = f32(2) * l - q
    out = [byte(max(tono(p, q, f32(hp + f32(1) / f32(3))), f32(0))),
           byte(max(tono(p, q, hp), f32(0))),
           byte(max(tono(p, q, f32(hp - f32(1) / f32(3))), f32(0)))]
    return (*out, px[3])

def profundidad(w, h, x, y):
    cx, cy = f32(w) * f32(0.5), f32(h) * f32(0.5)
    D = max(np.sqrt(cx * cx + cy * cy), f32(1))
    dx, dy = f32(x) - cx, f32(y) - cy
    v = min(max(f32(1) - np.sqrt(dx * dx + dy * dy) / D, f32(0)), f32(1))
    return byte(v)

def gradiente(w, h, seed, x, y):
    b = [f32(seed >> (8 * k) & 0xFF) for k in range(3)]
    v = f32(0) if h == 1 else f32(y) / f32(h - 1)
    u = f32(0) if w < 2 else f32(x) / f32(w - 1)
    o = min((u + v) * f32(0.5), f32(1))
    def t(a, c): return int(min(max(f32(a * f32(255) + (f32(1) - a) * c), f32(0)), f32(255)))
    return (t(u, b[0]), t(v, b[1]), t(o, b[2]), 255)

with np.errstate(all='ignore'):
    print('// giro("") =', repr(float(giro(''))))
    pixeles = [(255, 0, 0, 255), (0, 255, 0, 10), (0, 0, 255, 0), (10, 200, 30, 255),
               (250, 240, 5, 128), (200, 100, 50, 255), (255, 255, 254, 255), (0, 0, 1, 255),
               (1, 2, 3, 4), (128, 128, 128, 77), (255, 0, 255, 255), (17, 90, 160, 200)]
    for prompt in ['', 'abc', 'atardecer en Lima']:
        t = giro(prompt)
        for px in pixeles:
            print('{"%s", {%d, %d, %d, %d}, {%d, %d, %d, %d}},' % ((prompt, *px, *restyle(px, t))))
    for (w, h) in [(7, 5), (4, 4), (1, 1), (300, 2)]:
        for (x, y) in [(0, 0), (w // 2, h // 2), (w - 1, h - 1), (w // 3, 0)]:
            print('{%d, %d, %d, %d, %d},' % (w, h, x, y, profundidad(w, h, x, y)))
    for (w, h, seed) in [(5, 3, 0x123456), (1, 4, 0xABCDEF), (3, 1, 0x010203), (256, 256, 0xFFFFFF)]:
        for (x, y) in [(0, 0), (w - 1, h - 1), (w // 2, h // 2), (w - 1, 0), (0, h - 1)]:
            print('{%d, %d, 0x%06X, %d, %d, {%d, %d, %d, %d}},' % (w, h, seed, x, y, *gradiente(w, h, seed, x, y)))
    for p in ['', 'a', 'foobar', 'niño']:
        print('{"%s", 0x%016xull},' % (p, fnv1a(p.encode())))

#!/usr/bin/python3
"""Writes SVG drawings of one heavy path (arcs or line segments) for measuring the banded
rasteriser through `morvex info` (/usr/bin/time -v): nothing generated here is committed.

usage: heavy_paths.py OUT_DIR [N ...]   (default N: 100000 1000000)
"""
import math
import os
import sys


def write(path, d, w=1000, h=1000, fill="none", stroke="#204080"):
    with open(path, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}">\n')
        f.write(f'<path fill="{fill}" stroke="{stroke}" stroke-width="1.5" d="{d}"/>\n</svg>\n')


def arcs(n):
    # A spiral of small arcs over the whole canvas.
    parts = ["M500 500"]
    for i in range(n):
        t = i / n
        r = 20 + 470 * t
        a = t * 600 * math.pi
        x, y = 500 + r * math.cos(a), 500 + r * math.sin(a)
        parts.append(f"A4 4 0 0 1 {x:.2f} {y:.2f}")
    return " ".join(parts)


def lines(n):
    # A scribble over the whole canvas: short segments winding round the centre.
    parts = ["M500 500"]
    for i in range(n):
        t = i / n
        r = 20 + 470 * t + 6 * math.sin(i * 0.7)
        a = t * 600 * math.pi
        parts.append(f"L{500 + r * math.cos(a):.2f} {500 + r * math.sin(a):.2f}")
    return " ".join(parts)


def zigzag(n):
    # Long segments back and forth across the canvas: every row crossed by thousands.
    parts = ["M0 0"]
    for i in range(n):
        x = (i * 7919) % 1000
        y = 1000 * i / n + (i % 2) * 40
        parts.append(f"L{x} {y:.2f}")
    return " ".join(parts)


def main():
    out = sys.argv[1]
    ns = [int(a) for a in sys.argv[2:]] or [100000, 1000000]
    os.makedirs(out, exist_ok=True)
    for n in ns:
        write(os.path.join(out, f"arcs-{n}.svg"), arcs(n))
        write(os.path.join(out, f"lines-{n}.svg"), lines(n))
        write(os.path.join(out, f"filled-{n}.svg"), lines(n), fill="#c04020", stroke="none")
        write(os.path.join(out, f"zigzag-{n}.svg"), zigzag(n))


if __name__ == "__main__":
    main()

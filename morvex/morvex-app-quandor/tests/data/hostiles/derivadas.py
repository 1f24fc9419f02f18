#!/usr/bin/env python3
"""SVG files whose filters become many large derived layers, each a few kilobytes: on a canvas
of N × N pixels (8192 unless a second argument says otherwise)

  grupos.svg       32 filtered groups, each filter two chained blurs;
  cadena.svg       16 groups nested one in another, each with a blur (a chain of 16 layers);
  primitivas.svg   one group whose filter has 64 primitives (blurs and offsets in turn).

Written into the directory given as the first argument (a test's own temporary directory);
nothing here is committed."""
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "."
N = int(sys.argv[2]) if len(sys.argv) > 2 else 8192
HEAD = f'<svg xmlns="http://www.w3.org/2000/svg" width="{N}" height="{N}">'


def grupos():
    defs = "".join(
        f'<filter id="f{i}"><feGaussianBlur stdDeviation="4" result="a"/>'
        f'<feGaussianBlur in="a" stdDeviation="2"/></filter>' for i in range(32))
    step = N // 8
    body = "".join(
        f'<g filter="url(#f{i})"><rect x="{(i % 8) * step + 8}" y="{(i // 8) * step + 8}" '
        f'width="{step // 2}" height="{step // 2}" fill="#c04080"/></g>' for i in range(32))
    return f"{HEAD}<defs>{defs}</defs>{body}</svg>"


def cadena():
    body = f'<rect x="{N // 4}" y="{N // 4}" width="{N // 2}" height="{N // 2}" fill="#2080c0"/>'
    for _ in range(16):
        body = f'<g filter="url(#b)">{body}</g>'
    return f'{HEAD}<defs><filter id="b"><feGaussianBlur stdDeviation="3"/></filter></defs>{body}</svg>'


def primitivas():
    prims = "".join(
        '<feGaussianBlur stdDeviation="2"/>' if k % 2 == 0 else '<feOffset dx="1" dy="1"/>' for k in range(64))
    return (f'{HEAD}<defs><filter id="p">{prims}</filter></defs><g filter="url(#p)">'
            f'<circle cx="{N // 2}" cy="{N // 2}" r="{N // 3}" fill="#40a060"/></g></svg>')


for name, make in (("grupos.svg", grupos), ("cadena.svg", cadena), ("primitivas.svg", primitivas)):
    with open(os.path.join(out, name), "w") as f:
        f.write(make())

#!/usr/bin/env python3
"""Heavy and hostile SVG files: what a drawing's cost must stay linear in.

    pesados.py DIR [NAME...]

writes into DIR every file below (or only those named), each small on disk:
  filtros_grupos.svg     8192², 32 filtered groups, each filter two blurs of unequal deviations
  filtros_cadena.svg     8192², one group under a chain of 16 equal blurs
  filtros_64.svg         8192², one filter of 64 primitives of every costly kind
  use_11.svg, use_12.svg, use_14.svg, use_16.svg
                         a rectangle doubled through `use` 11 to 16 times (2^n instances)
  rects_1000.svg         20,000 small rectangles on 1000²
  rects_8192.svg         20,000 small rectangles on 8192²
  rects_grandes.svg      200 canvas-covering rectangles on 8192²
  formas_gz.svg          30 MiB of small shapes, gzip-compressed to some 30 KB
  paradas.svg            one linear gradient of 100,000 stops (4.5 MB) on 2000²
  rects_2000.svg, cubren.svg, fondo.svg
                         2,000 small rectangles on 1000², nine over the whole of 8192², one
                         background and a circle on 8192²
"""
import gzip
import os
import sys

NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'


def svg(w, h, body):
    return f'<svg {NS} width="{w}" height="{h}">{body}</svg>'


def filtros_grupos():
    body = ('<filter id="f" x="-10%" y="-10%" width="120%" height="120%">'
            '<feGaussianBlur stdDeviation="3 5"/><feGaussianBlur stdDeviation="8 2"/></filter>')
    for i in range(32):
        x, y = (i % 8) * 1000, (i // 8) * 2000
        body += f'<g filter="url(#f)"><rect x="{x}" y="{y}" width="900" height="1800" fill="#c33"/></g>'
    return svg(8192, 8192, body)


def filtros_cadena():
    blurs = ''.join('<feGaussianBlur stdDeviation="2"/>' for _ in range(16))
    return svg(8192, 8192, f'<filter id="f">{blurs}</filter>'
               '<g filter="url(#f)"><rect x="100" y="100" width="7900" height="7900" fill="#36c"/></g>')


def filtros_64():
    kinds = [
        '<feTurbulence baseFrequency="0.01" numOctaves="4" result="t"/>',
        '<feMorphology in="SourceGraphic" radius="40" operator="dilate"/>',
        '<feConvolveMatrix order="5" kernelMatrix="' + ' '.join(['1'] * 25) + '"/>',
        '<feDiffuseLighting in="t" surfaceScale="4"><fePointLight x="10" y="10" z="90"/></feDiffuseLighting>',
        '<feDisplacementMap in="SourceGraphic" in2="t" scale="30"/>',
        '<feComposite in2="SourceGraphic" operator="arithmetic" k1="0.5" k2="0.5"/>',
        '<feGaussianBlur stdDeviation="12 3"/>',
        '<feSpecularLighting surfaceScale="3" specularExponent="8"><feDistantLight elevation="40"/>'
        '</feSpecularLighting>',
    ]
    prims = ''.join(kinds[i % len(kinds)] for i in range(64))
    return svg(8192, 8192, f'<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="8192" height="8192">'
               f'{prims}</filter><g filter="url(#f)"><rect x="1000" y="1000" width="6000" height="6000"/></g>')


def use_n(n):
    body = '<defs><rect id="g0" width="3" height="3" fill="#393"/>'
    for k in range(1, n + 1):
        dx, dy = (4 << ((k - 1) // 2), 0) if k % 2 else (0, 4 << ((k - 1) // 2))
        body += f'<g id="g{k}"><use xlink:href="#g{k - 1}"/><use xlink:href="#g{k - 1}" x="{dx}" y="{dy}"/></g>'
    return svg(1024, 1024, body + f'</defs><use xlink:href="#g{n}"/>')


def rects(lado, n=20000):
    body = ''.join(f'<rect x="{(i * 37) % (lado - 12)}" y="{(i * 101) % (lado - 12)}" width="10" height="8" '
                   f'fill="#{(i * 2654435761) & 0xFFFFFF:06x}"/>' for i in range(n))
    return svg(lado, lado, body)


def rects_grandes():
    body = ''.join(f'<rect x="{i}" y="{i}" width="8000" height="8000" fill="#{(i * 40503) & 0xFFFFFF:06x}" '
                   f'fill-opacity="0.5"/>' for i in range(200))
    return svg(8192, 8192, body)


def formas():
    shape = '<rect x="10" y="10" width="20" height="20" fill="#f00"/>\n'
    body = shape * ((30 << 20) // len(shape))
    return gzip.compress(svg(1000, 1000, body).encode(), 9)


def paradas(n=100000):
    stops = ''.join(f'<stop offset="{i / (n - 1):.6f}" stop-color="#{(i * 2654435761) & 0xFFFFFF:06x}"/>'
                    for i in range(n))
    return svg(2000, 2000, f'<linearGradient id="g">{stops}</linearGradient>'
               '<rect width="2000" height="2000" fill="url(#g)"/>')


FILES = {
    'filtros_grupos.svg': filtros_grupos,
    'filtros_cadena.svg': filtros_cadena,
    'filtros_64.svg': filtros_64,
    'use_11.svg': lambda: use_n(11),
    'use_12.svg': lambda: use_n(12),
    'use_14.svg': lambda: use_n(14),
    'use_16.svg': lambda: use_n(16),
    'rects_1000.svg': lambda: rects(1000),
    'rects_8192.svg': lambda: rects(8192),
    'rects_grandes.svg': rects_grandes,
    'formas_gz.svg': formas,
    'rects_2000.svg': lambda: rects(1000, 2000),
    'cubren.svg': lambda: svg(8192, 8192, ''.join(f'<rect x="{i}" y="0" width="8192" height="8192" fill="#0{i}0"/>'
                                                  for i in range(9))),
    'fondo.svg': lambda: svg(8192, 8192, '<rect width="8192" height="8192" fill="#fff"/>'
                                          '<circle cx="4000" cy="4000" r="900" fill="#c00"/>'),
    'paradas.svg': paradas,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in sys.argv[2:] or FILES:
        data = FILES[name]()
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data if isinstance(data, bytes) else data.encode())


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Writes A4 pages at 300 dpi (2480 × 3508) whose shapes' boxes span the page but whose strokes
draw few of its tiles, for measuring the import through `morvex info` and the window
(`morvex/morvex-app-quandor/bench/pesados_ventana.py`) under /usr/bin/time -v, beside
rsvg-convert on the same file. Nothing generated here is committed.

  a4-polilineas-200.svg  200 polylines, each from the top left to the bottom right of the page
                         in 40 strides that wander off the diagonal, on a white page
  a4-diagonales-14.svg   14 long straight lines from one edge of the page to the other, on a
                         white page

usage: pagina_a4.py OUT_DIR
"""
import os
import random
import sys

ANCHO, ALTO = 2480, 3508


def escribir(ruta, cuerpo):
    with open(ruta, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{ANCHO}" height="{ALTO}" '
                f'viewBox="0 0 {ANCHO} {ALTO}">\n<rect width="{ANCHO}" height="{ALTO}" fill="#fff"/>\n'
                f'{cuerpo}</svg>\n')


def polilineas(n, pasos, azar):
    cuerpo = []
    for i in range(n):
        puntos = []
        for k in range(pasos + 1):
            t = k / pasos
            # Along the diagonal, each vertex wandering off it by up to 120 pixels.
            x = min(ANCHO - 10, max(10, 10 + t * (ANCHO - 20) + azar.uniform(-120, 120)))
            y = min(ALTO - 10, max(10, 10 + t * (ALTO - 20) + azar.uniform(-120, 120)))
            puntos.append(f"{x:.1f},{y:.1f}")
        color = f"#{azar.randrange(0x1000000):06x}"
        cuerpo.append(f'<polyline fill="none" stroke="{color}" stroke-width="{azar.uniform(1, 4):.2f}" '
                      f'stroke-linejoin="round" points="{" ".join(puntos)}"/>')
    return "\n".join(cuerpo) + "\n"


def diagonales(n, azar):
    cuerpo = []
    for i in range(n):
        if i % 2:
            x1, y1, x2, y2 = 0, azar.uniform(0, 300), ANCHO, ALTO - azar.uniform(0, 300)
        else:
            x1, y1, x2, y2 = azar.uniform(0, 300), ALTO, ANCHO - azar.uniform(0, 300), 0
        cuerpo.append(f'<line x1="{x1:.1f}" y1="{y1:.1f}" x2="{x2:.1f}" y2="{y2:.1f}" '
                      f'stroke="#{azar.randrange(0x1000000):06x}" stroke-width="3"/>')
    return "\n".join(cuerpo) + "\n"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    escribir(os.path.join(out, "a4-polilineas-200.svg"), polilineas(200, 40, random.Random(113)))
    escribir(os.path.join(out, "a4-diagonales-14.svg"), diagonales(14, random.Random(117)))


if __name__ == "__main__":
    main()

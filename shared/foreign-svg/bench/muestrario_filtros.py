#!/usr/bin/python3
"""Writes a filter sampler for measuring a large many-filter drawing in `morvex info` and in the
window (morvex-app-quandor/bench/pesados_ventana.py): a 12,505 × 8,667 canvas holding a grid of
filtered samples, each its own filter element, of the kinds a filter library holds: noise
textures of many octaves, wide blurs and drop shadows, thick morphology, convolution, lighting,
displacement, arithmetic composites, chains of ten primitives and more, regions far past their
element's box, objectBoundingBox primitive units, and regions given over the whole canvas.
Nothing generated here is committed.

usage: muestrario_filtros.py OUT.svg [SAMPLES] [--anidado]   (200 samples by default)
--anidado puts each sample's shapes in a group of their own inside the filtered group, as a
library's samples often are (a text is a group too).
"""
import sys

ANCHO, ALTO = 12505, 8667


def turbulencia(i, tipo="fractalNoise", octavas=None):
    octavas = octavas or 4 + i % 6
    return (f'<feTurbulence type="{tipo}" baseFrequency="{0.004 + (i % 7) * 0.003:.3f}" '
            f'numOctaves="{octavas}" seed="{i}" result="ruido"/>')


def textura(i):
    # Noise coloured and cut to the sample, multiplied over it.
    return (turbulencia(i),
            '<feColorMatrix in="ruido" type="matrix" values="0 0 0 0 0.6  0 0 0 0 0.4  0 0 0 0 0.2  0 0 0 -1.2 1.1" '
            'result="color"/>',
            '<feComposite in="color" in2="SourceGraphic" operator="in" result="dentro"/>',
            '<feBlend in="dentro" in2="SourceGraphic" mode="multiply"/>')


def sombra(i):
    d = 40 + (i % 5) * 20
    return (f'<feGaussianBlur in="SourceAlpha" stdDeviation="{d}" result="b"/>',
            f'<feOffset in="b" dx="{d // 2}" dy="{d // 2}" result="o"/>',
            '<feFlood flood-color="#203040" flood-opacity="0.7" result="c"/>',
            '<feComposite in="c" in2="o" operator="in" result="s"/>',
            '<feMerge><feMergeNode in="s"/><feMergeNode in="SourceGraphic"/></feMerge>')


def morfologia(i):
    r = 30 + (i % 4) * 15
    return (f'<feMorphology in="SourceAlpha" operator="dilate" radius="{r}" result="d"/>',
            '<feGaussianBlur in="d" stdDeviation="12" result="b"/>',
            '<feFlood flood-color="#c04010" result="c"/>',
            '<feComposite in="c" in2="b" operator="in" result="halo"/>',
            f'<feMorphology in="SourceGraphic" operator="erode" radius="{r // 3}" result="e"/>',
            '<feMerge><feMergeNode in="halo"/><feMergeNode in="e"/></feMerge>')


def convolucion(i):
    orden = 5 if i % 2 else 7
    nucleo = " ".join(str((x - y) % 3 - 1) for y in range(orden) for x in range(orden))
    return (f'<feConvolveMatrix in="SourceGraphic" order="{orden}" kernelMatrix="{nucleo}" divisor="1" '
            'preserveAlpha="true" result="c"/>',
            '<feComposite in="c" in2="SourceGraphic" operator="arithmetic" k1="0.2" k2="0.6" k3="0.6" k4="0"/>')


def luz(i):
    especular = i % 2 == 0
    fuente = f'<fePointLight x="{(i * 97) % ANCHO}" y="{(i * 53) % ALTO}" z="{200 + i % 5 * 100}"/>'
    if especular:
        luz = (f'<feSpecularLighting in="b" surfaceScale="{4 + i % 4}" specularConstant="1" '
               f'specularExponent="{10 + i % 20}" lighting-color="#fff" result="l">{fuente}</feSpecularLighting>')
    else:
        luz = (f'<feDiffuseLighting in="b" surfaceScale="{4 + i % 4}" diffuseConstant="1.2" '
               f'lighting-color="#ffe0c0" result="l">{fuente}</feDiffuseLighting>')
    return (f'<feGaussianBlur in="SourceAlpha" stdDeviation="{6 + i % 10}" result="b"/>',
            luz,
            '<feComposite in="l" in2="SourceAlpha" operator="in" result="lc"/>',
            '<feComposite in="SourceGraphic" in2="lc" operator="arithmetic" k1="0" k2="1" k3="1" k4="0"/>')


def desplazamiento(i):
    return (turbulencia(i, "turbulence", 3 + i % 4),
            f'<feDisplacementMap in="SourceGraphic" in2="ruido" scale="{40 + i % 6 * 20}" '
            'xChannelSelector="R" yChannelSelector="G"/>')


def cadena(i):
    # Twelve primitives and more, each reading the one before or the source.
    return (f'<feGaussianBlur in="SourceGraphic" stdDeviation="{20 + i % 30}" result="a"/>',
            '<feOffset in="a" dx="15" dy="-10" result="b"/>',
            '<feColorMatrix in="b" type="saturate" values="0.3" result="c"/>',
            '<feComponentTransfer in="c" result="d"><feFuncR type="gamma" exponent="0.6"/>'
            '<feFuncG type="table" tableValues="0 0.8 1"/><feFuncA type="linear" slope="1.4"/></feComponentTransfer>',
            f'<feMorphology in="d" operator="dilate" radius="{10 + i % 20}" result="e"/>',
            turbulencia(i, "fractalNoise", 6),
            '<feComposite in="e" in2="ruido" operator="arithmetic" k1="0.5" k2="0.7" k3="0.3" k4="-0.1" result="f"/>',
            '<feDisplacementMap in="f" in2="ruido" scale="50" xChannelSelector="A" yChannelSelector="R" result="g"/>',
            '<feGaussianBlur in="g" stdDeviation="4" result="h"/>',
            '<feDiffuseLighting in="h" surfaceScale="3" lighting-color="#fff" result="l">'
            '<feDistantLight azimuth="225" elevation="45"/></feDiffuseLighting>',
            '<feBlend in="l" in2="g" mode="screen" result="m"/>',
            '<feComposite in="m" in2="SourceAlpha" operator="in" result="n"/>',
            '<feMerge><feMergeNode in="a"/><feMergeNode in="n"/><feMergeNode in="SourceGraphic"/></feMerge>')


def relativa(i):
    # Primitive lengths and subregions in the element's box.
    return (f'<feGaussianBlur in="SourceAlpha" stdDeviation="{0.03 + i % 5 * 0.02:.2f}" result="b"/>',
            f'<feMorphology in="b" operator="dilate" radius="{0.02 + i % 3 * 0.02:.2f}" result="d"/>',
            '<feOffset in="d" dx="0.05" dy="0.08" result="o"/>',
            '<feTurbulence type="turbulence" baseFrequency="4" numOctaves="5" x="-0.5" y="-0.5" width="2" height="2" '
            'result="ruido"/>',
            '<feComposite in="ruido" in2="o" operator="in" result="t"/>',
            '<feMerge><feMergeNode in="t"/><feMergeNode in="SourceGraphic"/></feMerge>')


CLASES = [textura, sombra, morfologia, convolucion, luz, desplazamiento, cadena, relativa]


def region(i, clase):
    if clase is relativa:
        return 'primitiveUnits="objectBoundingBox" x="-1" y="-1" width="3" height="3"'
    k = i % 10
    if k == 9:
        # The whole canvas, given in user space.
        return f'filterUnits="userSpaceOnUse" x="0" y="0" width="{ANCHO}" height="{ALTO}"'
    if k >= 6:
        return 'x="-2" y="-2" width="5" height="5"'  # far past the element's box
    return 'x="-0.5" y="-0.5" width="2" height="2"'


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    anidado = "--anidado" in sys.argv[1:]
    out = args[0]
    muestras = int(args[1]) if len(args) > 1 else 200
    columnas = 20
    filas = (muestras + columnas - 1) // columnas
    celda_x, celda_y = ANCHO / columnas, ALTO / max(filas, 1)
    filtros, cuerpo = [], []
    for i in range(muestras):
        clase = CLASES[i % len(CLASES)]
        primitivas = "".join(clase(i))
        filtros.append(f'<filter id="f{i}" {region(i, clase)} color-interpolation-filters="sRGB">{primitivas}</filter>')
        x, y = (i % columnas) * celda_x, (i // columnas) * celda_y
        w, h = celda_x * 0.45, celda_y * 0.35
        cuerpo.append(
            f'<g id="muestra{i}" filter="url(#f{i})">' + ('<g>' if anidado else '') +
            f'<rect x="{x + celda_x * 0.2:.1f}" y="{y + celda_y * 0.2:.1f}" width="{w:.1f}" height="{h:.1f}" rx="20" '
            f'fill="#{(i * 37) % 256:02x}{(i * 91) % 256:02x}c0"/>'
            f'<circle cx="{x + celda_x * 0.5:.1f}" cy="{y + celda_y * 0.55:.1f}" r="{celda_x * 0.15:.1f}" fill="#e0a020"/>' +
            ('</g>' if anidado else '') + '</g>')
    with open(out, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{ANCHO}" height="{ALTO}">\n<defs>\n')
        f.write("\n".join(filtros))
        f.write("\n</defs>\n")
        f.write("\n".join(cuerpo))
        f.write("\n</svg>\n")


if __name__ == "__main__":
    main()

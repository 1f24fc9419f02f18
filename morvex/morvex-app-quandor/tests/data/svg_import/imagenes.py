#!/usr/bin/python3
"""Writes imagenes.svg: small PNG, JPEG, WebP and GIF pictures embedded as data: URIs, placed
with transforms, preserveAspectRatio (meet, slice, none), opacity and a clip path.
Run from this directory with Debian's python3."""
import base64
import io

from PIL import Image, ImageDraw


def picture(w, h, mode='RGBA'):
    im = Image.new('RGBA', (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), (x * 255 // (w - 1), y * 255 // (h - 1), 128, 255))
    d.ellipse((w // 4, h // 4, 3 * w // 4, 3 * h // 4), fill=(250, 240, 40, 255))
    d.rectangle((0, 0, w // 5, h // 5), fill=(20, 20, 160, 140))
    return im if mode == 'RGBA' else im.convert(mode)


def uri(im, fmt, mime, **kw):
    b = io.BytesIO()
    im.save(b, fmt, **kw)
    text = base64.b64encode(b.getvalue()).decode()
    # Line-oriented, as editors write long base64 values.
    lines = '\n'.join(text[i:i + 76] for i in range(0, len(text), 76))
    return f'data:{mime};base64,\n{lines}'


png = uri(picture(32, 24), 'PNG', 'image/png')
jpeg = uri(picture(40, 40, 'RGB'), 'JPEG', 'image/jpeg', quality=95)
webp = uri(picture(24, 32), 'WEBP', 'image/webp', lossless=True)
gif = uri(picture(16, 16, 'RGB').convert('P', palette=Image.ADAPTIVE, colors=32), 'GIF', 'image/gif')

svg = f'''<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="150">
  <defs><clipPath id="c"><circle cx="160" cy="110" r="28"/></clipPath></defs>
  <rect width="200" height="150" fill="#eeeeee"/>
  <image x="10" y="10" width="64" height="48" xlink:href="{png}"/>
  <image x="90" y="10" width="80" height="40" preserveAspectRatio="xMinYMid meet" href="{jpeg}"/>
  <image x="10" y="70" width="60" height="30" preserveAspectRatio="xMidYMid slice" href="{webp}"/>
  <image x="80" y="70" width="40" height="70" preserveAspectRatio="none" opacity="0.6" href="{gif}"/>
  <image x="130" y="80" width="60" height="60" transform="rotate(20 160 110)" clip-path="url(#c)" href="{png}"/>
</svg>
'''
open('imagenes.svg', 'w').write(svg)

#pragma once
// Geometry of pixel buffers and masks: crops, placing into a canvas-sized buffer, quarter turns
// and the free affine transform. Routines with a byte count per pixel serve RGBA buffers (4) and
// masks (1) alike. Rectangles (left, top, right, bottom; right and bottom exclusive) are cut to
// the buffer, so a result is never larger than its source; a buffer whose length disagrees with
// its dimensions is never read past its end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "morvex_paint/caja.hpp"

namespace morvex_paint {

// Cropped pixels, and whether any of them has a non-zero alpha byte.
struct Recorte {
  std::vector<std::uint8_t> pixeles;
  bool visible = false;
};

// The rectangle's rows in order; the buffer's height is its length / (ancho × bpp). A length that
// is no whole number of rows answers an empty buffer.
std::vector<std::uint8_t> recortar_buffer_bpp(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                              std::uint32_t izquierda, std::uint32_t arriba,
                                              std::uint32_t derecha, std::uint32_t abajo,
                                              std::uint32_t bpp);
std::vector<std::uint8_t> recortar_buffer(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                          std::uint32_t izquierda, std::uint32_t arriba,
                                          std::uint32_t derecha, std::uint32_t abajo);
Recorte recortar_subbuffer(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                           std::uint32_t izquierda, std::uint32_t arriba, std::uint32_t derecha,
                           std::uint32_t abajo);

// A buffer of the full size, transparent outside the rectangle and the source inside it.
// A length other than ancho × alto × 4 answers an empty buffer.
Recorte extraer_rect_a_buffer(std::span<const std::uint8_t> buf, std::uint32_t ancho, std::uint32_t alto,
                              std::uint32_t izquierda, std::uint32_t arriba, std::uint32_t derecha,
                              std::uint32_t abajo);

// A transparent canvas with the image copied (not blended) at the offset, cut at the canvas's
// edges. Empty beyond MAX_PIXELES; an image whose length disagrees is not copied.
std::vector<std::uint8_t> componer_clip_en_canvas(std::span<const std::uint8_t> imagen,
                                                  std::uint32_t imagen_ancho, std::uint32_t imagen_alto,
                                                  std::uint32_t canvas_ancho, std::uint32_t canvas_alto,
                                                  std::uint32_t dx, std::uint32_t dy);

// A rectangle of an image held elsewhere: its rows, `paso` bytes apart, start at `datos`, and its
// top-left pixel is (x0, y0) of the image; x1 and y1 exclusive. A whole buffer is one piece, a
// tiled one a piece a tile. The caller vouches for the bytes: (y1 − y0) rows of at least
// (x1 − x0) × bpp bytes each.
struct Pieza {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const std::uint8_t* datos = nullptr;
  std::size_t paso = 0;
};

// The image of ancho × alto made of `piezas` (cut to the image; what no piece covers reads as
// zeros) turned by 90° clockwise or not; width and height swap. Large images are turned in
// bands of rows on several threads, with the bytes of one pass.
std::vector<std::uint8_t> rotar_piezas_90(std::span<const Pieza> piezas, std::uint32_t ancho, std::uint32_t alto,
                                          std::uint32_t bpp, bool horario);
// The rectangle (cut to the image) of the image of ancho × alto made of `piezas`, its rows in
// order; empty when the rectangle misses the image.
std::vector<std::uint8_t> recortar_piezas(std::span<const Pieza> piezas, std::uint32_t ancho, std::uint32_t alto,
                                          std::uint32_t bpp, std::uint32_t izquierda, std::uint32_t arriba,
                                          std::uint32_t derecha, std::uint32_t abajo);

// Quarter turns; width and height swap. A zero width, or a length other than
// ancho × alto × bpp, answers a zero-filled buffer of the input length.
std::vector<std::uint8_t> rotar_buffer_90_cw_bpp(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                                 std::uint32_t alto, std::uint32_t bpp);
std::vector<std::uint8_t> rotar_buffer_90_ccw_bpp(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                                  std::uint32_t alto, std::uint32_t bpp);
std::vector<std::uint8_t> rotar_buffer_90_cw(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                             std::uint32_t alto);
std::vector<std::uint8_t> rotar_buffer_90_ccw(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                              std::uint32_t alto);

// A free transform's mapping: a source point q goes to R(angulo) × diag(sx, sy) × (q − pivote)
// + pivote + traslación, the pivot (cx, cy) and the translation (tx, ty) in pixels, the angle in
// radians. A scale nearer zero than a thousandth is held there, keeping its sign.
struct Afin {
  double cx = 0, cy = 0;
  double sx = 1, sy = 1;
  double angulo = 0;
  double tx = 0, ty = 0;
};

// Free transform by inverse mapping with bilinear sampling of the straight channels. Same size
// out; a zero size or a length other than ancho × alto × 4 answers a zero-filled buffer.
std::vector<std::uint8_t> transformar_afin(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                           std::uint32_t alto, const Afin& afin);
inline std::vector<std::uint8_t> transformar_afin(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                                  std::uint32_t alto, double cx, double cy, double sx,
                                                  double sy, double angulo, double tx, double ty) {
  return transformar_afin(buf, ancho, alto, Afin{cx, cy, sx, sy, angulo, tx, ty});
}

// transformar_afin's bytes written into `out` (as long as `buf`) inside `caja` only (cut to the
// image), every byte there; the rest of `out` is left as it is. Bad sizes leave `out` alone.
void transformar_afin_en(std::span<const std::uint8_t> buf, std::span<std::uint8_t> out, std::uint32_t ancho,
                         std::uint32_t alto, const CajaPx& caja, const Afin& afin);
// The smallest box holding every pixel with a byte other than zero; empty when there is none.
CajaPx caja_no_nula(std::span<const std::uint8_t> buf, std::uint32_t ancho, std::uint32_t alto);
// A box (inside the image) outside which transformar_afin of a source that is zero outside
// `fuente` gives only zeros; empty when it gives zeros everywhere.
CajaPx alcance_afin(const CajaPx& fuente, std::uint32_t ancho, std::uint32_t alto, const Afin& afin);

}  // namespace morvex_paint

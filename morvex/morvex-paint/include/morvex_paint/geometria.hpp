#pragma once
// Geometry of pixel buffers and masks: crops, placing into a canvas-sized buffer, quarter turns
// and the free affine transform. Routines with a byte count per pixel serve RGBA buffers (4) and
// masks (1) alike. Rectangles (left, top, right, bottom; right and bottom exclusive) are cut to
// the buffer, so a result is never larger than its source; a buffer whose length disagrees with
// its dimensions is never read past its end.
#include <cstdint>
#include <span>
#include <vector>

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

// Free transform by inverse mapping with bilinear sampling of the straight channels: a source
// point q goes to R(angulo) × diag(sx, sy) × (q − pivote) + pivote + traslación. Same size out;
// a zero size or a length other than ancho × alto × 4 answers a zero-filled buffer.
std::vector<std::uint8_t> transformar_afin(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                           std::uint32_t alto, double cx, double cy, double sx,
                                           double sy, double angulo, double tx, double ty);

}  // namespace morvex_paint

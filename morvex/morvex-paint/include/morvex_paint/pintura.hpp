#pragma once
// Pixel routines behind the painting tools, over caller-owned RGBA8 buffers (straight alpha,
// row-major, width × height × 4 bytes). Each routine is a pure function: it changes the slice it
// is given or answers a new buffer, and touches nothing else.
//
// A buffer whose length is not width × height × 4 (checked in 64 bits) is never read or written
// past its end: in-place routines leave it alone, the others answer an unchanged copy (or nothing
// where the result is optional). Rectangles are cut to the buffer before use.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morvex_paint/caja.hpp"

namespace morvex_paint {

// A colour is one word with red in the lowest byte, then green, blue and alpha, so that the word
// stored little-endian is the pixel's bytes in order.

// Entry F is ⌈2³² / F⌉ (entry 0 is 0): for every n ≤ 255 × F, (n × RECIPROCOS[F]) >> 32 == n / F.
// Replaces the division by the output alpha in the source-over rule.
inline constexpr std::array<std::uint64_t, 256> RECIPROCOS = [] {
  std::array<std::uint64_t, 256> t{};
  for (std::uint64_t f = 1; f < 256; ++f) t[f] = ((std::uint64_t{1} << 32) + f - 1) / f;
  return t;
}();

// The largest buffer, in pixels, that a routine allocates from sizes alone (the largest canvas
// the editor opens). Beyond it such a routine answers an empty buffer.
inline constexpr std::uint64_t MAX_PIXELES = std::uint64_t{1} << 28;

// Brush disc: the pixels with dx² + dy² ≤ radio² inside the area; hard when dureza ≥ 1 or
// radio = 0, otherwise full coverage within dureza × radio and a linear falloff to radio.
// Paints the colour with source-over, or (borrar) scales the alpha down by the coverage.
// Works row by row over spans; gives exactly the bytes of estampar_disco_referencia.
void estampar_disco(std::span<std::uint8_t> buf, std::uint32_t ancho, std::uint32_t alto,
                    std::int32_t cx, std::int32_t cy, std::int32_t radio, std::uint32_t color,
                    bool borrar, float dureza, std::optional<CajaPx> recorte);

// The same disc, pixel by pixel over the square of side 2 × radio + 1 (as far as it meets the area).
void estampar_disco_referencia(std::span<std::uint8_t> buf, std::uint32_t ancho, std::uint32_t alto,
                               std::int32_t cx, std::int32_t cy, std::int32_t radio,
                               std::uint32_t color, bool borrar, float dureza,
                               std::optional<CajaPx> recorte);

// A stroke segment: max(1, |x1 − x0|, |y1 − y0|) + 1 discs, both ends included. Discs that cannot
// reach the area are not stamped, so a segment far off the buffer costs next to nothing.
void trazar_linea_pincel(std::span<std::uint8_t> buf, std::uint32_t ancho, std::uint32_t alto,
                         std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::int32_t radio, std::uint32_t color, bool borrar, float dureza,
                         std::optional<CajaPx> recorte);

// Bucket fill of the 4-connected pixels whose summed channel distance to the seed pixel is at
// most tolerancia. Nothing when the seed lies outside the area or no pixel changed.
std::optional<std::vector<std::uint8_t>> flood_fill(std::span<const std::uint8_t> buf,
                                                    std::uint32_t ancho, std::uint32_t alto,
                                                    std::uint32_t x, std::uint32_t y,
                                                    std::uint32_t color, std::uint32_t tolerancia,
                                                    std::optional<CajaPx> recorte);

// The same fill on the buffer itself; answers the rectangle spanning the region's runs (rows'
// stretches) in which a pixel changed, so no changed pixel lies outside it, or nothing (the
// buffer's bytes as they were) where flood_fill answers nothing.
std::optional<CajaPx> flood_fill_en_sitio(std::span<std::uint8_t> buf, std::uint32_t ancho,
                                               std::uint32_t alto, std::uint32_t x, std::uint32_t y,
                                               std::uint32_t color, std::uint32_t tolerancia,
                                               std::optional<CajaPx> recorte);

// ancho × alto pixels of one colour (empty beyond MAX_PIXELES).
std::vector<std::uint8_t> buffer_relleno(std::uint32_t ancho, std::uint32_t alto, std::uint32_t color);

// Linear gradient from the full colour at the start line to transparent at the end line, laid
// over the area with source-over. A NaN position along the segment counts as the start.
std::vector<std::uint8_t> rellenar_gradiente(std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                             std::uint32_t alto, float x0, float y0, float x1,
                                             float y1, std::uint32_t color,
                                             std::optional<CajaPx> recorte);

// The same gradient laid over the buffer itself (left alone when its length is wrong).
void rellenar_gradiente_en_sitio(std::span<std::uint8_t> buf, std::uint32_t ancho, std::uint32_t alto, float x0,
                                 float y0, float x1, float y1, std::uint32_t color,
                                 std::optional<CajaPx> recorte);

// The rectangle's pixels set to the colour (overwritten, not blended). The buffer's height is its
// length / (ancho × 4).
std::vector<std::uint8_t> rellenar_rect_en_buffer(std::span<const std::uint8_t> buf,
                                                  std::uint32_t ancho, std::uint32_t izquierda,
                                                  std::uint32_t arriba, std::uint32_t derecha,
                                                  std::uint32_t abajo, std::uint32_t color);

// The rectangle's pixels set to all-zero bytes.
std::vector<std::uint8_t> limpiar_rect_en_buffer(std::span<const std::uint8_t> buf,
                                                 std::uint32_t ancho, std::uint32_t izquierda,
                                                 std::uint32_t arriba, std::uint32_t derecha,
                                                 std::uint32_t abajo);

// The base with the overlay laid over it at the offset, each overlay pixel with its own alpha;
// overlay pixels outside the base are dropped.
std::vector<std::uint8_t> blit_alpha_sobre(std::span<const std::uint8_t> base, std::uint32_t ancho,
                                           std::uint32_t alto, std::span<const std::uint8_t> capa,
                                           std::int32_t capa_ancho, std::int32_t capa_alto,
                                           std::int32_t dx, std::int32_t dy);

// Source-over of the colour onto one pixel (a 4-byte slice; any other length is left alone),
// with exact division.
void mezclar_src_over_referencia(std::span<std::uint8_t> pixel, std::uint32_t color);

}  // namespace morvex_paint

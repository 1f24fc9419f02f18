#pragma once
// Routines over 8-bit masks (one byte per pixel, row-major, width × height bytes; 0 unselected or
// transparent, 255 fully selected or opaque): the selection tools and painting on a layer mask.
// Pure functions on caller-owned slices. A mask whose length is not width × height, or an RGBA
// buffer whose length is not width × height × 4, is never read past its end: the routine answers
// nothing, an unchanged copy, or leaves the slice alone.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "morvex_paint/pintura.hpp"

namespace morvex_paint {

// How a new selection meets the current one; the values are those stored in a byte.
enum class ModoSeleccion : std::uint8_t {
  reemplazar = 0,
  anadir = 1,
  restar = 2,
  intersecar = 3,
};

// Magic wand: 255 on the 4-connected pixels whose summed channel distance to the seed pixel is at
// most tolerancia. Nothing when the seed lies outside the buffer.
std::optional<std::vector<std::uint8_t>> flood_mascara(std::span<const std::uint8_t> buf,
                                                       std::uint32_t ancho, std::uint32_t alto,
                                                       std::uint32_t x, std::uint32_t y,
                                                       std::uint32_t tolerancia);

// Select by colour: 255 on every pixel within the tolerance of the seed's colour, connected or not.
std::optional<std::vector<std::uint8_t>> mascara_por_color_global(std::span<const std::uint8_t> buf,
                                                                  std::uint32_t ancho,
                                                                  std::uint32_t alto,
                                                                  std::uint32_t x, std::uint32_t y,
                                                                  std::uint32_t tolerancia);

// Bucket fill on a mask: connected bytes within tolerancia of the seed's byte become valor.
// Nothing when the seed lies outside the area or no byte changed.
std::optional<std::vector<std::uint8_t>> flood_fill_mascara(std::span<const std::uint8_t> mascara,
                                                            std::uint32_t ancho, std::uint32_t alto,
                                                            std::uint32_t x, std::uint32_t y,
                                                            std::uint8_t valor,
                                                            std::uint32_t tolerancia,
                                                            std::optional<CajaPx> recorte);

// The same fill on the mask itself; answers the rectangle spanning the region's runs in which a
// byte changed, or nothing (the bytes as they were) where flood_fill_mascara answers nothing.
std::optional<CajaPx> flood_fill_mascara_en_sitio(std::span<std::uint8_t> mascara,
                                                       std::uint32_t ancho, std::uint32_t alto,
                                                       std::uint32_t x, std::uint32_t y, std::uint8_t valor,
                                                       std::uint32_t tolerancia,
                                                       std::optional<CajaPx> recorte);

// The brush disc on a mask: each covered byte moves towards valor by the coverage.
void estampar_disco_mascara(std::span<std::uint8_t> mascara, std::uint32_t ancho, std::uint32_t alto,
                            std::int32_t cx, std::int32_t cy, std::int32_t radio, std::uint8_t valor,
                            float dureza, std::optional<CajaPx> recorte);

// A stroke segment on a mask, with the discs spaced as trazar_linea_pincel spaces them.
void trazar_linea_mascara(std::span<std::uint8_t> mascara, std::uint32_t ancho, std::uint32_t alto,
                          std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                          std::int32_t radio, std::uint8_t valor, float dureza,
                          std::optional<CajaPx> recorte);

// Byte by byte over the shorter length (replace copies the whole new mask). A mode byte outside
// the four answers the current mask unchanged.
std::vector<std::uint8_t> combinar_mascaras(std::span<const std::uint8_t> actual,
                                            std::span<const std::uint8_t> nueva, ModoSeleccion modo);

// out(x, y) = in(x − dx, y − dy) where that source lies inside the mask, else 0.
std::vector<std::uint8_t> trasladar_mascara(std::span<const std::uint8_t> mascara, std::int32_t ancho,
                                            std::int32_t alto, std::int32_t dx, std::int32_t dy);

// Feather: a horizontal then a vertical box pass of 2 × radio + 1 samples with edge replication,
// each truncating. A radius of 0 or less answers a copy.
std::vector<std::uint8_t> desenfocar_mascara(std::span<const std::uint8_t> mascara, std::uint32_t ancho,
                                             std::uint32_t alto, std::int32_t radio);

// Grow (radio > 0, maximum) or shrink (radio < 0, minimum) over the square of side 2|radio| + 1,
// with edge replication.
std::vector<std::uint8_t> morfologia_mascara(std::span<const std::uint8_t> mascara, std::uint32_t ancho,
                                             std::uint32_t alto, std::int32_t radio);

// Lasso: the polygon's inside (even-odd, scan lines through pixel centres) at 255. Empty beyond
// MAX_PIXELES.
std::vector<std::uint8_t> poligono_a_mascara(std::span<const std::pair<std::int32_t, std::int32_t>> vertices,
                                             std::uint32_t ancho, std::uint32_t alto);

// Gradient on a mask: each byte of the area moves towards valor by 1 − t, t running from 0 at the
// start line to 1 at the end line.
std::vector<std::uint8_t> rellenar_gradiente_mascara(std::span<const std::uint8_t> mascara,
                                                     std::uint32_t ancho, std::uint32_t alto, float x0,
                                                     float y0, float x1, float y1, std::uint8_t valor,
                                                     std::optional<CajaPx> recorte);

// The same gradient on the mask itself (left alone when its length is wrong).
void rellenar_gradiente_mascara_en_sitio(std::span<std::uint8_t> mascara, std::uint32_t ancho, std::uint32_t alto,
                                         float x0, float y0, float x1, float y1, std::uint8_t valor,
                                         std::optional<CajaPx> recorte);

}  // namespace morvex_paint

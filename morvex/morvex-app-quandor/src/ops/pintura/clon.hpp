#pragma once
// The clone stamp and the healing brush on the active layer's pixels. A dab copies pixels from
// the point at (dx, dy) from it with straight-alpha source-over; the healing dab first shifts
// the copied colours by the difference of the two areas' mean colours. Every operation samples
// the layer as it was before the call, never what the same call painted.
#include <cstdint>
#include <optional>
#include <span>

#include "model.hpp"

namespace morvex::ops::pintura {

// One dab centred on (cx, cy) sampling the source at (x + dx, y + dy). Both buffers are RGBA8,
// straight alpha, ancho × alto; when either length is not ancho × alto × 4 nothing is touched.
// Pixels outside the image, outside the clip rectangle, or whose source lies outside the image
// are left alone.
void estampar_clon(std::span<std::uint8_t> destino, std::span<const std::uint8_t> fuente, std::int32_t ancho,
                   std::int32_t alto, std::int32_t cx, std::int32_t cy, std::int32_t dx, std::int32_t dy,
                   std::int32_t radio, float dureza, const std::optional<model::CajaPx>& recorte);
void estampar_sanar(std::span<std::uint8_t> destino, std::span<const std::uint8_t> fuente, std::int32_t ancho,
                    std::int32_t alto, std::int32_t cx, std::int32_t cy, std::int32_t dx, std::int32_t dy,
                    std::int32_t radio, float dureza, const std::optional<model::CajaPx>& recorte);

// On the active layer, clipped by the selection's rectangle; each answers whether the layer
// changed (and the change was recorded and composed). A derived layer is refused with
// `morvex-layer-derived`; a missing layer or buffer answers false silently.
bool clonar_punto_en_capa(model::Model& m, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy,
                          std::int32_t radio, float dureza);
bool sanar_punto_en_capa(model::Model& m, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy,
                         std::int32_t radio, float dureza);
// A line of dabs from (x0, y0) to (x1, y1), both ends included, all sampling the layer as it
// was before the segment.
bool clonar_segmento_en_capa(model::Model& m, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::int32_t dx, std::int32_t dy, std::int32_t radio, float dureza);
bool sanar_segmento_en_capa(model::Model& m, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                            std::int32_t dx, std::int32_t dy, std::int32_t radio, float dureza);

}  // namespace morvex::ops::pintura

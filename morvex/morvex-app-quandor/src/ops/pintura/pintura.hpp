#pragma once
// The raster painting tools on the active document: brush and eraser dabs and segments, the
// bucket and the gradient. Each operation picks its target (the active layer's mask while it is
// being edited, else its pixels, which only layers of their own may take), changes that buffer,
// stores it, records it through the history and recomposes (brush and eraser through the
// incremental step of incremental.hpp; bucket and gradient on a copy, with the full pass). Coordinates are image
// pixels, already mapped from the canvas view; the selection's rectangle (not its mask) clips
// every stamp and fill.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model.hpp"

namespace morvex::ops::pintura {

// The mirror copies of a stroke for a symmetry mode, as (mirror x, mirror y) in stamping
// order; an unknown mode is mode 0. Mirroring maps x to width − 1 − x (y likewise).
std::vector<std::pair<bool, bool>> ejes_simetria(std::uint8_t modo);

// Each answers whether it recorded a change; refusals go to `estado` (a missing layer or
// buffer answers false silently).
bool pincel_punto_en_capa(model::Model& m, std::int32_t x, std::int32_t y, std::int32_t radio, bool borrar,
                          float dureza, std::uint8_t simetria);
bool pincel_segmento_en_capa(model::Model& m, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                             std::int32_t y1, std::int32_t radio, bool borrar, float dureza,
                             std::uint8_t simetria);
bool rellenar_flood_en_capa(model::Model& m, std::uint32_t x, std::uint32_t y);
bool rellenar_gradiente_en_capa(model::Model& m, float x0, float y0, float x1, float y1);

// "#RRGGBB" (alpha not shown), or "gris" without a colour.
std::string etiqueta_color_activo(const std::optional<model::Color>& color);

}  // namespace morvex::ops::pintura

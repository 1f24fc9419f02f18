#pragma once
// Operations on the whole canvas: the crops (to a rectangle, to the selection, to the bounds of
// what the composite shows), quarter turns and the flattening of the visible layers. Each
// records its edit, recomposes, sets `estado` and answers whether the document changed; a
// refusal leaves document and history alone.
#include <cstddef>
#include <cstdint>

#include "model.hpp"

namespace morvex::ops::lienzo {

// Every layer and mask cut to [x0, x1) × [y0, y1), the canvas resized, the selection moved
// and cut with it, derived layers marked stale, recomposed. An empty rectangle or one not
// inside the canvas changes nothing (false).
bool recortar_lienzo_a(model::Model& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);
// To the selection rectangle cut to the canvas; the selection is cleared afterwards.
bool recortar_lienzo_a_seleccion(model::Model& m);
// To the bounding box of the composite's pixels with a non-zero alpha.
bool recortar_lienzo_a_visible(model::Model& m);

// Every layer and mask turned by 90°, the canvas's sides swapped, the selection turned with
// them, derived layers marked stale.
bool rotar_lienzo(model::Model& m, bool horario);
// The layers shown (the layer and every ancestor visible) composed into one new raster layer
// where the topmost of them was; a group goes only with all of its contents.
bool aplanar_capas_visibles(model::Model& m);
// How many layers the flatten takes now (what its button announces).
std::size_t cuantas_se_aplanan(const morvex_core::Lienzo& l);
// The same count with each layer's parents walked one by one: the full path it is compared with.
std::size_t cuantas_se_aplanan_paso_a_paso(const morvex_core::Lienzo& l);

}  // namespace morvex::ops::lienzo

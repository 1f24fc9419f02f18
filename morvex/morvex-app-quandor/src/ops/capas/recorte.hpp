#pragma once
// The editor's own pixel clipboard (copy, cut, paste of the selected rectangle of the active
// layer) and the crops of the whole canvas: to a rectangle, to the selection, to the bounds of
// what the composite shows. Each answers whether the document changed (copy: whether it
// copied), so the message handler knows when to close the history step.
#include <cstdint>

#include "model.hpp"

namespace morvex::ops::capas {

// The clamped selection rectangle of the active layer into `portapapeles`; an all-transparent
// rectangle is refused and the clipboard keeps what it had. Records nothing.
bool copiar_seleccion(model::Model& m);
// Copy, then clear the selection on the layer; when the clear fails the copy stays and its
// reason is shown inside `morvex-copied-nocut`.
bool cortar_seleccion(model::Model& m);
// The clip as a new canvas-sized layer "pegado (w×h)" above the active layer, kept inside the
// canvas; pixels beyond its edges are dropped.
bool pegar_portapapeles(model::Model& m);

// Every layer and mask cut to [x0, x1) × [y0, y1), the canvas resized, the selection moved
// and cut with it, derived layers marked stale, recomposed. An empty rectangle or one not
// inside the canvas changes nothing (false).
bool recortar_lienzo_a(model::Model& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);
// To the selection rectangle cut to the canvas; the selection is cleared afterwards.
bool recortar_lienzo_a_seleccion(model::Model& m);
// To the bounding box of the composite's pixels with a non-zero alpha.
bool recortar_lienzo_a_visible(model::Model& m);

}  // namespace morvex::ops::capas

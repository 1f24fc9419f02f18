#pragma once
// Moving the selected pixels of the active layer, and the rectangle arithmetic that grows or
// shrinks a rectangle selection.
#include <cstdint>
#include <optional>

#include "model.hpp"

namespace morvex::ops::pintura {

// Lifts the pixels whose coverage is 128 or more, lays them back at (dx, dy) with straight
// source-over (what lands off the canvas is dropped), records the change and moves the whole
// coverage, soft values included, with it; the selection is cleared when it left the canvas.
// True when the layer changed.
bool mover_pixeles_seleccion(model::Model& m, std::int32_t dx, std::int32_t dy);

// Each side moved out by `cantidad` (in when negative) and clamped to 0..ancho or 0..alto;
// none when nothing is left. Computed in 64 bits.
std::optional<model::CajaPx> expandir_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                                  std::int32_t cantidad, std::int32_t ancho, std::int32_t alto);

}  // namespace morvex::ops::pintura

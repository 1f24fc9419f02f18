#pragma once
// The selection of the active document and the operations that make or change it. It has one
// of three shapes: none (all three fields unset), a rectangle (`seleccion` alone) or a mask
// (`mascara_seleccion`, a width × height byte mask in the store, with `seleccion` its box of
// non-zero bytes and `overlay_seleccion` its tint). Every change of the mask rebuilds the
// overlay; every clear or rectangle drops mask and overlay. None of these write the history,
// except the clear and the fill of the selected pixels, which change the active layer.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model.hpp"

namespace morvex::ops::seleccion {

// How a new mask meets the current selection: 2 × Alt + Shift at commit time.
std::uint8_t modo_de_teclas(const model::Model& m);

// The coverage, width × height bytes: the stored mask (none when its bytes are missing or of
// another length), else the rectangle as 255 inside the canvas, else none. The store only
// materialises the mask's bytes; the selection is not changed.
std::optional<std::vector<std::uint8_t>> cobertura_seleccion(model::Model& m);

// The overlay from the stored mask: (40, 180, 255, 90) where a byte is 128 or more; none
// without a usable mask.
void sincronizar_overlay_seleccion(model::Model& m);

// All three fields cleared.
void quitar_seleccion(model::Model& m);

// Combines the new mask (width × height bytes; another length is refused, nothing changed)
// with the current coverage by the mode and sets the result, with "<verb>[suffix] · n px
// seleccionados". An empty result keeps the selection in modes 0 and 1 and clears it in
// modes 2 and 3. True when a non-empty selection was set.
bool fijar_con_modo(model::Model& m, std::vector<std::uint8_t> nueva, std::uint8_t modo, std::string_view verbo);

// The polygon (even-odd, sampled at row centres) with the modifier keys' mode; fewer than
// three vertices are refused.
bool seleccionar_lazo(model::Model& m, std::span<const model::PuntoPx> vertices);
// The magic wand on a fresh CPU composite: contiguous or global by `varita_contigua`,
// tolerance 32, with the modifier keys' mode.
bool seleccionar_por_color(model::Model& m, std::uint32_t x, std::uint32_t y);

// Every coverage byte c becomes 255 − c; true whenever there was a selection.
bool invertir_seleccion(model::Model& m);
// Box blur of 2 × radio + 1 along rows, then columns.
bool desvanecer_seleccion(model::Model& m, std::uint32_t radio);
// Grow (positive) or shrink (negative) a mask selection; false, changing nothing, when the
// selection is not a usable mask.
bool expandir_seleccion_mascara(model::Model& m, std::int32_t cantidad);

// The selected pixels of the active layer cleared to transparent or filled with `color`
// (mid grey without one), recorded and recomposed; true when the layer changed.
bool limpiar_seleccion_en_capa(model::Model& m);
bool rellenar_seleccion_en_capa(model::Model& m);

}  // namespace morvex::ops::seleccion

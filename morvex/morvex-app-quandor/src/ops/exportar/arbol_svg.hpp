#pragma once
// The vector layers of a canvas as the SVG writer's tree: what the editor shows of them, so that
// another program draws the same picture.
#include <vector>

#include "foreign_svg/importar.hpp"
#include "morvex_core/lienzo.hpp"

namespace morvex::exportar {

// Every vector layer in stack order from the bottom, hidden ones too (at opacity 0, so they are
// kept and not drawn), inside the groups that hold them with the groups' opacities; a layer's
// own opacity and blend mode as a group around it; a chain of derived layers (local
// adjustments, document filters) computed from a vector layer or a group as that content wrapped
// in one filter per layer of the chain, innermost first, at the place of the chain's top layer.
// Raster, text, adjustment and AI layers are left out, and so are masks and clipping.
std::vector<foreign_svg::NodoSvg> arbol_svg(const morvex_core::Lienzo& lienzo);

}  // namespace morvex::exportar

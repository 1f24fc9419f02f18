#pragma once
// The vector layers of a canvas as the SVG writer's tree: what the editor shows of them, so that
// another program draws the same picture.
#include <string>
#include <vector>

#include "foreign_svg/importar.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/almacen.hpp"
#include "ops/exportar/filtros_fuera.hpp"

namespace morvex::exportar {

// Every vector layer in stack order from the bottom, hidden ones too (at opacity 0, so they are
// kept and not drawn), inside the groups that hold them with the groups' opacities; a layer's
// own opacity and blend mode as a group around it; a chain of derived layers (local
// adjustments, document filters) computed from a vector layer or a group as that content wrapped
// in one filter per layer of the chain, innermost first, at the place of the chain's top layer.
// Raster, text, adjustment and AI layers are left out, and so are masks and clipping.
std::vector<foreign_svg::NodoSvg> arbol_svg(const morvex_core::Lienzo& lienzo);

// The same with each layer's mask, read from `almacen`, as an SVG mask of its node (the mask's
// bytes as a grey image over their box, read as luminance; nothing outside it shows).
std::vector<foreign_svg::NodoSvg> arbol_svg(const morvex_core::Lienzo& lienzo, const morvex_tiles::FuenteBuffers& almacen);
// The same with the filters an import kept as source wrapped around their layers' nodes, inside
// their masks and opacities, as the file had them (layers no longer there are passed over).
std::vector<foreign_svg::NodoSvg> arbol_svg(const morvex_core::Lienzo& lienzo, const morvex_tiles::FuenteBuffers& almacen,
                                            const FiltrosSvgFuera& filtros);

// What the SVG leaves out, by kind: layers the tree has no form for, in stack order.
struct OmitidasSvg {
  std::size_t raster = 0, texto = 0, ajuste = 0, otras = 0;  // otras: derived layers SVG has no form for
  std::size_t recortes = 0;  // layers clipped to the one below, written unclipped
  // Filters an import neither applied nor kept as source, on layers the file holds.
  std::size_t filtros = 0;
  bool operator==(const OmitidasSvg&) const = default;
};
OmitidasSvg omitidas_svg(const morvex_core::Lienzo& lienzo);
OmitidasSvg omitidas_svg(const morvex_core::Lienzo& lienzo, const FiltrosSvgFuera& filtros);
// "" when nothing is left out; else " · sin exportar: 2 capas raster, 1 capa de texto",
// "… 3 filtros sin su definición".
std::string texto_omitidas(const OmitidasSvg& o);

}  // namespace morvex::exportar

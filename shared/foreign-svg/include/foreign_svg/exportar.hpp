#pragma once
// Vector shapes, and trees of the kind the SVG import builds, written back as a standalone SVG
// document. The text is a file format of the program: every byte is fixed (LF line ends, two
// spaces per nesting level, numbers with at most four decimals).
#include <cstdint>
#include <span>
#include <string>

#include "foreign_svg/importar.hpp"
#include "morvex_core/capa.hpp"
#include "morvex_core/vector.hpp"

namespace foreign_svg {

// The shapes in order, each one path, on a canvas of ancho × alto pixels.
std::string exportar_svg(std::span<const morvex_core::ParamsVector> formas, std::uint32_t ancho, std::uint32_t alto);

// Paths, groups (with their names and opacities) and groups wrapped in their filters: local
// adjustments, the document filter mapped to the canvas, and raw filter sources renumbered.
std::string exportar_svg_arbol(std::span<const NodoSvg> nodos, std::uint32_t ancho, std::uint32_t alto);

// The filter element of a local adjustment, identified as f{n} and covering the canvas, or an
// empty text when the adjustment has no SVG form (levels, curves, mirrors), in which case
// nothing should refer to it.
std::string filtro_svg(const morvex_core::OpLocal& op, std::uint64_t n, std::uint32_t ancho, std::uint32_t alto);

}  // namespace foreign_svg

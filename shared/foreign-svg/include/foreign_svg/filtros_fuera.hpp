#pragma once
// The filters an SVG import kept as their source and did not apply, for the SVG export.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "morvex_core/tipos.hpp"

namespace foreign_svg {

// The filters an SVG import kept and did not apply (past its bounds, or with no form the editor
// applies), by the layer they belong on (the group they wrapped, or the top of the derived
// chain made from the group's other filters): the filter elements one after another, in the
// group's user space, and the group's absolute transform in SVG matrix(a b c d e f) order.
// `sin_fuente` counts the group's filters the import neither applied nor kept: the export
// names them as left out.
struct FiltroSvgFuera {
  std::string fuentes;
  std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
  std::uint32_t sin_fuente = 0;
  bool operator==(const FiltroSvgFuera&) const = default;
};
using FiltrosSvgFuera = std::map<morvex_core::Id, FiltroSvgFuera>;

}  // namespace foreign_svg

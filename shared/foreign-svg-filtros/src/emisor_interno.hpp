#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "morvex_core/filtro.hpp"

namespace foreign_svg_filtros::emisor {

// The text of `emitir_filtro`, or none when a number in it is not finite: the SVG parser
// would read such a value as absent and run the filter with a default in its place.
std::optional<std::string> emitir_filtro_finito(const morvex_core::filtro::Filtro& filtro, std::string_view id);

}  // namespace foreign_svg_filtros::emisor

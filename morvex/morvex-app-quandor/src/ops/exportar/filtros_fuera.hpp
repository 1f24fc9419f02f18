#pragma once
// The filters an SVG import kept as their source and did not apply, for the SVG export.
#include "foreign_svg/filtros_fuera.hpp"

namespace morvex::exportar {

using FiltroSvgFuera = foreign_svg::FiltroSvgFuera;
using FiltrosSvgFuera = foreign_svg::FiltrosSvgFuera;

}  // namespace morvex::exportar

#pragma once
// What an feImage draws, made a picture for the document filter, which carries pictures only:
// the content drawn at the canvas's resolution over the primitive's pixels.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/svg.hpp"

namespace foreign_svg {

struct ImagenDeFiltro {
  std::vector<std::uint8_t> png;
  // The subregion the picture covers (the primitive's, cut to the filter region), in the
  // filtered group's user space.
  platform::svg::filter::Region subregion;
};

// What the drawing leaves out, by name (a pattern paint, …), for the report.
using Omisiones = std::vector<std::string>;

// The content of `imagen` drawn over the pixels that `subregion` ∩ `region` covers on the canvas
// under `t` (the filtered group's absolute transform), as the filter engine rounds them. None when
// there is nothing to draw there, or when those pixels are more than `pixeles_libres` (which they
// are taken from) or than the engine decodes.
std::optional<ImagenDeFiltro> imagen_de_filtro(const platform::svg::filter::Image& imagen,
                                               const platform::svg::filter::Region& subregion,
                                               const platform::svg::filter::Region& region,
                                               const platform::geometry::Affine& t, std::uint64_t& pixeles_libres,
                                               Omisiones& omisiones);

}  // namespace foreign_svg

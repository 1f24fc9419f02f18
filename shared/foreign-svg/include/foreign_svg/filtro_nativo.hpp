#pragma once
// One parsed SVG filter as a document filter, field by field: the document model mirrors the
// SVG primitives, so values pass unchanged, in the filter's own user space.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "morvex_core/filtro.hpp"
#include "platform/svg.hpp"

namespace foreign_svg {

// What makes an feImage a picture for the model: its content drawn over its subregion (the
// primitive's, and the filter's region), as PNG bytes with the subregion they cover; none when
// it cannot be drawn so.
using PintarImagen = std::function<std::optional<std::pair<std::vector<std::uint8_t>, morvex_core::filtro::Rectangulo>>(
    const platform::svg::filter::Image& imagen, const platform::svg::filter::Region& subregion,
    const platform::svg::filter::Region& region)>;

// None when a primitive has no counterpart in the model (an feImage with content, without
// `pintar` or when it answers none); an feImage with nothing to draw is a transparent flood. A
// filter without primitives gives an empty list with the filter's region. Colours with an
// opacity get alpha = opacity × 255 rounded (clamped, not-a-number 0); lighting colours are
// opaque.
std::optional<morvex_core::filtro::Filtro> filtro_nativo(const platform::svg::filter::Filter& filtro,
                                                         const PintarImagen* pintar = nullptr);

// `siguiente` appended to `cadena` as the next filter of a list: its source graphic is what
// `cadena` gives, its source alpha that result's alpha (one primitive more), its result names
// made its own by the prefix "cadena{indice}_", and the region grows to hold both.
void encadenar(morvex_core::filtro::Filtro& cadena, morvex_core::filtro::Filtro siguiente, std::size_t indice);

morvex_core::filtro::Entrada entrada(const platform::svg::filter::Input& in);

}  // namespace foreign_svg

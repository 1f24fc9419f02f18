#pragma once
// Text turned into glyph outlines: on a straight baseline, or bent along a path.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "morvex_core/vector.hpp"

namespace morvex_ops {

// Outlines of `texto` at `tamano` pixels per em, the baseline at y = tamano, starting at x = 0.
// Unusable font bytes give a shape without commands; a character without a glyph leaves a gap
// of 0.3 × tamano. Never fails.
morvex_core::ParamsVector texto_a_vector(std::string_view texto, float tamano,
                                         std::span<const std::uint8_t> fuente);

// The same, each outline point placed along `path` (flattened once); text that runs past the
// path's end is cut at the first character that starts beyond it.
morvex_core::ParamsVector texto_sobre_path(std::string_view texto, float tamano,
                                           std::span<const std::uint8_t> fuente,
                                           const std::vector<morvex_core::ComandoPath>& path);

}  // namespace morvex_ops

#pragma once
// Cutting one vector shape by another through polygon booleans.
#include <vector>

#include "morvex_core/formas.hpp"
#include "morvex_core/vector.hpp"
#include "platform/polygon.hpp"

namespace morvex_ops {

// The part of `sujeto` inside `clip` (dentro) or outside it, as straight-line commands with
// the subject's paint. Never fails.
morvex_core::ParamsVector clip_vectorial(const morvex_core::ParamsVector& sujeto,
                                         const morvex_core::ParamsVector& clip, bool dentro);

// Flat rings to polygons with holes by even-odd nesting.
platform::polygon::MultiPolygon anillos_a_multipolygon(const std::vector<morvex_core::Anillo>& anillos);
std::vector<morvex_core::Anillo> multipolygon_a_anillos(const platform::polygon::MultiPolygon& mp);

}  // namespace morvex_ops

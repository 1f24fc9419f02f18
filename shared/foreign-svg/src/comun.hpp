#pragma once
#include <cstdint>

#include "platform/numeric.hpp"

namespace foreign_svg {

// An opacity in [0, 1] as an alpha byte: × 255 rounded half away from zero, clamped, NaN 0.
inline std::uint8_t alfa_de(float opacidad) {
  return platform::numeric::sat_u8(platform::numeric::redondear(opacidad * 255.0f));
}

// The visitor of std::visit over several lambdas.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace foreign_svg

/*
 * Turns RGBA pixels into masks of one byte each, from alpha or alpha-weighted luminance, and
 * multiplies masks in place.
 */
#include "morvex_ops/mascaras.hpp"

#include <algorithm>

namespace morvex_ops {

std::vector<std::uint8_t> mascara_de_imagen(std::span<const std::uint8_t> rgba, LecturaMascara lectura) {
  const std::size_t n = rgba.size() / 4;
  std::vector<std::uint8_t> out(n);
  if (lectura == LecturaMascara::Alfa) {
    for (std::size_t i = 0; i < n; ++i) out[i] = rgba[i * 4 + 3];
    return out;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    // In units of 1/255², so one rounding at the end.
    const double y = 0.2125 * p[0] + 0.7154 * p[1] + 0.0721 * p[2];
    // A pixel of alpha 0 gives 0 whatever its colour; opaque white gives 255.
    const double v = y * p[3] / 255.0;
    out[i] = static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
  }
  return out;
}

void multiplicar_mascara(std::span<std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Bytes of `a` past the end of `b` keep their value.
  const std::size_t n = std::min(a.size(), b.size());
  // The 127 rounds to nearest: 128 × 128 gives 16511 / 255 = 64, and a factor of 255 changes
  // nothing.
  for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<std::uint8_t>((unsigned{a[i]} * b[i] + 127) / 255);
}

}  // namespace morvex_ops

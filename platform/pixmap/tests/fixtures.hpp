#pragma once
// Shared by the tests and the benchmarks of this layer.
#include <random>

#include "platform/pixmap.hpp"

namespace fixtures {

// A pixmap of valid premultiplied noise (every colour byte at most its alpha).
inline platform::pixmap::Pixmap noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  auto p = platform::pixmap::Pixmap::try_create(w, h).value();
  std::mt19937 rng(seed);
  auto d = p.data();
  for (std::size_t i = 0; i < d.size(); i += 4) {
    const std::uint8_t a = rng() % 256;
    for (int c = 0; c < 3; ++c) d[i + c] = a ? rng() % (a + 1) : 0;
    d[i + 3] = a;
  }
  return p;
}

}  // namespace fixtures

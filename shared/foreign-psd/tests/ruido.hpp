#pragma once
// Bytes that vary from pixel to pixel, alpha included; for tests and benchmarks alike.
#include <cstdint>
#include <vector>

namespace prueba {

inline std::vector<std::uint8_t> ruido(std::size_t n, std::uint64_t semilla) {
  std::vector<std::uint8_t> b(n);
  std::uint64_t s = semilla * 0x9E3779B97F4A7C15ull + 7;
  for (auto& v : b) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = static_cast<std::uint8_t>(s >> 11);
  }
  return b;
}

}  // namespace prueba

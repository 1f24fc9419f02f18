#pragma once
// Deterministic test images and crops.
#include <cstdint>
#include <vector>

namespace test_imagenes {

// Bytes that differ from pixel to pixel and from seed to seed, so that no two tiles of one
// image collide by accident.
inline std::vector<std::uint8_t> imagen(std::uint32_t w, std::uint32_t h, std::uint8_t bpp,
                                        std::uint64_t seed = 1) {
  std::vector<std::uint8_t> b(std::size_t{w} * h * bpp);
  std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& v : b) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = static_cast<std::uint8_t>(s);
  }
  return b;
}

inline std::vector<std::uint8_t> recorte(const std::vector<std::uint8_t>& img, std::uint32_t w,
                                         std::uint8_t bpp, std::uint32_t x0, std::uint32_t y0,
                                         std::uint32_t x1, std::uint32_t y1) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = y0; y < y1; ++y)
    out.insert(out.end(), img.begin() + (std::size_t{y} * w + x0) * bpp,
               img.begin() + (std::size_t{y} * w + x1) * bpp);
  return out;
}

// Changes the bytes of every pixel of the rectangle.
inline void pintar(std::vector<std::uint8_t>& img, std::uint32_t w, std::uint8_t bpp,
                   std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::size_t i = (std::size_t{y} * w + x0) * bpp; i < (std::size_t{y} * w + x1) * bpp; ++i)
      img[i] = static_cast<std::uint8_t>(img[i] + 1);
}

}  // namespace test_imagenes

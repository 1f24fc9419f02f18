#pragma once
// Helpers shared by the tests: images built from listed pixels, and error texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "pixel_drano_core/pixel_drano_core.hpp"

namespace prueba {

using Px = std::array<std::uint8_t, 4>;

inline std::vector<std::uint8_t> bytes(std::initializer_list<Px> pxs) {
  std::vector<std::uint8_t> out;
  for (const Px& p : pxs) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline pixel_drano_core::Imagen imagen(std::uint32_t ancho, std::uint32_t alto,
                                       std::vector<std::uint8_t> pixels) {
  auto img = pixel_drano_core::Imagen::nueva(ancho, alto, std::move(pixels));
  EXPECT_TRUE(img.has_value()) << img.error().mensaje();
  return img ? std::move(*img) : pixel_drano_core::Imagen{};
}

// An image of one colour.
inline pixel_drano_core::Imagen lisa(std::uint32_t ancho, std::uint32_t alto, Px color) {
  std::vector<std::uint8_t> p;
  p.reserve(std::size_t{ancho} * alto * 4);
  for (std::size_t i = 0; i < std::size_t{ancho} * alto; ++i) p.insert(p.end(), color.begin(), color.end());
  return imagen(ancho, alto, std::move(p));
}

inline Px en(const pixel_drano_core::Imagen& img, std::uint32_t x, std::uint32_t y) {
  const auto p = img.pixels().subspan((std::size_t{y} * img.ancho() + x) * 4, 4);
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace prueba

// The mock's tests use these unqualified.
using prueba::bytes;
using prueba::en;
using prueba::imagen;
using prueba::lisa;
using prueba::Px;

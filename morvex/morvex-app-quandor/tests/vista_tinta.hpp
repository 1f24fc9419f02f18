#pragma once
// What the panel tests read of a view beyond its data: the theme's colours, the colour an
// icon tile paints, and the case index of the message a click sends.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "vista_datos.hpp"
#include "test_view.hpp"

namespace vista_tinta {

using quandor_compositor::View;

using vista_datos::color;
inline std::array<std::uint8_t, 3> rgb(int slot) {
  const auto c = vista_datos::tema().slot(slot);
  auto b = [](float v) { return static_cast<std::uint8_t>(v * 255.0f + 0.5f); };
  return {b(c.r), b(c.g), b(c.b)};
}

// Which of the panel's icon colours a 30 × 30 tile paints over colour 0: 9 (enabled) when
// some pixel is brighter than colour 10 could paint, 10 (disabled) when the brightest pixel
// is colour 10 or a stroke edge of it, 0 for an icon that paints next to nothing.
inline int tinta(View caja) {
  const auto vista = prueba::montar(prueba::ventana(std::move(caja), 30, 30), 30, 30);
  const auto img = vista.raster(color(0));
  int brillo = 0;
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4)
    brillo = std::max(brillo, img.pixels[i] + img.pixels[i + 1] + img.pixels[i + 2]);
  const auto d = rgb(10);
  const int tope = d[0] + d[1] + d[2];
  if (brillo > tope + 3) return 9;
  return brillo * 10 > tope * 6 ? 10 : 0;
}

// The case index of the message a click sends; none for a view without one.
inline std::optional<std::size_t> indice(const View& v) {
  const morvex::model::Msg* x = vista_datos::mensaje(v);
  return x ? std::optional<std::size_t>(x->variante().index()) : std::nullopt;
}

}  // namespace vista_tinta

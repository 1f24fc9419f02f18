#pragma once
// The three patterned layers the worker tests compose, merge and paint over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "banco.hpp"
#include "brazos.hpp"
#include "compose.hpp"
#include "historial.hpp"

namespace morvex::banco {

struct TresCapas {
  model::Model m;
  model::Id a, b, c;
};

// Three w × h patterned layers, the upper two partly transparent, the middle one active;
// `parches`: the upper two only over small boxes (a merge of them composes their tiles alone).
inline TresCapas tres_capas(std::uint32_t w, std::uint32_t h, bool parches = false) {
  // Only a box of the pattern kept, the rest clear.
  auto recortado = [&](std::vector<std::uint8_t> px, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                       std::uint32_t y1) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (x < x0 || x >= x1 || y < y0 || y >= y1) std::fill_n(px.data() + (std::size_t{y} * w + x) * 4, 4, 0);
    return px;
  };
  Lienzo l(w, h);
  const auto a = l.raster("a", {0, 0, 0, 255});
  const auto b = l.raster("b", {0, 0, 0, 255});
  const auto c = l.raster("c", {0, 0, 0, 255});
  model::Model m = std::move(l).modelo(b);
  EXPECT_TRUE(historial::escribir_contenido(m, a, m.almacen.insertar(patron(w, h, 0, 255))));
  auto pb = patron(w, h, 40, 60), pc = patron(w, h, 90, 20);
  if (parches) pb = recortado(std::move(pb), 300, 100, 700, 400), pc = recortado(std::move(pc), 500, 300, 1000, 520);
  EXPECT_TRUE(historial::escribir_contenido(m, b, m.almacen.insertar(std::move(pb))));
  EXPECT_TRUE(historial::escribir_contenido(m, c, m.almacen.insertar(std::move(pc))));
  brazos::cerrar(m);
  compose::actualizar(m, compose::cambio::Todo{});
  return {std::move(m), a, b, c};
}

}  // namespace morvex::banco

#pragma once
// Small canvases of one raster layer on given pixels, for the tests of the selection and its
// pixel operations.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "compose.hpp"
#include "model.hpp"

namespace morvex::banco {

inline std::vector<std::uint8_t> lleno(std::uint32_t w, std::uint32_t h, model::Color c) {
  std::vector<std::uint8_t> b(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < b.size(); i += 4) std::copy(c.begin(), c.end(), b.begin() + i);
  return b;
}

// One raster layer of its own on the pixels, active, composed, with the history's base on it.
inline model::Model modelo_px(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) {
  morvex_tiles::AlmacenEnMemoria almacen;
  morvex_core::Lienzo l;
  l.ancho = w;
  l.alto = h;
  l.apilar(morvex_core::Capa::raster("base", almacen.insertar(std::move(px))));
  auto activa = l.capas.back().id;
  auto m = model::modelo_inicial(std::move(l), std::move(almacen), activa, "", model::DocAbierto{});
  compose::actualizar(m, compose::cambio::Todo{});
  m.pasos = morvex_core::Pasos::nuevo(m.lienzo, 64);
  return m;
}

// The stored selection mask, or empty.
inline std::vector<std::uint8_t> mascara_seleccion(model::Model& m) {
  if (!m.mascara_seleccion) return {};
  auto s = m.almacen.traer(*m.mascara_seleccion);
  return s ? std::vector<std::uint8_t>(s->begin(), s->end()) : std::vector<std::uint8_t>{};
}

}  // namespace morvex::banco

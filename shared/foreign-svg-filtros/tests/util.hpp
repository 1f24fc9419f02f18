#pragma once
// Shared by the tests and the benchmarks: pixmaps, filters and a log receiver.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filtro/marco.hpp"
#include "foreign_svg_filtros/registro.hpp"

namespace prueba {

namespace fl = platform::svg::filter;
using platform::pixmap::Pixmap;
using Px = std::array<std::uint8_t, 4>;

inline Pixmap lleno(std::uint32_t w, std::uint32_t h, Px c = {0, 0, 0, 0}) {
  Pixmap p = Pixmap::try_create(w, h).value();
  auto d = p.data();
  for (std::size_t i = 0; i < d.size(); i += 4)
    for (int k = 0; k < 4; ++k) d[i + k] = c[k];
  return p;
}

inline void poner(Pixmap& p, std::uint32_t x, std::uint32_t y, Px c) {
  auto d = p.data();
  for (int k = 0; k < 4; ++k) d[(std::size_t{y} * p.width() + x) * 4 + k] = c[k];
}

// Valid premultiplied noise (every colour byte at most its alpha).
inline Pixmap ruido(std::uint32_t w, std::uint32_t h, unsigned seed, bool opaco = false) {
  Pixmap p = lleno(w, h);
  std::mt19937 rng(seed);
  auto d = p.data();
  for (std::size_t i = 0; i < d.size(); i += 4) {
    const std::uint8_t a = opaco ? 255 : static_cast<std::uint8_t>(rng() % 256);
    for (int c = 0; c < 3; ++c) d[i + c] = static_cast<std::uint8_t>(a ? rng() % (a + 1u) : 0);
    d[i + 3] = a;
  }
  return p;
}

inline bool transparente(const Pixmap& p) {
  for (auto b : p.data())
    if (b != 0) return false;
  return true;
}

inline fl::Region region(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

inline fl::Primitive primitiva(fl::Kind k, fl::Region r, std::string result = "",
                               fl::ColorSpace cs = fl::ColorSpace::SRGB) {
  return fl::Primitive{r, cs, std::move(result), std::move(k)};
}

// A filter over the region whose primitives all cover it (unless given their own subregion).
inline fl::Filter filtro(fl::Region r, std::vector<fl::Primitive> ps) {
  for (std::size_t i = 0; i < ps.size(); ++i)
    if (ps[i].result.empty()) ps[i].result = "r" + std::to_string(i);
  return fl::Filter{"f", r, std::move(ps)};
}

inline fl::Input ref(std::string name) { return fl::Reference{std::move(name)}; }

// Collects the warnings written while it lives.
class Avisos {
 public:
  Avisos() {
    foreign_svg_filtros::registro::conectar(foreign_svg_filtros::registro::Nivel::Aviso,
                                            [this](auto, std::string_view fuente, std::string_view texto) {
                                              fuentes.emplace_back(fuente);
                                              textos.emplace_back(texto);
                                            });
  }
  ~Avisos() { foreign_svg_filtros::registro::desconectar(); }
  std::vector<std::string> fuentes, textos;
};

}  // namespace prueba

// Most filter tests live in the engine's namespace and use the helpers unqualified.
namespace foreign_svg_filtros::filtro {
using prueba::filtro;
using prueba::lleno;
using prueba::poner;
using prueba::primitiva;
using prueba::Px;
using prueba::ref;
using prueba::region;
}  // namespace foreign_svg_filtros::filtro

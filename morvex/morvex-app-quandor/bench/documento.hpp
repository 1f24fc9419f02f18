#pragma once
// What the editor's benchmarks share: a document ready as after start-up (composed, the
// history's base on it), the usual raster stack on 4000 × 3000, and percentiles of step times.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compose.hpp"
#include "model.hpp"

namespace morvex::banco_bench {

inline constexpr std::uint32_t kAncho = 4000, kAlto = 3000;

// While alive, compositions run on the CPU compositor, as the editor's do where the only Vulkan
// device is a software one: another benchmark of this program asks for the software device, and
// the process's GPU compositor, made once, would then take every composition here.
struct ComoElEditor {
  ComoElEditor() { compose::solo_cpu(true); }
  ~ComoElEditor() { compose::solo_cpu(false); }
  ComoElEditor(const ComoElEditor&) = delete;
  ComoElEditor& operator=(const ComoElEditor&) = delete;
};

inline model::Model preparado(morvex_core::Lienzo l, morvex_tiles::AlmacenEnMemoria a, const model::Id& activa) {
  auto m = model::modelo_inicial(std::move(l), std::move(a), activa, "", model::DocAbierto{});
  compose::actualizar(m, compose::cambio::Todo{});
  m.pasos.cerrar(std::nullopt);
  return m;
}

// `capas` uniform raster layers (the top one active), optionally a blur derived from the top one.
inline model::Model capas_uniformes(int capas, bool desenfoque) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = kAncho;
  l.alto = kAlto;
  for (int i = 0; i < capas; ++i)
    l.apilar(morvex_core::Capa::raster(
        "c" + std::to_string(i),
        a.insertar(std::vector<std::uint8_t>(std::size_t{kAncho} * kAlto * 4, static_cast<std::uint8_t>(20 * i + 10)))));
  const auto activa = l.capas.back().id;
  if (desenfoque) {
    const morvex_core::TransformacionPixel blur{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Blur{2.0f}}};
    l.apilar(morvex_core::Capa::derivada("blur", activa, blur, l.capas.back().hash));
  }
  return preparado(std::move(l), std::move(a), activa);
}

// `capas` small raster layers in groups: a group every ten, every other layer inside one, every
// third at half opacity; the top one active.
inline model::Model capas_en_grupos(int capas, model::DocAbierto doc = {}) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = 64;
  l.alto = 64;
  const auto hash = a.insertar(std::vector<std::uint8_t>(64 * 64 * 4, 200));
  std::optional<morvex_core::Id> grupo;
  for (int i = 0; i < capas; ++i) {
    if (i % 10 == 0) {
      l.apilar(morvex_core::Capa::grupo("grupo " + std::to_string(i)));
      grupo = l.capas.back().id;
      continue;
    }
    morvex_core::Capa c = morvex_core::Capa::raster("capa " + std::to_string(i), hash);
    if (i % 2 == 0) c.padre = grupo;
    c.opacidad = i % 3 == 0 ? 0.5f : 1.0f;
    l.apilar(std::move(c));
  }
  const auto activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(a), activa, "listo", std::move(doc));
}

// A binary tree of groups as an SVG's `use` fan-out imports it: layer i inside layer (i-1)/2,
// those with children groups, the rest rasters sharing one buffer.
inline model::Model arbol_de_grupos(int capas) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = 64;
  l.alto = 64;
  const auto hash = a.insertar(std::vector<std::uint8_t>(64 * 64 * 4, 200));
  for (int i = 0; i < capas; ++i) {
    morvex_core::Capa c = 2 * i + 1 < capas ? morvex_core::Capa::grupo("grupo " + std::to_string(i))
                                            : morvex_core::Capa::raster("capa " + std::to_string(i), hash);
    if (i > 0) c.padre = l.capas[std::size_t(i - 1) / 2].id;
    l.apilar(std::move(c));
  }
  const auto activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(a), activa, "listo", {});
}

inline double percentil(const std::vector<double>& v, double p) {
  auto s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[std::min(s.size() - 1, static_cast<std::size_t>(p * double(s.size())))];
}

}  // namespace morvex::banco_bench

#pragma once
// What the recomposition tests stand on: a mixed stack with every mode, groups, masks, clipped and
// adjustment layers and a mirrored layer; a composite kept from one canvas to the next and
// patched over what changed; and the edits the tests make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "doc.hpp"
#include "morvex_render/recomponer.hpp"
#include "platform/large_blocks.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;
using morvex_core::OpLocal;

namespace {


constexpr std::uint32_t W = 520, H = 300;  // 3 × 2 tiles, the last row and column partial

// Every mode on its own layer, groups (one nested, masked), masks, clipped layers, two
// adjustment layers and a layer that mirrors another (as a regenerated derived layer does).
struct Escena {
  Doc doc = documento_mixto(W, H);
  std::size_t espejo = 0, original = 0;  // layer indices

  Escena() {
    const std::size_t n = doc.pixeles();
    original = doc.lienzo.capas.size();
    doc.raster(ruido(n * 4, 200), M::Multiplicar, 0.5f);
    espejo = doc.lienzo.capas.size();
    doc.raster(espejar(bytes(original)), M::Pantalla, 0.6f);
    doc.solo_baldosas();
  }

  std::vector<std::uint8_t> bytes(std::size_t capa) {
    const auto b = doc.store.traer(doc.lienzo.capas[capa].hash);
    EXPECT_TRUE(b);
    return b ? std::vector<std::uint8_t>(b->begin(), b->end()) : std::vector<std::uint8_t>{};
  }
  static std::vector<std::uint8_t> espejar(std::vector<std::uint8_t> b) {
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W / 2; ++x)
        for (int k = 0; k < 4; ++k)
          std::swap(b[(std::size_t{y} * W + x) * 4 + k], b[(std::size_t{y} * W + W - 1 - x) * 4 + k]);
    return b;
  }
  // Paints a rectangle of one colour into a layer's buffer (or mask), stored as a delta.
  void pintar(std::size_t capa, CajaPx r, std::uint8_t valor, bool en_mascara = false) {
    Capa& c = doc.lienzo.capas[capa];
    const Digest viejo = en_mascara ? *c.mascara : c.hash;
    const auto b = doc.store.traer(viejo);
    ASSERT_TRUE(b);
    std::vector<std::uint8_t> nuevo(b->begin(), b->end());
    const std::size_t bpp = en_mascara ? 1 : 4;
    for (std::uint32_t y = r.y0; y < r.y1; ++y)
      for (std::uint32_t x = r.x0; x < r.x1; ++x)
        for (std::size_t k = 0; k < bpp; ++k) nuevo[(std::size_t{y} * W + x) * bpp + k] = valor;
    const Digest h = doc.store.insertar(std::move(nuevo), viejo);
    (en_mascara ? *c.mascara : c.hash) = h;
  }
  // The original edited and its mirror regenerated: the mirror changes on the other side.
  void pintar_con_espejo(CajaPx r, std::uint8_t valor) {
    pintar(original, r, valor);
    Capa& e = doc.lienzo.capas[espejo];
    e.hash = doc.store.insertar(espejar(bytes(original)), e.hash);
  }
  void terminar() { doc.solo_baldosas(); }
};

// A composite kept from one canvas to the next and patched over `area_cambiada` (in full the
// first time, when the whole canvas changed, or after a failed patch): what the measure promises
// is that the patch holds the bytes of a full composition.
class Vivo {
 public:
  std::expected<CajaPx, Error> actualizar(const Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& store,
                                              const Reparto& reparto = {}) {
    CajaPx area{0, 0, lienzo.ancho, lienzo.alto};
    if (lienzo_) {
      const auto cambio = area_cambiada(*lienzo_, lienzo, store);
      if (!cambio) {
        lienzo_ = lienzo;
        return CajaPx{};
      }
      area = *cambio;
    }
    if (!lienzo_ || area == CajaPx{0, 0, lienzo.ancho, lienzo.alto}) {
      lienzo_.reset();
      auto img = componer(lienzo, store, reparto);
      if (!img) return std::unexpected(std::move(img.error()));
      imagen_ = std::move(*img);
    } else {
      lienzo_.reset();
      auto hecho = componer_area(lienzo, store, area, imagen_, reparto);
      if (!hecho) return std::unexpected(std::move(hecho.error()));
    }
    lienzo_ = lienzo;
    return area;
  }
  const platform::codecs::RgbaImage& imagen() const noexcept { return imagen_; }
  bool vigente() const noexcept { return lienzo_.has_value(); }

 private:
  std::optional<Lienzo> lienzo_;
  platform::codecs::RgbaImage imagen_;
};

// Built and composed once; each case edits its own copy.
struct Compuesta {
  Escena escena;
  Vivo vivo;
  Compuesta() { EXPECT_TRUE(vivo.actualizar(escena.doc.lienzo, escena.doc.store, {1, 0})); }
};
inline const Compuesta& compuesta() {
  static const Compuesta c;
  return c;
}
inline Escena escena() { return compuesta().escena; }

struct Caso {
  const char* nombre;
  std::function<void(Escena&)> editar;
  std::optional<CajaPx> area;  // expected dirty area; none: nothing changed
};

inline std::vector<Caso> casos() {
  std::vector<Caso> out;
  // A 40 × 30 stroke inside tile (1, 1) of the layer of each mode.
  for (std::uint32_t m = 0; m < morvex_core::kModosFusion; ++m)
    out.push_back({"modo", [m](Escena& e) { e.pintar(3 + m, {300, 260, 340, 290}, 77); },
                   CajaPx{256, 256, 512, 300}});
  out.push_back({"capa base", [](Escena& e) { e.pintar(0, {10, 280, 20, 300}, 0); },
                 CajaPx{0, 256, 256, 300}});
  out.push_back({"mascara de grupo", [](Escena& e) { e.pintar(2, {515, 0, 520, 10}, 255, true); },
                 CajaPx{512, 0, 520, 256}});
  out.push_back({"mascara de capa", [](Escena& e) { e.pintar(3, {0, 0, 300, 10}, 0, true); },
                 CajaPx{0, 0, 512, 256}});
  out.push_back({"derivada lejos de la edicion",
                 [](Escena& e) { e.pintar_con_espejo({20, 20, 30, 30}, 9); },
                 CajaPx{0, 0, 512, 256}});
  out.push_back({"nombre y los mismos bytes otra vez", [](Escena& e) {
                   Capa& c = e.doc.lienzo.capas[5];
                   c.nombre = "otro";
                   c.hash = e.doc.store.insertar(e.bytes(5), c.hash);
                 },
                 std::nullopt});
  out.push_back({"opacidad", [](Escena& e) { e.doc.lienzo.capas[7].opacidad = 0.1f; },
                 CajaPx{0, 0, W, H}});
  out.push_back({"orden", [](Escena& e) { e.doc.lienzo.mover_arriba(e.doc.lienzo.capas[9].id); },
                 CajaPx{0, 0, W, H}});
  out.push_back({"ajuste", [](Escena& e) {
                   std::get<morvex_core::ClaseCapa::Ajuste>(e.doc.lienzo.capas[e.original - 2].clase).op =
                       OpLocal::Tonalidad{10.0f};
                 },
                 CajaPx{0, 0, W, H}});
  return out;
}

}  // namespace

// Layers whose box spans the canvas but whose ink crosses few of its tiles (long thin strokes,
// as a drawing's shapes import): the walk that blends each over the tiles it crosses alone,
// against the walk that blends every layer over every window, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "doc.hpp"
#include "interno.hpp"
#include "paseo_completo.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_tiles/baldosas.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;
using morvex_core::CajaPx;
using morvex_tiles::kLadoBaldosa;

namespace {

// A stroke from the top edge to the bottom one, wandering off the diagonal (from the left or,
// `al_reves`, the right), `grosor` pixels wide with soft edges; clear elsewhere.
std::vector<std::uint8_t> trazo(std::uint32_t w, std::uint32_t h, std::uint32_t semilla, float grosor,
                                bool al_reves = false) {
  std::vector<std::uint8_t> b(std::size_t{w} * h * 4, 0);
  const float fase = float(semilla % 17), amplitud = 20.0f + float(semilla % 7) * 9.0f;
  for (std::uint32_t y = 0; y < h; ++y) {
    const float t = float(y) / float(h - 1);
    float cx = t * float(w - 1) + amplitud * std::sin(t * 9.0f + fase);
    if (al_reves) cx = float(w - 1) - cx;
    const auto x0 = static_cast<std::int64_t>(std::floor(cx - grosor)), x1 = static_cast<std::int64_t>(std::ceil(cx + grosor));
    for (std::int64_t x = std::max<std::int64_t>(0, x0); x <= std::min<std::int64_t>(w - 1, x1); ++x) {
      const float d = std::abs(float(x) - cx) / grosor;
      if (d >= 1.0f) continue;
      std::uint8_t* p = &b[(std::size_t{y} * w + static_cast<std::size_t>(x)) * 4];
      p[0] = static_cast<std::uint8_t>(semilla * 53 + x), p[1] = static_cast<std::uint8_t>(semilla * 29 + y);
      p[2] = static_cast<std::uint8_t>(200 - semilla * 7);
      p[3] = static_cast<std::uint8_t>(255.0f * std::min(1.0f, 1.6f * (1.0f - d)));
    }
  }
  return b;
}

enum class Fondo { opaco, ninguno, translucido };

// An A4-like page in miniature: a background, then strokes in every mode (some at a lower
// opacity, masked, clipped to the stroke below, dissolving), a group of strokes, a clipped group
// over a stroke, an adjustment and a hidden stroke.
Doc pagina(std::uint32_t w, std::uint32_t h, Fondo fondo) {
  Doc doc(w, h);
  const std::size_t n = doc.pixeles();
  if (fondo != Fondo::ninguno) {
    auto b = ruido(n * 4, 1);
    if (fondo == Fondo::opaco)
      for (std::size_t i = 3; i < b.size(); i += 4) b[i] = 255;
    doc.raster(std::move(b));
  }
  const auto mascara = doc.mascara(ruido(n, 2));
  std::optional<Id> grupo, recortado;
  for (std::uint32_t k = 0; k < 2 * morvex_core::kModosFusion; ++k) {
    if (k == 12) {
      Capa& g = doc.grupo(0.9f);
      g.modo = M::Multiplicar;
      grupo = g.id;
    }
    if (k == 18) grupo.reset();
    if (k == 30) {  // a clipped group, its base the stroke below
      Capa& g = doc.grupo(0.8f);
      g.clipping = true;
      recortado = g.id;
    }
    if (k == 34) recortado.reset();
    if (k == 40) doc.ajuste(morvex_core::OpLocal::Invertir{}, 0.5f);
    Capa& c = doc.raster(trazo(w, h, k, 1.5f + float(k % 4), k % 3 == 1), static_cast<M>(k % morvex_core::kModosFusion),
                         k % 4 == 0 ? 1.0f : 0.45f + 0.01f * float(k));
    c.id = id_fijo(700 + k);
    if (grupo) c.padre = grupo;
    if (recortado) c.padre = recortado;
    c.clipping = k % 6 == 4;
    if (k % 5 == 2) c.mascara = mascara;
    c.visible = k != 21;
  }
  doc.solo_baldosas();
  return doc;
}

}  // namespace

TEST(Dispersas, StrokesAcrossTheCanvasMatchTheFullWalkInEveryMode) {
  // Sides that cut tiles unevenly; windows of bands, of a few rows and of pieces of a row.
  const Reparto repartos[] = {{1, 0}, {4, 0}, {3, 5003}, {2, 700}, {2, 1100 * 300}};
  for (const Fondo fondo : {Fondo::opaco, Fondo::ninguno, Fondo::translucido}) {
    const Doc doc = pagina(1100, 900, fondo);
    platform::codecs::RgbaImage referencia;
    {
      const PaseoCompleto todo;
      referencia = doc.componer(Reparto{4, 0});
    }
    for (const Reparto& r : repartos) {
      SCOPED_TRACE("background " + std::to_string(static_cast<int>(fondo)) + ", " + std::to_string(r.hilos) +
                   " threads, " + std::to_string(r.pixeles_ventana) + " pixels a window");
      EXPECT_TRUE(doc.componer(r) == referencia);
    }
  }
}

// An area recomposed measures the tiles within it alone: the same bytes as the full walk there.
TEST(Dispersas, AnAreaOverStrokesMatchesTheFullWalk) {
  const Doc doc = pagina(900, 700, Fondo::opaco);
  for (const CajaPx area : {CajaPx{130, 90, 700, 610}, CajaPx{255, 0, 513, 700}, CajaPx{0, 300, 900, 301}}) {
    SCOPED_TRACE(std::to_string(area.x0) + "," + std::to_string(area.y0) + " " + std::to_string(area.x1) + "," +
                 std::to_string(area.y1));
    platform::codecs::RgbaImage completa{900, 700, std::vector<std::uint8_t>(std::size_t{900} * 700 * 4)};
    platform::codecs::RgbaImage rapida = completa;
    {
      const PaseoCompleto todo;
      ASSERT_TRUE(componer_area(doc.lienzo, doc.store, area, completa, Reparto{2, 3001}));
    }
    ASSERT_TRUE(componer_area(doc.lienzo, doc.store, area, rapida, Reparto{2, 3001}));
    EXPECT_TRUE(rapida == completa);
  }
}

namespace {

// Refuses every read of a stroke's window that meets one of its clear tiles, and the whole
// stroke: a walk that reads a stroke's clear tiles fails with a missing buffer.
class SoloTinta final : public morvex_tiles::FuenteBuffers {
 public:
  SoloTinta(const AlmacenEnMemoria& s, std::uint32_t w) : s_(s), columnas_((w + kLadoBaldosa - 1) / kLadoBaldosa) {}
  // The tiles of `bytes` (a w-wide RGBA buffer) that hold a byte other than zero.
  void trazo(const Digest& h, const std::vector<std::uint8_t>& bytes, std::uint32_t w) {
    auto& t = tinta_[h];
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i]) {
        const std::size_t px = i / 4;
        t.insert((px / w) / kLadoBaldosa * columnas_ + (px % w) / kLadoBaldosa);
      }
  }
  std::optional<std::span<const std::uint8_t>> obtener(const Digest& h) const override {
    if (tinta_.contains(h)) return std::nullopt;
    return s_.obtener(h);
  }
  bool region_en(const Digest& h, const Ventana& v, std::uint8_t bpp, std::vector<std::uint8_t>& out) const override {
    if (const auto it = tinta_.find(h); it != tinta_.end())
      for (std::uint32_t ty = v.y0 / kLadoBaldosa; ty <= (v.y1 - 1) / kLadoBaldosa; ++ty)
        for (std::uint32_t tx = v.x0 / kLadoBaldosa; tx <= (v.x1 - 1) / kLadoBaldosa; ++tx)
          if (!it->second.contains(ty * columnas_ + tx)) return false;
    return s_.region_en(h, v, bpp, out);
  }
  std::optional<Ventana> caja_en(const Digest& h, const Ventana& v, std::uint8_t bpp) const override {
    return s_.caja_en(h, v, bpp);
  }
  std::optional<std::vector<Ventana>> cajas_en(const Digest& h, const Ventana& v, std::uint8_t bpp) const override {
    return s_.cajas_en(h, v, bpp);
  }

 private:
  const AlmacenEnMemoria& s_;
  std::size_t columnas_;
  std::map<Digest, std::unordered_set<std::size_t>> tinta_;
};

}  // namespace

// Over an opaque page, normal strokes are read in the tiles they cross alone, not over every
// window they span; the reference walk, which reads them everywhere, meets the refusal.
TEST(Dispersas, AStrokeIsReadInTheTilesItCrossesAlone) {
  constexpr std::uint32_t w = 2000, h = 1000;
  Doc doc(w, h);
  auto fondo = ruido(doc.pixeles() * 4, 3);
  for (std::size_t i = 3; i < fondo.size(); i += 4) fondo[i] = 255;
  doc.raster(std::move(fondo));
  SoloTinta fuente(doc.store, w);
  for (std::uint32_t k = 0; k < 6; ++k) {
    auto b = trazo(w, h, k, 2.0f + float(k), k % 2 == 1);
    const Capa& c = doc.raster(b, M::Normal, k % 2 ? 1.0f : 0.7f);
    fuente.trazo(c.hash, b, w);
  }
  doc.solo_baldosas();
  const auto rapida = componer(doc.lienzo, fuente, Reparto{3, 0});
  ASSERT_TRUE(rapida) << rapida.error().mensaje();
  EXPECT_TRUE(*rapida == doc.componer(Reparto{1, 0}));
  const PaseoCompleto todo;
  EXPECT_FALSE(componer(doc.lienzo, fuente, Reparto{3, 0}));
}

// The accumulator itself, bit for bit: a clear pixel over a part alpha is blended on the full path
// (its colour is divided again), which the bytes may hide.
TEST(Dispersas, TheAccumulatorOverStrokesIsTheFullWalksBitForBit) {
  for (const Fondo fondo : {Fondo::opaco, Fondo::ninguno, Fondo::translucido}) {
    const Doc doc = pagina(1100, 900, fondo);
    for (const Ventana& v : {Ventana{0, 250, 1100, 262, 1100, 900}, Ventana{300, 500, 900, 508, 1100, 900},
                             Ventana{0, 0, 1100, 900, 1100, 900}}) {
      SCOPED_TRACE("background " + std::to_string(static_cast<int>(fondo)) + ", rows " + std::to_string(v.y0) + "-" +
                   std::to_string(v.y1));
      std::vector<float> completo;
      {
        const PaseoCompleto todo;
        auto a = componer_lista(doc.lienzo, std::nullopt, doc.store, v);
        ASSERT_TRUE(a);
        completo = std::move(*a);
      }
      const auto rapido = componer_lista(doc.lienzo, std::nullopt, doc.store, v);
      ASSERT_TRUE(rapido);
      ASSERT_EQ(rapido->size(), completo.size());
      EXPECT_EQ(std::memcmp(rapido->data(), completo.data(), completo.size() * sizeof(float)), 0);
    }
  }
}

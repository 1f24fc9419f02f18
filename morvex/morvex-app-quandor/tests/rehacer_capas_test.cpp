// The whole-canvas changes that remake every layer (quarter turn, crop) read each buffer where
// the store keeps it (the active layer whole, the others as tiles) and remake several on threads
// of their own: every layer and mask must come out as one pass over its whole buffer makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "brazos.hpp"
#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "morvex_render/componer.hpp"
#include "ops/lienzo/lienzo.hpp"

namespace {

using namespace morvex;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(model::Model& m, const model::Digest& h) {
  auto b = m.almacen.traer(h);
  return b ? Bytes(b->begin(), b->end()) : Bytes{};
}

Bytes aleatorios(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> d(0, 255);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(d(rng));
  return b;
}

struct Original {
  model::Id id;
  Bytes pixeles, mascara;  // the mask empty for a layer without one
};

// A canvas of uneven sides, several tiles each way, with five layers of random bytes (two
// masked); the top one active.
struct Documento {
  model::Model m;
  std::vector<Original> capas;
};
Documento documento(std::uint32_t W, std::uint32_t H) {
  banco::Lienzo b(W, H);
  std::vector<model::Id> ids;
  for (int i = 0; i < 5; ++i)
    ids.push_back(i % 2 ? b.con_mascara("m" + std::to_string(i), {0, 0, 0, 255}, 255)
                        : b.raster("r" + std::to_string(i), {0, 0, 0, 255}));
  Documento d{std::move(b).modelo(), {}};
  std::mt19937 rng(68);
  for (const model::Id& id : ids) {
    Original o{id, aleatorios(rng, std::size_t{W} * H * 4), {}};
    historial::escribir_contenido(d.m, id, d.m.almacen.insertar(o.pixeles));
    if (d.m.lienzo.capa(id)->mascara) {
      o.mascara = aleatorios(rng, std::size_t{W} * H);
      historial::poner_mascara(d.m, id, d.m.almacen.insertar(o.mascara));
    }
    d.capas.push_back(std::move(o));
  }
  brazos::cerrar(d.m);
  compose::actualizar(d.m, compose::cambio::Todo{});
  return d;
}

TEST(RehacerCapas, GiroYRecorteDesdeTeselasComoEnUnaPasada) {
  constexpr std::uint32_t W = 613, H = 301;
  struct Caso {
    const char* nombre;
    std::uint32_t ancho, alto;  // the canvas afterwards
    bool (*op)(model::Model&);
    Bytes (*esperado)(const Bytes&, std::uint32_t bpp);
  };
  const Caso casos[] = {
      {"clockwise", H, W, [](model::Model& m) { return ops::lienzo::rotar_lienzo(m, true); },
       [](const Bytes& b, std::uint32_t bpp) { return morvex_paint::rotar_buffer_90_cw_bpp(b, W, H, bpp); }},
      {"anticlockwise", H, W, [](model::Model& m) { return ops::lienzo::rotar_lienzo(m, false); },
       [](const Bytes& b, std::uint32_t bpp) { return morvex_paint::rotar_buffer_90_ccw_bpp(b, W, H, bpp); }},
      {"crop", 608, 294, [](model::Model& m) { return ops::lienzo::recortar_lienzo_a(m, 3, 5, 611, 299); },
       [](const Bytes& b, std::uint32_t bpp) { return morvex_paint::recortar_buffer_bpp(b, W, 3, 5, 611, 299, bpp); }},
  };
  for (const Caso& c : casos) {
    Documento d = documento(W, H);
    // The fixture must hold both kinds of buffer: the active layer whole (as an edit in place
    // leaves it), the others only as tiles.
    ASSERT_TRUE(d.m.almacen.traer(d.m.lienzo.capas.back().hash)) << c.nombre;
    ASSERT_TRUE(d.m.almacen.obtener(d.m.lienzo.capas.back().hash)) << c.nombre;
    ASSERT_FALSE(d.m.almacen.obtener(d.m.lienzo.capas.front().hash)) << c.nombre;
    ASSERT_TRUE(d.m.almacen.mosaico(d.m.lienzo.capas.front().hash)) << c.nombre;
    ASSERT_TRUE(c.op(d.m)) << c.nombre;
    ASSERT_EQ(d.m.lienzo.ancho, c.ancho) << c.nombre;
    ASSERT_EQ(d.m.lienzo.alto, c.alto) << c.nombre;
    const morvex_paint::HilosEnBandas una_pasada(1);
    // The composite after the change is the canvas composed from the expected buffers alone,
    // held whole in a store of their own: the tiles the store reads windows from have the new sides.
    ASSERT_TRUE(d.m.compuesto) << c.nombre;
    EXPECT_NE(d.m.estado, "error compositor") << c.nombre;
    morvex_tiles::AlmacenEnMemoria esperados;
    for (const Original& o : d.capas) {
      const morvex_core::Capa& capa = *d.m.lienzo.capa(o.id);
      EXPECT_EQ(esperados.insertar(c.esperado(o.pixeles, 4)), capa.hash) << c.nombre;
      if (!o.mascara.empty()) {
        EXPECT_EQ(esperados.insertar(c.esperado(o.mascara, 1)), capa.mascara) << c.nombre;
      }
    }
    // Each new buffer is held by its tiles alone, and they are the tiles a store cutting for the
    // new sides makes of the expected bytes.
    morvex_tiles::AlmacenEnMemoria teselado;
    teselado.preparar(d.m.lienzo, {});
    for (const Original& o : d.capas) {
      const morvex_core::Capa& capa = *d.m.lienzo.capa(o.id);
      std::vector<std::pair<model::Digest, Bytes>> nuevos{{capa.hash, c.esperado(o.pixeles, 4)}};
      if (!o.mascara.empty() && capa.mascara) nuevos.emplace_back(*capa.mascara, c.esperado(o.mascara, 1));
      for (auto& [hash, esperado] : nuevos) {
        EXPECT_FALSE(d.m.almacen.obtener(hash)) << c.nombre << ", layer " << capa.nombre;
        const morvex_tiles::Mosaico* hecho = d.m.almacen.mosaico(hash);
        const morvex_tiles::Mosaico* visto = teselado.mosaico(teselado.insertar(std::move(esperado)));
        ASSERT_TRUE(hecho && visto) << c.nombre << ", layer " << capa.nombre;
        EXPECT_EQ(hecho->hashes(), visto->hashes()) << c.nombre << ", layer " << capa.nombre;
        EXPECT_EQ(std::tuple(hecho->ancho, hecho->alto, hecho->bpp), std::tuple(visto->ancho, visto->alto, visto->bpp))
            << c.nombre << ", layer " << capa.nombre;
      }
    }
    const auto compuesto = morvex_render::componer(d.m.lienzo, esperados);
    ASSERT_TRUE(compuesto) << c.nombre;
    EXPECT_EQ(d.m.compuesto->width(), c.ancho) << c.nombre;
    EXPECT_TRUE(std::ranges::equal(d.m.compuesto->pixels(), compuesto->pixels)) << c.nombre;
    for (const Original& o : d.capas) {
      const morvex_core::Capa& capa = *d.m.lienzo.capa(o.id);
      EXPECT_EQ(bytes(d.m, capa.hash), c.esperado(o.pixeles, 4)) << c.nombre << ", layer " << capa.nombre;
      if (!o.mascara.empty()) {
        ASSERT_TRUE(capa.mascara) << c.nombre;
        EXPECT_EQ(bytes(d.m, *capa.mascara), c.esperado(o.mascara, 1)) << c.nombre << ", mask of " << capa.nombre;
      }
    }
  }
}

// A uniform layer turns into the very same bytes: the buffer keeps its hash, and its tiles are
// cut again for the turned sides, so the turned canvas still composes from them.
TEST(RehacerCapas, UnaCapaUniformeGiradaSigueComponiendo) {
  constexpr std::uint32_t W = 613, H = 301;
  banco::Lienzo b(W, H);
  b.raster("fondo", {40, 80, 120, 255});
  b.raster("arriba", {200, 10, 10, 128});
  model::Model m = std::move(b).modelo();
  compose::actualizar(m, compose::cambio::Todo{});
  brazos::cerrar(m);
  const model::Digest fondo = m.lienzo.capas.front().hash;
  ASSERT_FALSE(m.almacen.obtener(fondo));  // held as tiles only
  ASSERT_TRUE(ops::lienzo::rotar_lienzo(m, true));
  EXPECT_EQ(m.lienzo.capas.front().hash, fondo);
  ASSERT_TRUE(m.compuesto);
  EXPECT_EQ(m.compuesto->width(), H);
  EXPECT_EQ(m.compuesto->height(), W);
  const auto px = m.compuesto->pixels();
  const auto esperado = morvex_render::componer(m.lienzo, m.almacen);
  ASSERT_TRUE(esperado);
  EXPECT_TRUE(std::ranges::equal(px, esperado->pixels));
  // Undo goes back to the old sides, whose windows read from tiles of those sides again.
  ASSERT_TRUE(historial::aplicar_undo(m));
  compose::actualizar(m, compose::cambio::Todo{});
  ASSERT_TRUE(m.compuesto);
  EXPECT_EQ(m.compuesto->width(), W);
  EXPECT_NE(m.estado, "error compositor");
}

}  // namespace

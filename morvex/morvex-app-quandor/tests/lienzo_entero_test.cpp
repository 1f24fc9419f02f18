// The whole-canvas operations start from the kept composite when it is the CPU's image of the
// canvas: a quarter turn and a crop move it as they move the layers, a flatten takes it for the
// new layer and keeps it, and a merge down composes only the tiles where the two layers show.
// Each must leave what the full path leaves (every composition from scratch), byte for byte:
// layers, masks, composite, histogram and thumbnails, on one thread and on several.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "banco.hpp"
#include "comun.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "brazos.hpp"
#include "morvex_paint/bandas.hpp"
#include "ops/capas/estructura.hpp"
#include "ops/lienzo/lienzo.hpp"
#include "vistas/lienzo.hpp"

namespace {

using namespace morvex;
using Bytes = std::vector<std::uint8_t>;

using banco::SoloCpu;

// Random pixels inside the rectangle; outside it alpha 0 under random colour (clear pixels
// whose colour a blend must drop).
Bytes pixeles(std::mt19937& rng, std::uint32_t W, std::uint32_t H, std::uint32_t x0, std::uint32_t y0,
              std::uint32_t x1, std::uint32_t y1) {
  std::uniform_int_distribution<int> d(0, 255);
  Bytes b(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = b.data() + (std::size_t{y} * W + x) * 4;
      for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(d(rng));
      if (x < x0 || x >= x1 || y < y0 || y >= y1) p[3] = 0;
    }
  return b;
}

enum class Variante { Base, Disolver, Recorte, Derivada, Ocultas };

// A canvas of uneven sides, several tiles (three by two): a background clear in a band at the top
// (where the adjustment above it then gives colour to clear pixels), a masked layer, a
// brightness adjustment, two small layers in different tiles, and what the variant adds.
model::Model documento(std::uint32_t W, std::uint32_t H, Variante v) {
  banco::Lienzo b(W, H);
  struct Pintura {
    model::Id id;
    std::uint32_t x0, y0, x1, y1;
  };
  std::vector<Pintura> pintadas;
  pintadas.push_back({b.raster("fondo", {0, 0, 0, 255}), 0, 40, W, H});
  pintadas.push_back({b.con_mascara("velo", {0, 0, 0, 255}, 200), 0, 0, W, H});
  b.ajuste("brillo", morvex_core::OpLocal::Brillo{0.25f});
  if (v == Variante::Disolver) pintadas.push_back({b.raster("polvo", {0, 0, 0, 255}), 0, 0, W, H});
  pintadas.push_back({b.raster("mancha", {0, 0, 0, 255}), 20, 30, 120, 90});
  pintadas.push_back({b.raster("arriba", {0, 0, 0, 255}), 260, 258, 290, 268});
  if (v == Variante::Recorte) pintadas.push_back({b.raster("recortada", {0, 0, 0, 255}), 0, 0, W, H});
  if (v == Variante::Ocultas) {
    const auto g = b.grupo("grupo oculto");
    pintadas.push_back({b.raster("dentro", {0, 0, 0, 255}, g), 0, 0, W, H});
    pintadas.push_back({b.raster("oculta", {0, 0, 0, 255}), 0, 0, W, H});
  }
  std::optional<model::Id> derivada;
  if (v == Variante::Derivada) derivada = b.derivada("inversa", pintadas.front().id);
  model::Model m = std::move(b).modelo();
  std::mt19937 rng(77);
  for (const Pintura& p : pintadas) {
    historial::escribir_contenido(m, p.id, m.almacen.insertar(pixeles(rng, W, H, p.x0, p.y0, p.x1, p.y1)));
    morvex_core::Capa* c = m.lienzo.capa(p.id);
    if (c->nombre == "polvo") c->modo = morvex_core::ModoFusion::Disolver;
    if (c->nombre == "recortada") c->clipping = true;
    if (c->nombre == "oculta") c->visible = false;
    if (c->nombre == "grupo oculto") c->visible = false;
    if (c->mascara) {
      std::uniform_int_distribution<int> d(0, 255);
      Bytes mk(std::size_t{W} * H);
      for (auto& k : mk) k = static_cast<std::uint8_t>(d(rng));
      historial::poner_mascara(m, p.id, m.almacen.insertar(std::move(mk)));
    }
  }
  for (auto& c : m.lienzo.capas)
    if (c.nombre == "grupo oculto") c.visible = false;
  if (derivada) historial::marcar_stale(m, *derivada);
  compose::actualizar(m, compose::cambio::Todo{});
  brazos::cerrar(m);
  // The settings changed in place above become the history's base.
  m.pasos.reiniciar(m.lienzo);
  compose::actualizar(m, compose::cambio::Todo{});
  return m;
}

const morvex_core::Capa* por_nombre(const model::Model& m, const std::string& n) {
  for (const auto& c : m.lienzo.capas)
    if (c.nombre == n) return &c;
  return nullptr;
}

TEST(LienzoEntero, ComoElCaminoCompleto) {
  const SoloCpu solo_cpu;
  constexpr std::uint32_t W = 600, H = 270;
  struct Op {
    const char* nombre;
    std::function<bool(model::Model&)> hacer;
  };
  const Op ops[] = {
      {"clockwise", [](model::Model& m) { return ops::lienzo::rotar_lienzo(m, true); }},
      {"anticlockwise", [](model::Model& m) { return ops::lienzo::rotar_lienzo(m, false); }},
      {"crop", [](model::Model& m) { return ops::lienzo::recortar_lienzo_a(m, 3, 5, 597, 266); }},
      {"crop to visible", [](model::Model& m) { return ops::lienzo::recortar_lienzo_a_visible(m); }},
      {"flatten", [](model::Model& m) { return ops::lienzo::aplanar_capas_visibles(m); }},
      {"merge small layers",
       [](model::Model& m) { return ops::capas::combinar_capa_abajo(m, por_nombre(m, "arriba")->id); }},
      {"merge over the background",
       [](model::Model& m) { return ops::capas::combinar_capa_abajo(m, por_nombre(m, "velo")->id); }},
  };
  const std::pair<Variante, const char*> variantes[] = {{Variante::Base, "base"},
                                                        {Variante::Disolver, "dissolve"},
                                                        {Variante::Recorte, "clipped layer on top"},
                                                        {Variante::Derivada, "derived layer"},
                                                        {Variante::Ocultas, "hidden layers"}};
  for (const unsigned hilos : {1u, 8u})
    for (const auto& [variante, que] : variantes)
      for (const Op& op : ops) {
        const std::string caso = std::string(op.nombre) + ", " + que + ", " + std::to_string(hilos) + " threads";
        const morvex_paint::HilosEnBandas tope(hilos);
        model::Model rapido = documento(W, H, variante);
        rapido.hilos_pintura = hilos;
        ASSERT_TRUE(compose::compuesto_de_cpu_del_lienzo(rapido)) << caso;
        model::Model completo = banco::gemelo(rapido);
        completo.caminos_rapidos = false;
        const model::Imagen antes = rapido.compuesto;
        const bool hecho = op.hacer(rapido);
        ASSERT_EQ(op.hacer(completo), hecho) << caso;
        if (!hecho) continue;
        EXPECT_EQ(rapido.estado, completo.estado) << caso;
        ASSERT_EQ(rapido.lienzo.capas.size(), completo.lienzo.capas.size()) << caso;
        for (std::size_t i = 0; i < rapido.lienzo.capas.size(); ++i) {
          const auto& a = rapido.lienzo.capas[i];
          const auto& b = completo.lienzo.capas[i];
          EXPECT_EQ(a.nombre, b.nombre) << caso;
          EXPECT_EQ(a.hash, b.hash) << caso << ", layer " << a.nombre;
          EXPECT_EQ(a.mascara, b.mascara) << caso << ", layer " << a.nombre;
        }
        EXPECT_TRUE(banco::bytes_de(rapido.compuesto) == banco::bytes_de(completo.compuesto)) << caso;
        EXPECT_EQ(rapido.histograma, completo.histograma) << caso;
        banco::como_de_cero(rapido);
        // The fast paths are the ones taken: a flatten that leaves hidden layers alone keeps the
        // very image unless a clear pixel of it had a colour, a merge of the small layers patches it.
        if (std::string(op.nombre) == "flatten" && variante == Variante::Ocultas) {
          const auto px = antes->pixels();
          bool color_claro = false;
          for (std::size_t i = 0; i < px.size(); i += 4)
            color_claro = color_claro || (px[i + 3] == 0 && (px[i] | px[i + 1] | px[i + 2]) != 0);
          EXPECT_TRUE(color_claro) << caso;  // the fixture has such pixels, which the flatten clears
          EXPECT_NE(rapido.compuesto, antes) << caso;
        }
        if (std::string(op.nombre) == "merge small layers") {
          EXPECT_TRUE(banco::parcheado(rapido)) << caso;
        }
        // Undo brings back the canvas and, composed again, its composite.
        ASSERT_TRUE(historial::aplicar_undo(rapido)) << caso;
        compose::actualizar(rapido, compose::cambio::Todo{});
        EXPECT_TRUE(banco::bytes_de(rapido.compuesto) == banco::bytes_de(antes)) << caso;
      }
}

// The canvas view's last frame alone holds the old composite besides the model: the turn frees
// its bytes before turning the layers (the view's image shows the turned ones until its next
// frame) and gives the full path's bytes.
TEST(LienzoEntero, UnderTheCanvasViewAQuarterTurnTakesTheOldCompositesBlock) {
  const SoloCpu solo_cpu;
  constexpr std::uint32_t W = 600, H = 270;
  for (const bool horario : {true, false}) {
    model::Model rapido = documento(W, H, Variante::Base);
    ASSERT_TRUE(compose::compuesto_de_cpu_del_lienzo(rapido));
    model::Model completo = banco::gemelo(rapido);
    completo.caminos_rapidos = false;
    completo.compuesto = model::imagen_de(W, H, banco::bytes_de(rapido.compuesto));  // no second owner
    const auto vista = view::lienzo::capturar(rapido);  // as the window keeps its last frame
    ASSERT_TRUE(ops::lienzo::rotar_lienzo(rapido, horario));
    ASSERT_TRUE(ops::lienzo::rotar_lienzo(completo, horario));
    ASSERT_TRUE(rapido.compuesto);
    EXPECT_EQ(rapido.compuesto->width(), H);
    // The old composite's bytes are gone: the view's image shows the turned ones.
    EXPECT_EQ(vista.compuesto->pixels().data(), rapido.compuesto->pixels().data())
        << "the old composite stays beside the turned one";
    EXPECT_TRUE(banco::bytes_de(rapido.compuesto) == banco::bytes_de(completo.compuesto)) << horario;
    EXPECT_EQ(rapido.histograma, completo.histograma);
    EXPECT_EQ(vista.compuesto->pixels().size(), std::size_t{W} * H * 4);
  }
}

}  // namespace

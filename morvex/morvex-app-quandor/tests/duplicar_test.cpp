// Duplicating a layer that leaves the picture as it was (hidden, or a plain opaque raster layer,
// whose copy just above it blends the same pixels again) keeps the composite instead of
// composing the canvas again; every other duplicate composes. Either way the composite,
// histogram and thumbnails are those of the full pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "banco.hpp"
#include "brazos.hpp"
#include "compose.hpp"
#include "historial.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using morvex_core::Carga;

void mandar(model::Model& m, Carga c) {
  ASSERT_TRUE(historial::mandar(m, std::move(c)));
  brazos::cerrar(m);
  compose::actualizar(m, compose::cambio::Todo{});
}

TEST(DuplicarCapa, LaCopiaQueNoCambiaElDibujoGuardaElCompuesto) {
  struct Caso {
    const char* nombre;
    bool guarda;  // the kept composite stays
    // Builds the canvas and answers the layer to duplicate; `preparar` edits the model after.
    std::function<model::Id(banco::Lienzo&)> lienzo;
    std::function<void(model::Model&, const model::Id&)> preparar = [](model::Model&, const model::Id&) {};
  };
  const model::Color azul_velado{0, 0, 255, 128}, rojo{255, 0, 0, 255};
  const Caso casos[] = {
      {"opaque layer on top", true,
       [&](banco::Lienzo& l) {
         l.raster("velo", azul_velado);
         return l.raster("rojo", rojo);
       }},
      {"opaque layer under a veiled one", true,
       [&](banco::Lienzo& l) {
         const auto r = l.raster("rojo", rojo);
         l.raster("velo", azul_velado);
         return r;
       }},
      {"hidden veiled layer", true,
       [&](banco::Lienzo& l) {
         l.raster("rojo", rojo);
         return l.raster("velo", azul_velado);
       },
       [](model::Model& m, const model::Id& id) { mandar(m, Carga::Visibilidad{id, false}); }},
      {"veiled layer", false,
       [&](banco::Lienzo& l) {
         l.raster("rojo", rojo);
         return l.raster("velo", azul_velado);
       }},
      {"opaque layer at half opacity", false,
       [&](banco::Lienzo& l) {
         l.raster("velo", azul_velado);
         return l.raster("rojo", rojo);
       },
       [](model::Model& m, const model::Id& id) { mandar(m, Carga::Opacidad{id, 0.5f}); }},
      {"opaque layer with a mask", false,
       [&](banco::Lienzo& l) {
         l.raster("velo", azul_velado);
         return l.con_mascara("rojo", rojo, 255);
       }},
      {"opaque layer in a group", false,
       [&](banco::Lienzo& l) {
         l.raster("velo", azul_velado);
         const auto g = l.grupo("g");
         return l.raster("rojo", rojo, g);
       }},
      {"a clipped layer above", false,
       [&](banco::Lienzo& l) {
         const auto r = l.raster("rojo", rojo);
         l.raster("velo", azul_velado);
         return r;
       },
       [](model::Model& m, const model::Id&) { mandar(m, Carga::Clipping{m.lienzo.capas.back().id, true}); }},
      {"one pixel short of opaque", false,
       [&](banco::Lienzo& l) {
         l.raster("velo", azul_velado);
         return l.raster("rojo", rojo);
       },
       [](model::Model& m, const model::Id& id) {
         auto px = banco::bytes_de(m, m.lienzo.capa(id)->hash);
         px[(5 * 40 + 7) * 4 + 3] = 254;
         mandar(m, Carga::ReemplazarContenido{id, m.almacen.insertar(std::move(px))});
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Lienzo l(40, 30);
    const model::Id id = c.lienzo(l);
    model::Model m = std::move(l).modelo();
    c.preparar(m, id);
    banco::pasada_en_cpu(m);
    const model::Imagen antes = m.compuesto;
    const std::size_t capas = m.lienzo.capas.size();
    banco::Banco banco(std::move(m));
    banco.enviar(msg::DuplicarCapa{id});
    ASSERT_EQ(banco.m.lienzo.capas.size(), capas + 1);
    EXPECT_EQ(banco.m.compuesto == antes, c.guarda);
    banco::como_de_cero(banco.m);
    // The next step takes the kept composite for the canvas's as it takes one the CPU composed.
    if (c.guarda) { EXPECT_TRUE(compose::compuesto_de_cpu_del_lienzo(banco.m)); }
  }
}

// A layer's opacity, blend mode or visibility under a plain opaque raster layer at the top level
// shows nowhere: the kept composite stays. Anything that lets the layer show composes, and the
// result is the full pass's either way.
TEST(AjusteTapado, BajoUnaCapaOpacaGuardaElCompuesto) {
  struct Caso {
    const char* nombre;
    bool guarda;
    std::function<void(model::Model&, const model::Id& tapa)> preparar = [](model::Model&, const model::Id&) {};
  };
  const model::Color azul_velado{0, 0, 255, 128}, rojo{255, 0, 0, 255};
  const Caso casos[] = {
      {"under an opaque layer", true},
      {"the cover hidden", false, [](model::Model& m, const model::Id& t) { mandar(m, Carga::Visibilidad{t, false}); }},
      {"the cover at half opacity", false, [](model::Model& m, const model::Id& t) { mandar(m, Carga::Opacidad{t, 0.5f}); }},
      {"the cover in another mode", false,
       [](model::Model& m, const model::Id& t) { mandar(m, Carga::Mezcla{t, morvex_core::ModoFusion::Multiplicar}); }},
      {"the cover one pixel short of opaque", false,
       [](model::Model& m, const model::Id& t) {
         auto px = banco::bytes_de(m, m.lienzo.capa(t)->hash);
         px[(5 * 40 + 7) * 4 + 3] = 254;
         mandar(m, Carga::ReemplazarContenido{t, m.almacen.insertar(std::move(px))});
       }},
      {"a clipped layer on the canvas", false,
       [](model::Model& m, const model::Id&) { mandar(m, Carga::Clipping{m.lienzo.capas[1].id, true}); }},
  };
  const std::function<model::Msg(const model::Id&)> pasos[] = {
      [](const model::Id& id) { return model::Msg(msg::CambiarOpacidad{id, -0.25f}); },
      [](const model::Id& id) { return model::Msg(msg::MezclaSiguiente{id}); },
      [](const model::Id& id) { return model::Msg(msg::AlternarVisible{id}); },
  };
  for (const Caso& c : casos)
    for (std::size_t p = 0; p < std::size(pasos); ++p) {
      SCOPED_TRACE(std::string(c.nombre) + ", step " + std::to_string(p));
      banco::Lienzo l(40, 30);
      l.raster("fondo", azul_velado);
      const model::Id abajo = l.raster("abajo", {0, 200, 0, 200});
      const model::Id tapa = l.raster("tapa", rojo);
      model::Model m = std::move(l).modelo();
      c.preparar(m, tapa);
      banco::pasada_en_cpu(m);
      const model::Imagen antes = m.compuesto;
      banco::Banco banco(std::move(m));
      banco.enviar(pasos[p](abajo));
      EXPECT_EQ(banco.m.compuesto == antes, c.guarda);
      banco::como_de_cero(banco.m);
    }
}

}  // namespace

// Text, pen and vector edits, free-transform steps, a drop shadow, a selection copied to a
// layer, nudges, clone and heal compose again only over the region they change: the composite,
// histogram and thumbnails must be those of a composition from scratch, over blend modes, masks,
// clipping, groups, adjustment and derived layers. The idle trim leaves the next composition as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "banco.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "ops/pintura/clon.hpp"
#include "ops/pintura/incremental.hpp"
#include "ops/pintura/mover_seleccion.hpp"
#include "ops/capas/estructura.hpp"
#include "ops/vectores/transform.hpp"
#include "ops/vectores/vectores.hpp"
#include "platform/large_blocks.hpp"
#include "reposo.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
namespace vt = ops::vectores;
using banco::bytes_de;
using banco::como_de_cero;
using banco::parcheado;

// Both sides compose on the CPU: a GPU composite is never patched.
struct SoloCpu {
  SoloCpu() { compose::solo_cpu(true); }
  ~SoloCpu() { compose::solo_cpu(false); }
};

constexpr std::uint32_t kAncho = 600, kAlto = 450;

struct Fila {
  std::string que;
  int modo = 0;  // steps of "next blend mode" on the edited layer
  bool mascara = false;
  bool en_grupo = false;
  bool clipping = false;
  bool ajuste = false;
  bool derivada = false;  // a layer computed from the edited one, above it
};

std::vector<Fila> filas() {
  std::vector<Fila> v;
  for (int k = 0; k < int(morvex_core::kModosFusion); k += 6) v.push_back({"blend mode step " + std::to_string(k), k});
  v.push_back({"masked", 2, true});
  v.push_back({"inside a group", 5, false, true});
  v.push_back({"clipped inside a group", 1, false, true, true});
  v.push_back({"an adjustment above", 0, false, false, false, true});
  v.push_back({"a derived layer above", 4, false, false, false, false, true});
  v.push_back({"everything", 7, true, true, true, true, true});
  return v;
}

struct Doc {
  model::Model m;
  model::Id arriba;
};

Doc documento(const Fila& f) {
  banco::Lienzo l(kAncho, kAlto);
  l.raster("fondo", {30, 90, 160, 255});
  l.con_mascara("medio", {200, 200, 40, 255}, 128);
  std::optional<model::Id> grupo;
  if (f.en_grupo) grupo = l.grupo("grupo");
  l.raster("debajo", {90, 20, 200, 180}, grupo);
  const model::Id arriba = l.raster("arriba", {10, 180, 90, 140}, grupo);
  l.raster("tapa", {250, 250, 250, 60});
  return {std::move(l).modelo(arriba), arriba};
}

// The row's settings on layer `id`, which then is active again.
void ajustar(banco::Banco& b, const Fila& f, const model::Id& id) {
  b.enviar(msg::SeleccionarCapa{id});
  for (int k = 0; k < f.modo; ++k) b.enviar(msg::MezclaSiguiente{id});
  if (f.mascara) b.enviar(msg::AgregarMascara{});
  if (f.clipping) b.enviar(msg::AlternarClipping{id});
  if (f.derivada) {
    b.enviar(msg::AgregarDerivada{morvex_core::OpLocal::Invertir{}});
    b.enviar(msg::SeleccionarCapa{id});
  }
  if (f.ajuste) {
    b.enviar(msg::AgregarAjuste{morvex_core::OpLocal::Invertir{}});
    b.enviar(msg::SeleccionarCapa{id});
  }
  ASSERT_EQ(b.m.capa_activa, id);
}

void cerrar(model::Model& m) { historial::pushear_snapshot(m, std::nullopt); }

morvex_core::ParamsVector triangulo() {
  morvex_core::ParamsVector p;
  p.comandos = {morvex_core::ComandoPath::MoverA{120, 100}, morvex_core::ComandoPath::LineaA{300, 140},
                morvex_core::ComandoPath::LineaA{180, 260}, morvex_core::ComandoPath::Cerrar{}};
  p.relleno = morvex_core::Color{220, 60, 30, 230};
  return p;
}

struct Edicion {
  const char* que;
  // Runs the edit's steps, checking after each one (`paso` names it).
  std::function<void(banco::Banco&, const Fila&, const model::Id& arriba,
                     const std::function<void(const char*, bool)>& comprobar)>
      hacer;
};

std::vector<Edicion> ediciones() {
  return {
      {"text",
       [](banco::Banco& b, const Fila& f, const model::Id&, const auto& comprobar) {
         const auto id = vt::agregar_capa_texto(b.m, 80, 90);
         cerrar(b.m);
         comprobar("new text layer", true);
         ajustar(b, f, id);
         for (const char* t : {"Tx", "Txt", "Tx"}) {
           vt::editar_params_texto(b.m, id, vt::edicion::texto(t));
           cerrar(b.m);
           comprobar(t, true);
         }
         vt::editar_params_texto(b.m, id, vt::edicion::tamano(20));
         cerrar(b.m);
         comprobar("bigger", true);
       }},
      {"pen and vector style",
       [](banco::Banco& b, const Fila& f, const model::Id&, const auto& comprobar) {
         const auto id = vt::agregar_capa_vector(b.m, triangulo(), "path");
         cerrar(b.m);
         comprobar("new vector layer", true);
         ajustar(b, f, id);
         ASSERT_FALSE(vt::pluma_press(b.m, 300, 140, float(kAncho), float(kAlto)));
         vt::pluma_arrastrar(b.m, 9, 4);
         comprobar("pen drag", true);
         vt::pluma_arrastrar(b.m, -30, 12);
         comprobar("pen drag back", true);
         b.enviar(msg::PlumaSoltar{});
         vt::editar_vector_seleccionado(b.m, vt::edicion::trazo({5, 5, 5, 255}));
         cerrar(b.m);
         comprobar("stroke added", true);
         vt::editar_vector_seleccionado(b.m, vt::edicion::ancho_trazo(6));
         cerrar(b.m);
         comprobar("stroke wider", true);
       }},
      {"free transform",
       [](banco::Banco& b, const Fila& f, const model::Id&, const auto& comprobar) {
         const auto id = vt::agregar_capa_vector(b.m, triangulo(), "path");
         cerrar(b.m);
         ajustar(b, f, id);
         ASSERT_TRUE(vt::iniciar_transform(b.m));
         vt::transform_press(b.m, 200, 170, float(kAncho), float(kAlto));
         ASSERT_EQ(b.m.transformacion.fase, model::FaseTransform::Mover);
         vt::transform_arrastrar(b.m, 15, 6);
         comprobar("transform step", true);
         vt::transform_arrastrar(b.m, 40, -20);
         comprobar("transform further", true);
         vt::soltar_transform(b.m);
         ASSERT_TRUE(vt::cancelar_transform(b.m));
         comprobar("transform cancelled", true);
       }},
      {"drop shadow",
       [](banco::Banco& b, const Fila& f, const model::Id& arriba, const auto& comprobar) {
         const auto id = vt::agregar_capa_vector(b.m, triangulo(), "path");
         cerrar(b.m);
         ajustar(b, f, id);
         // Under a clipped layer the shadow becomes its base: composed in full.
         b.enviar(msg::AgregarSombra{});
         comprobar("shadow of a shape", !f.clipping);
         b.enviar(msg::Deshacer{});
         comprobar("shadow undone", false);
         b.enviar(msg::Rehacer{});
         comprobar("shadow redone", false);
         // A layer over the whole canvas: its shadow leaves only the offset strip clear.
         b.enviar(msg::SeleccionarCapa{arriba});
         b.enviar(msg::AgregarSombra{});
         comprobar("shadow of a whole layer", false);
       }},
      {"selection to layer, nudge, clone, heal",
       [](banco::Banco& b, const Fila& f, const model::Id& arriba, const auto& comprobar) {
         ajustar(b, f, arriba);
         b.m.seleccion = model::RectSeleccion{100, 120, 220, 200};
         ASSERT_TRUE(ops::capas::duplicar_seleccion_a_capa(b.m));
         cerrar(b.m);
         comprobar("selection to layer", true);
         const auto copia = *b.m.capa_activa;
         b.enviar(msg::SeleccionarCapa{copia});
         b.m.seleccion = model::RectSeleccion{100, 120, 220, 200};
         ASSERT_TRUE(ops::pintura::mover_pixeles_seleccion(b.m, 12, -7));
         cerrar(b.m);
         comprobar("nudge", true);
         b.m.seleccion.reset();
         b.m.mascara_seleccion.reset();
         ASSERT_TRUE(ops::pintura::clonar_segmento_en_capa(b.m, 300, 300, 340, 310, -150, -150, 12, 0.7f));
         ops::pintura::terminar_trazo(b.m);  // the release
         cerrar(b.m);
         comprobar("clone", true);
         ASSERT_TRUE(ops::pintura::sanar_segmento_en_capa(b.m, 120, 150, 150, 160, 80, 40, 10, 0.5f));
         ops::pintura::terminar_trazo(b.m);  // the release
         cerrar(b.m);
         comprobar("heal", true);
       }},
  };
}

TEST(Regiones, EachEditGivesTheFullComposition) {
  const SoloCpu cpu;
  for (const Edicion& e : ediciones()) {
    for (const Fila& f : filas()) {
      SCOPED_TRACE(std::string(e.que) + " · " + f.que);
      auto [m, arriba] = documento(f);
      banco::Banco b(std::move(m));
      compose::aplicar_y_recomponer_en_cpu(b.m);
      e.hacer(b, f, arriba, [&](const char* paso, bool regional) {
        SCOPED_TRACE(paso);
        como_de_cero(b.m);
        if (regional) EXPECT_TRUE(parcheado(b.m)) << "composed in full";
      });
    }
  }
}

// A keystroke in a text layer, undone and redone: the history's own region path still agrees.
TEST(Regiones, TextEditsUndoAndRedoByRegion) {
  const SoloCpu cpu;
  auto [m, arriba] = documento(Fila{"plain"});
  banco::Banco b(std::move(m));
  compose::aplicar_y_recomponer_en_cpu(b.m);
  const auto id = vt::agregar_capa_texto(b.m, 80, 90);
  cerrar(b.m);
  vt::editar_params_texto(b.m, id, vt::edicion::texto("Hola"));
  cerrar(b.m);
  b.enviar(msg::Deshacer{});
  como_de_cero(b.m);
  EXPECT_TRUE(parcheado(b.m));
  b.enviar(msg::Rehacer{});
  como_de_cero(b.m);
  EXPECT_TRUE(parcheado(b.m));
}

// The idle decision follows the time it is handed: one trim per idle spell, a second after
// the last message.
TEST(Reposo, TrimsOnceASecondAfterTheLastMessage) {
  using namespace std::chrono_literals;
  reposo::Reposo r;
  const reposo::Reloj::time_point t0{};
  EXPECT_FALSE(r.toca(t0 + 5s));  // nothing handled yet
  r.actividad(t0);
  EXPECT_FALSE(r.toca(t0 + 999ms));
  r.actividad(t0 + 900ms);
  EXPECT_FALSE(r.toca(t0 + 1500ms));
  EXPECT_EQ(r.proximo(), t0 + 1900ms);
  EXPECT_TRUE(r.toca(t0 + 1900ms));
  EXPECT_FALSE(r.toca(t0 + 10s));
  EXPECT_EQ(r.proximo(), std::nullopt);
  r.actividad(t0 + 11s);
  EXPECT_TRUE(r.toca(t0 + 12s));
}

// Giving the pooled blocks back leaves the next composition, histogram and thumbnails as a
// composition from scratch, byte for byte.
TEST(Reposo, TheTrimLeavesTheNextCompositionAsItWas) {
  const SoloCpu cpu;
  auto [m, arriba] = documento(Fila{"everything", 7, true, true, true, true, true});
  banco::Banco b(std::move(m));
  const auto antes = bytes_de(b.m.compuesto);
  compose::aplicar_y_recomponer(b.m);
  reposo::recortar_memoria();
  EXPECT_EQ(platform::sys::large_pool_stats().pooled_bytes, 0u);
  compose::aplicar_y_recomponer(b.m);
  EXPECT_TRUE(bytes_de(b.m.compuesto) == antes);
  como_de_cero(b.m);
  b.m.seleccion = model::RectSeleccion{10, 10, 90, 60};
  reposo::recortar_memoria();
  ASSERT_TRUE(ops::capas::duplicar_seleccion_a_capa(b.m));
  como_de_cero(b.m);
}

}  // namespace

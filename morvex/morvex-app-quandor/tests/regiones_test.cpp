// Text, pen and vector edits, free-transform steps, a drop shadow, a selection copied to a
// layer, nudges, clone and heal compose again only over the region they change: the composite,
// histogram and thumbnails must be those of a composition from scratch, over blend modes, masks,
// clipping, groups, adjustment and derived layers. The idle trim leaves the next composition as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "banco.hpp"
#include "comun.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/objeto.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_paint/bandas.hpp"
#include "ops/pintura/clon.hpp"
#include "ops/pintura/incremental.hpp"
#include "ops/pintura/mover_seleccion.hpp"
#include "ops/capas/estructura.hpp"
#include "ops/vectores/transform.hpp"
#include "ops/vectores/vectores.hpp"
#include "platform/large_blocks.hpp"
#include "platform/scene.hpp"
#include "reposo.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
namespace vt = ops::vectores;
using banco::bytes_de;
using banco::como_de_cero;
using banco::parcheado;

// Both sides compose on the CPU: a GPU composite is never patched.
using banco::SoloCpu;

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
         b.m.seleccion = model::CajaPx{100, 120, 220, 200};
         ASSERT_TRUE(ops::capas::duplicar_seleccion_a_capa(b.m));
         cerrar(b.m);
         comprobar("selection to layer", true);
         const auto copia = *b.m.capa_activa;
         b.enviar(msg::SeleccionarCapa{copia});
         b.m.seleccion = model::CajaPx{100, 120, 220, 200};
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
      compose::actualizar(b.m, compose::cambio::Todo{});
      e.hacer(b, f, arriba, [&](const char* paso, bool regional) {
        SCOPED_TRACE(paso);
        como_de_cero(b.m);
        if (regional) {
          EXPECT_TRUE(parcheado(b.m)) << "composed in full";
        }
      });
    }
  }
}

// A shape drawn again over its old and new boxes only (a pen drag, a style edit) leaves the
// layer with exactly the bytes and hash of its whole drawing, and the composite, histogram and
// thumbnails of a full composition: fills, strokes, curves, even-odd, gradients, dashes, a shape
// pushed partly off the canvas, one that vanishes, and a layer whose pixels were replaced
// meanwhile (which must be drawn whole).
TEST(Regiones, ShapesDrawnInTheirBoxesEqualTheWholeDrawing) {
  using morvex_core::ComandoPath;
  const SoloCpu cpu;
  using Mover = std::function<void(morvex_core::ParamsVector&)>;
  struct Forma {
    const char* que;
    morvex_core::ParamsVector p;
    std::vector<Mover> pasos;
  };
  auto curva = [] {
    morvex_core::ParamsVector p;
    p.comandos = {ComandoPath::MoverA{60, 80}, ComandoPath::CurvaA{200, 10, 420, 120, 500, 300},
                  ComandoPath::LineaA{90, 400}, ComandoPath::Cerrar{}};
    p.relleno = morvex_core::Color{40, 160, 90, 200};
    p.trazo = morvex_core::Color{10, 10, 60, 255};
    p.ancho_trazo = 9;
    p.estilo = morvex_core::EstiloTrazo{morvex_core::CapTrazo::Redondo, morvex_core::JoinTrazo::Redondo, {}};
    return p;
  };
  auto estrella = [] {
    morvex_core::ParamsVector p;
    p.comandos = {ComandoPath::MoverA{300, 40},  ComandoPath::LineaA{380, 400}, ComandoPath::LineaA{80, 160},
                  ComandoPath::LineaA{520, 160}, ComandoPath::LineaA{220, 400}, ComandoPath::Cerrar{}};
    p.regla = morvex_core::ReglaRelleno::ParImpar;
    p.gradiente = morvex_core::Gradiente::lineal(80, 0, 520, 0, {250, 20, 20, 255}, {20, 20, 250, 90});
    return p;
  };
  auto mover_fin = [](std::size_t i, float dx, float dy) -> Mover {
    return [=](morvex_core::ParamsVector& p) {
      std::visit(
          [&](auto& k) {
            if constexpr (requires { k.x; }) k.x += dx, k.y += dy;
          },
          static_cast<ComandoPath::variant&>(p.comandos[i]));
    };
  };
  std::vector<Forma> formas = {
      {"filled triangle", triangulo(), {mover_fin(1, 3, 2), mover_fin(1, -3, 2), mover_fin(2, 40, -30)}},
      {"curve with a round stroke", curva(), {mover_fin(1, 3, 2), mover_fin(1, -3, -2), mover_fin(2, 7, 0)}},
      {"even-odd star with a gradient", estrella(), {mover_fin(3, 5, 5), mover_fin(0, -2, 9)}},
      {"wide mitred stroke only",
       [] {
         auto p = triangulo();
         p.relleno.reset();
         p.trazo = morvex_core::Color{200, 200, 0, 255};
         p.ancho_trazo = 14;
         return p;
       }(),
       {mover_fin(2, 2, 1), [](morvex_core::ParamsVector& p) { p.ancho_trazo = 30; }}},
      {"dashed stroke", curva(), {[](morvex_core::ParamsVector& p) { p.estilo->guiones = {12, 7}; }, mover_fin(1, 4, 1)}},
      {"pushed off the canvas and back", triangulo(), {mover_fin(1, 400, 0), mover_fin(0, -200, -150), mover_fin(1, -400, 0)}},
      {"vanishing and coming back", triangulo(),
       {[](morvex_core::ParamsVector& p) { p.relleno.reset(); }, [](morvex_core::ParamsVector& p) { p.relleno = morvex_core::Color{1, 2, 3, 255}; }}},
  };
  for (const Forma& f : formas) {
    for (const bool reemplazada : {false, true}) {
      SCOPED_TRACE(std::string(f.que) + (reemplazada ? " · pixels replaced first" : ""));
      auto [m, arriba] = documento(Fila{"plain", 3, true});
      banco::Banco b(std::move(m));
      compose::actualizar(b.m, compose::cambio::Todo{});
      const auto id = vt::agregar_capa_vector(b.m, f.p, "forma");
      cerrar(b.m);
      if (reemplazada) {
        // Other pixels than the shape's drawing under the layer: the next drawing must clear them.
        std::vector<std::uint8_t> otros(std::size_t{kAncho} * kAlto * 4, 90);
        ASSERT_TRUE(historial::escribir_contenido(b.m, id, b.m.almacen.insertar(std::move(otros))));
        compose::actualizar(b.m, compose::cambio::Todo{});
        cerrar(b.m);
      }
      for (std::size_t k = 0; k < f.pasos.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        vt::editar_params_vector(b.m, id, f.pasos[k]);
        cerrar(b.m);
        const morvex_core::Capa* c = b.m.lienzo.capa(id);
        ASSERT_TRUE(c);
        const auto* v = std::get_if<morvex_core::ClaseCapa::Vector>(&c->clase);
        ASSERT_TRUE(v);
        auto entero = morvex_ops::rasterizar_vector(v->params, kAncho, kAlto);
        const auto hash = morvex_core::hash_bytes(entero);
        EXPECT_EQ(c->hash, hash);
        EXPECT_TRUE(bytes_de(b.m, c->hash) == entero);
        como_de_cero(b.m);
        // Replaced pixels all over the canvas change everywhere on the first drawing: a full pass.
        if (!reemplazada || k > 0) {
          EXPECT_TRUE(parcheado(b.m));
        }
      }
      // Undone and redone, the history's region path agrees too.
      b.enviar(msg::Deshacer{});
      como_de_cero(b.m);
      b.enviar(msg::Rehacer{});
      como_de_cero(b.m);
    }
  }
}

// Pen drag steps on a shape larger than one band of rows, on one thread and on several: each
// step's layer bytes and hash are those of the whole drawing and the patched composite that of a
// composition from scratch. Odd sides leave blocks and bands ending inside the shape; the last
// step pushes the anchor past the canvas's right edge.
TEST(Regiones, PenDragStepsOnAnyThreadCountEqualTheWholeDrawing) {
  using morvex_core::ComandoPath;
  const SoloCpu cpu;
  constexpr std::uint32_t W = 1021, H = 767;
  for (const unsigned hilos : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(hilos) + " threads");
    const morvex_paint::HilosEnBandas tope(hilos);
    banco::Lienzo l(W, H);
    l.raster("fondo", {30, 90, 160, 255});
    banco::Banco b(std::move(l).modelo());
    morvex_core::ParamsVector p;
    p.comandos = {ComandoPath::MoverA{20.5f, 30}, ComandoPath::CurvaA{400, -50, 900, 200, 1000.25f, 700},
                  ComandoPath::LineaA{40, 740.5f}, ComandoPath::Cerrar{}};
    p.relleno = morvex_core::Color{60, 120, 220, 200};
    p.trazo = morvex_core::Color{250, 40, 10, 255};
    p.ancho_trazo = 5;
    const auto id = vt::agregar_capa_vector(b.m, p, "path");
    cerrar(b.m);
    vt::pluma_press(b.m, 1000.25f, 700, float(W), float(H));
    ASSERT_TRUE(b.m.pluma_nodo);
    model::Digest antes = b.m.lienzo.capa(id)->hash;
    for (const auto& [dx, dy] : {std::pair{3.0f, 2.0f}, {-3.0f, 2.0f}, {0.0f, -90.0f}, {60.0f, 45.0f}}) {
      SCOPED_TRACE("drag by " + std::to_string(dx) + ", " + std::to_string(dy));
      vt::pluma_arrastrar(b.m, dx, dy);
      const morvex_core::Capa* c = b.m.lienzo.capa(id);
      ASSERT_TRUE(c);
      EXPECT_NE(c->hash, antes);
      antes = c->hash;
      const auto entero =
          morvex_ops::rasterizar_vector(std::get<morvex_core::ClaseCapa::Vector>(c->clase).params, W, H);
      EXPECT_EQ(c->hash, morvex_core::hash_bytes(entero));
      EXPECT_TRUE(bytes_de(b.m, c->hash) == entero);
      como_de_cero(b.m);
      EXPECT_TRUE(parcheado(b.m));
    }
    cerrar(b.m);
    b.enviar(msg::Deshacer{});
    como_de_cero(b.m);
    b.enviar(msg::Rehacer{});
    como_de_cero(b.m);
  }
}

// A keystroke in a text layer, undone and redone: the history's own region path still agrees.
TEST(Regiones, TextEditsUndoAndRedoByRegion) {
  const SoloCpu cpu;
  auto [m, arriba] = documento(Fila{"plain"});
  banco::Banco b(std::move(m));
  compose::actualizar(b.m, compose::cambio::Todo{});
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

// The second's trim keeps the composite's spare buffer (the next show or hide writes into it
// while the frame still holds the composite before); the longer idle's drop lets it go and
// returns it to the kernel with the pooled blocks.
TEST(Reposo, TheSpareBufferOutlivesTheFirstTrim) {
  constexpr std::uint32_t w = 1024, h = 1024;
  auto imagen = platform::scene::ImageData::create(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 9));
  ASSERT_TRUE(imagen);
  auto vista = imagen;  // the frame holds it: the rewrite cannot take its bytes
  auto nueva = platform::scene::ImageData::rewrite(std::move(imagen), [](std::vector<std::uint8_t>& px) {
    std::fill(px.begin(), px.end(), std::uint8_t{3});
  });
  ASSERT_TRUE(nueva);
  vista.reset();  // the frame moves on: the old bytes are kept aside for the next rewrite
  const std::size_t bytes = std::size_t{w} * h * 4;
  ASSERT_EQ(platform::scene::ImageData::released_bytes(), bytes);
  reposo::recortar_memoria();
  EXPECT_EQ(platform::scene::ImageData::released_bytes(), bytes);
  reposo::soltar_repuesto();
  EXPECT_EQ(platform::scene::ImageData::released_bytes(), 0u);
  EXPECT_EQ(platform::sys::large_pool_stats().pooled_bytes, 0u);
}

// Giving the pooled blocks back leaves the next composition, histogram and thumbnails as a
// composition from scratch, byte for byte.
TEST(Reposo, TheTrimLeavesTheNextCompositionAsItWas) {
  const SoloCpu cpu;
  auto [m, arriba] = documento(Fila{"everything", 7, true, true, true, true, true});
  banco::Banco b(std::move(m));
  const auto antes = bytes_de(b.m.compuesto);
  compose::actualizar(b.m, compose::cambio::Todo{});
  reposo::recortar_memoria();
  EXPECT_EQ(platform::sys::large_pool_stats().pooled_bytes, 0u);
  compose::actualizar(b.m, compose::cambio::Todo{});
  EXPECT_TRUE(bytes_de(b.m.compuesto) == antes);
  como_de_cero(b.m);
  b.m.seleccion = model::CajaPx{10, 10, 90, 60};
  reposo::recortar_memoria();
  ASSERT_TRUE(ops::capas::duplicar_seleccion_a_capa(b.m));
  como_de_cero(b.m);
}

}  // namespace

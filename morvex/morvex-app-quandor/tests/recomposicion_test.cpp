// Undo, redo and history jumps compose again only where the restored layer buffers differ from
// those the kept composite shows: the composite, histogram and thumbnails must be those of a
// composition from scratch, over every blend mode, masks, clipping, groups, adjustment and
// derived layers and mirrored strokes.
#include <gtest/gtest.h>

#include <string>

#include "banco.hpp"
#include "comun.hpp"
#include "compose.hpp"
#include "historial.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using banco::bytes_de;
using banco::como_de_cero;
using banco::parcheado;

// Both sides compose on the CPU: a GPU composite is never patched.
using banco::SoloCpu;

struct Fila {
  std::string que;
  int modo = 0;  // steps of "next blend mode" on the painted layer
  bool mascara = false;
  bool en_grupo = false;
  bool clipping = false;
  bool ajuste = false;
  bool derivada = false;  // a layer computed from the painted one, above it
  std::uint8_t simetria = 0;
};

constexpr std::uint32_t kAncho = 600, kAlto = 450;

struct Doc {
  model::Model m;
  model::Id pintada;
};

Doc documento(const Fila& f) {
  banco::Lienzo l(kAncho, kAlto);
  l.raster("fondo", {30, 90, 160, 255});
  l.con_mascara("medio", {200, 200, 40, 255}, 128);
  std::optional<model::Id> grupo;
  if (f.en_grupo) grupo = l.grupo("grupo");
  l.raster("debajo", {90, 20, 200, 180}, grupo);
  const model::Id pintada =
      f.mascara ? l.con_mascara("arriba", {10, 180, 90, 140}, 200) : l.raster("arriba", {10, 180, 90, 140}, grupo);
  if (f.derivada) l.derivada("inversa", pintada);
  l.raster("tapa", {250, 250, 250, 60});
  return {std::move(l).modelo(pintada), pintada};
}

std::vector<Fila> filas() {
  std::vector<Fila> v;
  for (int k = 0; k < int(morvex_core::kModosFusion); ++k) v.push_back({"blend mode step " + std::to_string(k), k});
  v.push_back({"masked layer", 3, true});
  v.push_back({"inside a group", 5, false, true});
  v.push_back({"clipped inside a group", 1, false, true, true});
  v.push_back({"an adjustment above", 0, false, false, false, true});
  v.push_back({"a derived layer above", 2, false, false, false, false, true});
  v.push_back({"mirrored both ways", 0, false, false, false, false, false, 3});
  v.push_back({"everything", 7, false, true, true, true, true, 1});
  return v;
}

TEST(Recomposicion, UndoRedoAndJumpsGiveTheFullComposition) {
  const SoloCpu cpu;
  for (const Fila& f : filas()) {
    SCOPED_TRACE(f.que);
    auto [m, pintada] = documento(f);
    banco::Banco b(std::move(m));
    for (int k = 0; k < f.modo; ++k) b.enviar(msg::MezclaSiguiente{pintada});
    if (f.clipping) b.enviar(msg::AlternarClipping{pintada});
    if (f.ajuste) {
      b.enviar(msg::AgregarAjuste{morvex_core::OpLocal::Invertir{}});
      b.enviar(msg::SeleccionarCapa{pintada});
    }
    b.m.simetria = f.simetria;
    b.m.radio_pincel = 9;
    b.m.herramienta = model::Herramienta::Pincel;
    b.m.color = model::Color{240, 20, 60, 200};
    const std::size_t antes_del_trazo = b.m.pasos.cursor;

    b.correr({msg::PincelPresionar{180, 170, float(kAncho), float(kAlto)}, msg::PincelArrastrar{60, 15},
              msg::PincelArrastrar{10, 40}, msg::PincelSoltar{}});
    ASSERT_EQ(b.m.pasos.cursor, antes_del_trazo + 1) << b.m.estado;
    como_de_cero(b.m);

    b.enviar(msg::Deshacer{});
    EXPECT_TRUE(parcheado(b.m)) << "the undo of a stroke composed in full";
    como_de_cero(b.m);
    b.enviar(msg::Rehacer{});
    EXPECT_TRUE(parcheado(b.m));
    como_de_cero(b.m);
    // Back to the document as loaded (settings changed on the way: the whole canvas), then forth.
    b.enviar(msg::IrAPaso{0});
    como_de_cero(b.m);
    b.enviar(msg::IrAPaso{antes_del_trazo + 1});
    como_de_cero(b.m);
    b.enviar(msg::IrAPaso{antes_del_trazo});
    EXPECT_TRUE(parcheado(b.m));
    como_de_cero(b.m);
    if (::testing::Test::HasFailure()) return;
  }
}

// The undo and redo of a thin stroke across the canvas compose again about its own rows: the
// revision names rows within a block of 16 of the brush's reach, not the 64-row blocks the
// band used to round to (the patch, the view's conversion and its resampling follow them).
TEST(Recomposicion, TheUndoOfAThinStrokeRecomposesItsOwnRows) {
  const SoloCpu cpu;
  struct Caso {
    const char* que;
    float y;
    float radio;
  };
  for (const Caso& c : {Caso{"inside one block row", 200, 5}, Caso{"across a tile edge", 256, 9},
                        Caso{"at the top edge", 3, 6}}) {
    SCOPED_TRACE(c.que);
    auto [m, pintada] = documento({"plain"});
    banco::Banco b(std::move(m));
    b.m.herramienta = model::Herramienta::Pincel;
    b.m.radio_pincel = c.radio;
    b.m.color = model::Color{240, 20, 60, 255};
    b.correr({msg::PincelPresionar{30, c.y, float(kAncho), float(kAlto)}, msg::PincelArrastrar{540, 0},
              msg::PincelSoltar{}});
    const auto desde = std::uint32_t(std::max(0.0f, c.y - c.radio - 2)) / 16 * 16;
    const auto hasta = std::min(kAlto, (std::uint32_t(c.y + c.radio + 2) + 15) / 16 * 16);
    for (const bool rehacer : {false, true}) {
      SCOPED_TRACE(rehacer ? "redo" : "undo");
      if (rehacer)
        b.enviar(msg::Rehacer{});
      else
        b.enviar(msg::Deshacer{});
      ASSERT_TRUE(parcheado(b.m));
      como_de_cero(b.m);
      const auto& cambios = b.m.compuesto->ancestors().front().changed;
      ASSERT_FALSE(cambios.empty());
      for (const auto& r : cambios) {
        EXPECT_GE(r.y0, desde);
        EXPECT_LE(r.y1, hasta);
      }
    }
  }
}

// A fill inside a selection and a gradient across the canvas compose again where the tiles
// changed (the gradient: everywhere).
TEST(Recomposicion, AFillAndAGradientGiveTheFullComposition) {
  const SoloCpu cpu;
  for (const Fila& f : filas()) {
    if (f.modo % 6 != 2 && !f.mascara && !f.derivada) continue;
    SCOPED_TRACE(f.que);
    auto [m, pintada] = documento(f);
    banco::Banco b(std::move(m));
    for (int k = 0; k < f.modo; ++k) b.enviar(msg::MezclaSiguiente{pintada});
    compose::actualizar(b.m, compose::cambio::Todo{});
    b.m.color = model::Color{20, 240, 60, 255};
    b.m.seleccion = model::CajaPx{100, 80, 330, 260};
    b.enviar(msg::Balde{150, 120, float(kAncho), float(kAlto)});
    EXPECT_TRUE(parcheado(b.m)) << b.m.estado;
    como_de_cero(b.m);
    b.m.seleccion.reset();
    b.correr({msg::DegradePresionar{10, 10, float(kAncho), float(kAlto)}, msg::DegradeArrastrar{400, 300},
              msg::DegradeSoltar{}});
    como_de_cero(b.m);
    b.enviar(msg::Deshacer{});
    como_de_cero(b.m);
    if (::testing::Test::HasFailure()) return;
  }
}

// Plain steps, incremental painting off, or a composite the CPU did not make: the full pass.
TEST(Recomposicion, WithoutAKeptCompositeTheFullPass) {
  const SoloCpu cpu;
  for (const bool apagada : {false, true}) {
    SCOPED_TRACE(apagada ? "incremental painting off" : "a composite of another compositor");
    auto [m, pintada] = documento({"plain"});
    banco::Banco b(std::move(m));
    b.m.herramienta = model::Herramienta::Pincel;
    b.m.radio_pincel = 6;
    b.correr({msg::PincelPresionar{100, 100, float(kAncho), float(kAlto)}, msg::PincelArrastrar{50, 0}, msg::PincelSoltar{}});
    if (apagada)
      b.m.caminos_rapidos = false;
    else
      b.m.compuesto = model::imagen_de(kAncho, kAlto, bytes_de(b.m.compuesto));
    b.enviar(msg::Deshacer{});
    EXPECT_FALSE(parcheado(b.m));
    como_de_cero(b.m);
  }
}

// An undo that changes nothing composition reads (a rename) keeps the composite as it is.
TEST(Recomposicion, AnUndoThatChangesNoPixelKeepsTheComposite) {
  const SoloCpu cpu;
  auto [m, pintada] = documento({"plain"});
  banco::Banco b(std::move(m));
  b.m.herramienta = model::Herramienta::Pincel;
  b.correr({msg::PincelPresionar{100, 100, float(kAncho), float(kAlto)}, msg::PincelSoltar{}});
  ASSERT_TRUE(historial::mandar(b.m, morvex_core::Carga::Renombrar{pintada, "otra"}));
  compose::actualizar(b.m, compose::cambio::Todo{});
  historial::pushear_snapshot(b.m, std::nullopt);
  const auto compuesto = b.m.compuesto;
  b.enviar(msg::Deshacer{});
  EXPECT_NE(b.m.lienzo.capa(pintada)->nombre, "otra");
  EXPECT_EQ(b.m.compuesto, compuesto);
  como_de_cero(b.m);
}

// A drag on one layer's settings blends over the kept accumulators of what lies below it, step
// after step; anything else lets them go.
TEST(Recomposicion, ALayerSettingDragGivesTheFullComposition) {
  const SoloCpu cpu;
  for (const Fila& f : filas()) {
    if (f.modo % 4 != 1 && !f.mascara && !f.en_grupo && !f.ajuste && !f.derivada) continue;
    SCOPED_TRACE(f.que);
    auto [m, pintada] = documento(f);
    banco::Banco b(std::move(m));
    if (f.clipping) b.enviar(msg::AlternarClipping{pintada});
    if (f.ajuste) b.enviar(msg::AgregarAjuste{morvex_core::OpLocal::Invertir{}});
    const std::vector<model::Msg> pasos = {
        msg::CambiarOpacidad{pintada, -0.1f}, msg::CambiarOpacidad{pintada, -0.25f}, msg::MezclaSiguiente{pintada},
        msg::MezclaSiguiente{pintada},       msg::AlternarVisible{pintada},         msg::AlternarVisible{pintada},
        msg::AlternarClipping{pintada},      msg::CambiarOpacidad{pintada, 0.3f},   msg::MezclaAnterior{pintada},
    };
    for (std::size_t k = 0; k < pasos.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      b.enviar(pasos[k]);
      // A single click after another edit composes as a plain pass; the next step makes them.
      if (k == 0 && !f.clipping) {
        EXPECT_FALSE(b.m.cache.acumulado_bajo);
      }
      if (k > 0) {
        EXPECT_TRUE(b.m.cache.acumulado_bajo);
      }
      como_de_cero(b.m);
    }
    // Undo the last setting: the history's own path, and the accumulators are let go.
    b.enviar(msg::Deshacer{});
    EXPECT_FALSE(b.m.cache.acumulado_bajo);
    como_de_cero(b.m);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

namespace {

// Whether the last composite is a revision of the one before over less than the whole canvas.
bool parcheado_en_parte(const model::Model& m) {
  if (!parcheado(m)) return false;
  const auto& cambios = m.compuesto->ancestors().front().changed;
  return !(cambios.size() == 1 && cambios[0].x0 == 0 && cambios[0].y0 == 0 && cambios[0].x1 == m.lienzo.ancho &&
           cambios[0].y1 == m.lienzo.alto);
}

}  // namespace

// Hiding a layer, showing it again, and undoing and redoing that compose again where the layer
// has pixels when it covers part of the canvas; a layer over the whole canvas, a clipping base
// and a group take their usual ways (the bottom layer without accumulators, which would hold
// nothing). Every step gives the full composition.
TEST(Recomposicion, ShowingAndHidingALayerGiveTheFullComposition) {
  const SoloCpu cpu;
  struct Caso {
    const char* que;
    bool forma_activa;   // the shape is the active layer (held whole), else only its tiles
    bool recortada;      // a layer clipped to the shape above it
    bool en_grupo;       // the shape's neighbour is a group (what is toggled is the group)
    bool entera;         // the toggled layer covers the whole canvas
    bool en_parte;       // expected: patched over part of the canvas
    bool abajo = false;  // the toggled layer is the bottom one: no accumulators, nothing below
  };
  const Caso casos[] = {
      {"a shape, the active layer", true, false, false, false, true},
      {"a shape held only as tiles", false, false, false, false, true},
      {"a clipping base", true, true, false, false, false},
      {"a group", false, false, true, false, false},
      {"a layer over the whole canvas", false, false, false, true, false},
      {"the bottom layer over the whole canvas", false, false, false, true, false, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    banco::Lienzo l(kAncho, kAlto);
    const model::Id fondo = l.raster("fondo", {30, 90, 160, 255});
    l.con_mascara("medio", {200, 200, 40, 255}, 128);
    std::optional<model::Id> grupo;
    if (c.en_grupo) grupo = l.grupo("grupo");
    const model::Id dentro = l.raster("en grupo", {90, 20, 200, 180}, grupo);
    const model::Id forma = l.vector("forma", {10, 180, 90, 200}, 300, 40, 420, 130);
    if (c.recortada) l.raster("recortada", {250, 10, 10, 255});
    const model::Id tapa = l.raster("tapa", {250, 250, 250, 60});
    banco::Banco b(std::move(l).modelo(c.forma_activa ? forma : fondo));
    if (c.recortada) b.enviar(msg::AlternarClipping{b.m.lienzo.capas[b.m.lienzo.capas.size() - 2].id});
    compose::actualizar(b.m, compose::cambio::Todo{});
    const model::Id cual = c.abajo ? fondo : c.en_grupo ? *grupo : c.entera ? tapa : forma;
    (void)dentro;
    const std::vector<model::Msg> pasos = {msg::AlternarVisible{cual}, msg::AlternarVisible{cual}, msg::Deshacer{},
                                           msg::Rehacer{}, msg::Deshacer{}, msg::Deshacer{}};
    for (std::size_t k = 0; k < pasos.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      b.enviar(pasos[k]);
      if (c.en_parte) { EXPECT_TRUE(parcheado_en_parte(b.m)); }
      if (!c.en_parte) { EXPECT_FALSE(parcheado_en_parte(b.m)); }
      if (c.abajo) { EXPECT_FALSE(b.m.cache.acumulado_bajo); }
      como_de_cero(b.m);
    }
    EXPECT_TRUE(b.m.lienzo.capa(cual)->visible);
    if (::testing::Test::HasFailure()) return;
  }
}

// A document of one layer (a photo just opened): hiding it leaves a clear canvas, showing it,
// undoing and redoing that bring the picture back, each step the full composition.
TEST(Recomposicion, HidingTheOnlyLayerClearsTheCanvas) {
  const SoloCpu cpu;
  for (const model::Color color : {model::Color{200, 30, 30, 255}, model::Color{10, 180, 90, 140}}) {
    banco::Lienzo l(kAncho, kAlto);
    const model::Id foto = l.raster("foto", color);
    banco::Banco b(std::move(l).modelo(foto));
    const auto visto = bytes_de(b.m.compuesto);
    const std::vector<model::Msg> pasos = {msg::AlternarVisible{foto}, msg::AlternarVisible{foto}, msg::Deshacer{},
                                           msg::Rehacer{}, msg::Deshacer{}, msg::Deshacer{}};
    for (std::size_t k = 0; k < pasos.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      b.enviar(pasos[k]);
      como_de_cero(b.m);
      const bool oculta = !b.m.lienzo.capa(foto)->visible;
      EXPECT_EQ(oculta, k == 0 || k == 2 || k == 4);
      if (oculta) {
        EXPECT_TRUE(bytes_de(b.m.compuesto) == std::vector<std::uint8_t>(std::size_t{kAncho} * kAlto * 4, 0));
        ASSERT_TRUE(b.m.histograma);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ((*b.m.histograma)[c][0], kAncho * kAlto);
      } else {
        EXPECT_TRUE(bytes_de(b.m.compuesto) == visto);
      }
    }
  }
}

// The window's view holds the composite it last drew while the next step is composed. Hiding a
// layer over the whole canvas, showing it, a drag of its settings, undo and redo and a stroke's
// undo compose into a block of their own or a released one: the held image keeps its bytes, and
// every step gives the full composition.
TEST(Recomposicion, ACompositeHeldByTheViewKeepsItsBytes) {
  const SoloCpu cpu;
  banco::Lienzo l(kAncho, kAlto);
  l.raster("fondo", {30, 90, 160, 255});
  const model::Id tapa = l.raster("tapa", {250, 120, 40, 255});
  banco::Banco b(std::move(l).modelo(tapa));
  b.m.herramienta = model::Herramienta::Pincel;
  b.m.radio_pincel = 9;
  b.m.color = model::Color{10, 200, 30, 255};
  const std::vector<model::Msg> pasos = {
      msg::AlternarVisible{tapa},
      msg::AlternarVisible{tapa},
      msg::Deshacer{},
      msg::Rehacer{},
      msg::CambiarOpacidad{tapa, -0.2f},
      msg::CambiarOpacidad{tapa, -0.2f},
      msg::AlternarVisible{tapa},
      msg::AlternarVisible{tapa},
      msg::PincelPresionar{20.0f, 30.0f, float(kAncho), float(kAlto)},
      msg::PincelArrastrar{200.0f, 100.0f},
      msg::PincelSoltar{},
      msg::Deshacer{},
      msg::Rehacer{},
      msg::Deshacer{},
  };
  // The images the view drew, each with its bytes as drawn; released a step later, as the
  // view lets go of the one before the frame it draws.
  std::vector<std::pair<model::Imagen, std::vector<std::uint8_t>>> vistas;
  for (std::size_t k = 0; k < pasos.size(); ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    if (vistas.size() > 1) vistas.erase(vistas.begin());
    vistas.emplace_back(b.m.compuesto, bytes_de(b.m.compuesto));
    b.enviar(pasos[k]);
    for (const auto& [img, bytes] : vistas) EXPECT_EQ(bytes_de(img), bytes);
    // Within a stroke the thumbnails wait for its end: the composite and histogram alone.
    const bool en_trazo = std::holds_alternative<msg::PincelPresionar>(pasos[k]) ||
                          std::holds_alternative<msg::PincelArrastrar>(pasos[k]);
    if (en_trazo) {
      const auto entero = compose::recomponer_en_cpu(b.m.lienzo, b.m.almacen);
      ASSERT_TRUE(entero);
      EXPECT_TRUE(bytes_de(entero) == bytes_de(b.m.compuesto)) << "composites differ";
      EXPECT_EQ(b.m.histograma, compose::histograma_de(entero));
    } else {
      como_de_cero(b.m);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// Toggling a layer whose reach is the whole canvas (a photo alone, a layer over the canvas in
// several modes, a clipping base, a group, an adjustment, a layer under a derived one): the
// first toggle writes over the shown composite and has a spare buffer made; the next composes
// into that spare and keeps the composite it replaces, and from then on hide, show, their undo
// and redo take back the composite kept from the toggle before. Every step is the full
// composition, on one thread and on eight. Any other step lets the kept one go, and so does the
// idle watcher's call.
TEST(Recomposicion, TogglingALayerBackTakesTheKeptComposite) {
  const SoloCpu cpu;
  struct Caso {
    const char* que;
    int modo = 0;  // steps of "next blend mode" on the toggled layer
    enum Que { Foto, Tapa, Base, Grupo, Ajuste, Madre } cual = Tapa;
    model::Color color{250, 120, 40, 255};
  };
  const Caso casos[] = {
      {"a photo alone", 0, Caso::Foto},
      {"a photo alone, partly clear", 0, Caso::Foto, {10, 180, 90, 140}},
      {"a layer over the canvas", 0, Caso::Tapa},
      {"multiply", 1, Caso::Tapa, {250, 120, 40, 180}},
      {"dissolve", int(morvex_core::ModoFusion::Disolver), Caso::Tapa, {250, 120, 40, 120}},
      {"colour", int(morvex_core::ModoFusion::HslColor), Caso::Tapa},
      {"a clipping base", 0, Caso::Base},
      {"a group", 0, Caso::Grupo},
      {"an adjustment", 0, Caso::Ajuste},
      {"the mother of a derived layer", 0, Caso::Madre},
  };
  for (const unsigned hilos : {1u, 8u})
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.que) + ", " + std::to_string(hilos) + " threads");
      banco::Lienzo l(kAncho, kAlto);
      model::Id cual{};
      if (c.cual == Caso::Foto) {
        cual = l.raster("foto", c.color);
      } else {
        l.raster("fondo", {30, 90, 160, 255});
        l.con_mascara("medio", {200, 200, 40, 255}, 128);
        if (c.cual == Caso::Grupo) {
          cual = l.grupo("grupo");
          l.raster("en grupo", {90, 20, 200, 180}, cual);
        } else if (c.cual == Caso::Ajuste) {
          cual = l.ajuste("ajuste", morvex_core::OpLocal::Invertir{});
        } else {
          cual = l.raster("tapa", c.color);
        }
        if (c.cual == Caso::Base) l.raster("recortada", {250, 10, 10, 255});
        if (c.cual == Caso::Madre) l.derivada("inversa", cual);
      }
      banco::Banco b(std::move(l).modelo(cual));
      b.m.hilos_pintura = hilos;
      if (c.cual == Caso::Base) b.enviar(msg::AlternarClipping{b.m.lienzo.capas.back().id});
      for (int k = 0; k < c.modo; ++k) b.enviar(msg::MezclaSiguiente{cual});
      compose::actualizar(b.m, compose::cambio::Todo{});
      compose::esperar_repuesto();
      platform::scene::ImageData::drop_released();
      const std::vector<model::Msg> pasos = {msg::AlternarVisible{cual}, msg::AlternarVisible{cual}, msg::Deshacer{},
                                             msg::Rehacer{},           msg::Deshacer{},           msg::Deshacer{},
                                             msg::AlternarVisible{cual}, msg::AlternarVisible{cual}};
      std::vector<model::Imagen> vistas{b.m.compuesto};
      for (std::size_t k = 0; k < pasos.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        b.enviar(pasos[k]);
        compose::esperar_repuesto();
        como_de_cero(b.m);
        EXPECT_EQ(compose::hay_otra_cara(), k >= 1);
        if (k == 0) {
          EXPECT_EQ(platform::scene::ImageData::released_bytes(), std::size_t{kAncho} * kAlto * 4) << "no spare made";
        }
        // The history's step that undoes a hide shows the layer as the step before it did.
        if (k >= 2) {
          EXPECT_EQ(b.m.compuesto.get(), vistas[k - 1].get()) << "composed again";
        }
        vistas.push_back(b.m.compuesto);
      }
      b.enviar(msg::CambiarOpacidad{cual, -0.25f});
      EXPECT_FALSE(compose::hay_otra_cara());
      como_de_cero(b.m);
      b.enviar(msg::AlternarVisible{cual});
      compose::esperar_repuesto();
      como_de_cero(b.m);
      compose::soltar_otra_cara();
      platform::scene::ImageData::drop_released();
      EXPECT_FALSE(compose::hay_otra_cara());
      b.enviar(msg::AlternarVisible{cual});
      compose::esperar_repuesto();
      como_de_cero(b.m);
      if (::testing::Test::HasFailure()) return;
    }
}

// A group or a clipping base over part of the canvas: showing or hiding it, and undoing and
// redoing that, compose again (and hand the view) only the tiles where it, the layers it holds
// or the layers clipped to it have pixels; each step the full composition.
TEST(Recomposicion, AGroupOrAClippingBaseOverPartOfTheCanvasIsPatchedThere) {
  const SoloCpu cpu;
  for (const bool grupo : {true, false}) {
    SCOPED_TRACE(grupo ? "a group of a shape" : "a clipping base");
    banco::Lienzo l(kAncho, kAlto);
    l.raster("fondo", {30, 90, 160, 255});
    const model::Id forma = l.vector("forma", {10, 180, 90, 200}, 300, 40, 420, 130);
    const model::Id encima = l.vector("encima", {250, 10, 10, 255}, 350, 60, 500, 200);
    banco::Banco b(std::move(l).modelo(forma));
    model::Id cual = forma;
    if (grupo) {
      b.enviar(msg::AgruparCapa{forma});
      cual = *b.m.capa_activa;
      ASSERT_NE(cual, forma);
    } else {
      b.enviar(msg::AlternarClipping{encima});
      ASSERT_TRUE(b.m.lienzo.capa(encima)->clipping);
    }
    como_de_cero(b.m);
    const std::vector<model::Msg> pasos = {msg::AlternarVisible{cual}, msg::AlternarVisible{cual}, msg::Deshacer{},
                                           msg::Rehacer{}};
    for (std::size_t k = 0; k < pasos.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      b.enviar(pasos[k]);
      EXPECT_TRUE(parcheado_en_parte(b.m));
      como_de_cero(b.m);
    }
  }
}

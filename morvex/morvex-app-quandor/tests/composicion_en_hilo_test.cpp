// Whole-canvas compositions of a large canvas on a worker: the document, its steps, composite and
// histogram as the same edits in place leave them (and the composite the CPU's full pass of the
// canvas, byte for byte); the composite from before shown until the new one lands, the window's
// messages answered and the edits meanwhile run afterwards in their order; a canvas changed
// meanwhile composed again as it is then; an old composition's message dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "banco.hpp"
#include "brazos.hpp"
#include "composicion_en_hilo.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "platform/scene_raster.hpp"
#include "tres_capas.hpp"
#include "update.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using Bytes = std::vector<std::uint8_t>;

// Over the size from which a whole composition goes to a worker: 2048 × 1024, three layers.
constexpr std::uint32_t W = 2048, H = 1024;
static_assert(std::uint64_t{W} * H * 3 >= composicion_en_hilo::kPixelesEnHilo);

bool es_composicion(const model::Msg& x) { return std::holds_alternative<msg::ComposicionLista>(x.variante()); }

// The messages through `update` with a handle that runs nothing on a worker.
model::Model en_sitio(model::Model m, const std::vector<model::Msg>& mensajes) {
  quandor_ui::Handle inerte = quandor_ui::Handle::inert();
  for (model::Msg x : mensajes) m = update::update(std::move(m), std::move(x), inerte);
  return m;
}

// Every composition started is taken as it lands, until none runs and nothing waits.
void hasta_aterrizar(banco::Banco& banco) {
  while (banco.m.composicion || (banco.m.en_espera && !banco.m.en_espera->mensajes.empty())) {
    auto lista = banco.buzon.sacar_cuando(es_composicion, std::chrono::seconds(60));
    ASSERT_TRUE(lista) << "no composition landed";
    banco.enviar(std::move(*lista));
  }
}

// The canvas with its layers' ids left out (a merge makes a layer of a fresh id); the active
// layer by its place.
morvex_core::Lienzo sin_ids(morvex_core::Lienzo l) {
  for (morvex_core::Capa& c : l.capas) c.id = {};
  return l;
}
std::optional<std::size_t> activa(const model::Model& m) {
  return m.capa_activa ? model::indice_de(m.lienzo, *m.capa_activa) : std::nullopt;
}

// The histories as the same: each step's tree and command span, the commands' causes and
// kinds, and the canvas the log gives after each command (a merge's fresh ids left out).
void historias_iguales(const model::Model& a, const model::Model& b) {
  const morvex_core::Pasos &pa = a.pasos, &pb = b.pasos;
  EXPECT_EQ(pa.cursor, pb.cursor);
  EXPECT_EQ(pa.abierto, pb.abierto);
  ASSERT_EQ(pa.pasos.size(), pb.pasos.size());
  for (std::size_t k = 0; k < pa.pasos.size(); ++k) {
    const morvex_core::Paso &x = pa.pasos[k], &y = pb.pasos[k];
    EXPECT_EQ(x.padre, y.padre) << "step " << k;
    EXPECT_EQ(x.recordado, y.recordado) << "step " << k;
    EXPECT_EQ(x.hijos, y.hijos) << "step " << k;
    EXPECT_EQ(x.desde, y.desde) << "step " << k;
    EXPECT_EQ(x.hasta, y.hasta) << "step " << k;
    EXPECT_EQ(x.clave.has_value(), y.clave.has_value()) << "step " << k;
    if (x.clave && y.clave) {
      EXPECT_EQ(x.clave->texto, y.clave->texto) << "step " << k;
    }
  }
  const auto &ca = pa.registro.comandos, &cb = pb.registro.comandos;
  ASSERT_EQ(ca.size(), cb.size());
  EXPECT_TRUE(sin_ids(pa.registro.base) == sin_ids(pb.registro.base));
  for (std::size_t k = 0; k < ca.size(); ++k) {
    EXPECT_TRUE(ca[k].causa == cb[k].causa) << "command " << k;
    EXPECT_EQ(ca[k].carga.index(), cb[k].carga.index()) << "command " << k;
    const auto la = pa.registro.reproducir_hasta(k + 1), lb = pb.registro.reproducir_hasta(k + 1);
    ASSERT_TRUE(la && lb) << "command " << k;
    EXPECT_TRUE(sin_ids(*la) == sin_ids(*lb)) << "the canvas after command " << k;
  }
}

void iguales(model::Model& a, model::Model& b) {
  EXPECT_TRUE(sin_ids(a.lienzo) == sin_ids(b.lienzo));
  // Every layer's pixels, the merged ones too (the canvases hold their hashes; the bytes here).
  for (std::size_t k = 0; k < a.lienzo.capas.size() && k < b.lienzo.capas.size(); ++k)
    EXPECT_EQ(banco::bytes_de(a, a.lienzo.capas[k].hash), banco::bytes_de(b, b.lienzo.capas[k].hash)) << "layer " << k;
  historias_iguales(a, b);
  EXPECT_EQ(a.estado, b.estado);
  EXPECT_EQ(banco::bytes_de(a.compuesto), banco::bytes_de(b.compuesto));
  EXPECT_EQ(a.histograma, b.histograma);
  EXPECT_EQ(a.pasos.pasos.size(), b.pasos.pasos.size());
  EXPECT_EQ(a.pasos.cursor, b.pasos.cursor);
  EXPECT_EQ(a.pasos.registro.comandos.size(), b.pasos.registro.comandos.size());
  EXPECT_EQ(activa(a), activa(b));
  // The full pass on the CPU, composed from nothing.
  const model::Imagen completo = compose::recomponer_en_cpu(a.lienzo, a.almacen);
  ASSERT_TRUE(completo);
  EXPECT_EQ(banco::bytes_de(a.compuesto), banco::bytes_de(completo));
  EXPECT_EQ(a.histograma, compose::histograma_de(completo));
}

// Holds the worker before it composes until `soltar`.
struct Cerrojo {
  std::mutex mu;
  std::condition_variable cv;
  bool suelto = false, llego = false;
  Cerrojo() {
    composicion_en_hilo::al_componer([this] {
      std::unique_lock l(mu);
      llego = true;
      cv.notify_all();
      cv.wait(l, [&] { return suelto; });
    });
  }
  ~Cerrojo() {
    soltar();
    composicion_en_hilo::esperar();
    composicion_en_hilo::al_componer(nullptr);
  }
  void esperar_llegada() {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return llego; });
  }
  void soltar() {
    std::lock_guard l(mu);
    suelto = true;
    cv.notify_all();
  }
};

struct Caso {
  const char* nombre;
  std::vector<model::Msg> mensajes;
};

// Each case's messages sent at once through the worker, against the same in place.
void como_en_sitio(const banco::TresCapas& d, const std::vector<Caso>& casos) {
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    model::Model esperado = en_sitio(banco::gemelo(d.m), caso.mensajes);
    banco::Banco banco(banco::gemelo(d.m));
    const std::size_t capas = banco.m.lienzo.capas.size();
    banco.enviar(caso.mensajes.front());
    EXPECT_TRUE(banco.m.composicion) << "composed in place";
    // A merge enters the document as its pixels land.
    if (std::holds_alternative<msg::CombinarAbajo>(caso.mensajes.front().variante())) {
      EXPECT_EQ(banco.m.lienzo.capas.size(), capas) << "merged in place";
    }
    for (std::size_t i = 1; i < caso.mensajes.size(); ++i) banco.enviar(caso.mensajes[i]);
    hasta_aterrizar(banco);
    iguales(banco.m, esperado);
  }
}

TEST(ComposicionEnHilo, DejaLoMismoQueLasEdicionesEnSitio) {
  banco::TresCapas d = banco::tres_capas(W, H);
  como_en_sitio(d, {
      {"one opacity change", {msg::CambiarOpacidad{d.b, -0.3f}}},
      // Sent at once: the later ones wait and run over the accumulators the worker made.
      {"an opacity drag", {msg::CambiarOpacidad{d.b, -0.3f}, msg::CambiarOpacidad{d.b, -0.2f}, msg::CambiarOpacidad{d.b, 0.1f}}},
      {"a blend mode, undone, a layer deleted", {msg::MezclaSiguiente{d.c}, msg::Deshacer{}, msg::BorrarCapa{d.a}}},
      {"a flip and its undo", {msg::VoltearCapa{true}, msg::Deshacer{}, msg::Rehacer{}}},
      {"a merge down", {msg::CombinarAbajo{d.b}}},
      {"a layer hidden and shown, undone, redone", {msg::AlternarVisible{d.a}, msg::AlternarVisible{d.a}, msg::Deshacer{}, msg::Rehacer{}}},
      {"a layer moved, then painted", {msg::SubirCapa{d.b}, msg::PincelPresionar{100, 80, float(W), float(H)},
                                       msg::PincelArrastrar{30, 20}, msg::PincelSoltar{}}},
  });
}

// A merge's two layers composed and stored on a worker, the merge in the document as they land:
// the merged layer's pixels, the canvas, the composite and the history as the merge in place
// leaves them, whatever waited behind it.
TEST(ComposicionEnHilo, UnaCombinacionEnHiloDejaLoMismoQueEnSitio) {
  for (const bool parches : {false, true}) {
    SCOPED_TRACE(parches ? "the upper layers over small boxes" : "layers over the whole canvas");
    banco::TresCapas d = banco::tres_capas(W, H, parches);
    como_en_sitio(d, {
        {"a merge down, undone, redone", {msg::CombinarAbajo{d.b}, msg::Deshacer{}, msg::Rehacer{}}},
        {"the top layer merged down", {msg::CombinarAbajo{d.c}}},
        // The second waits for the first and merges into the layer it made.
        {"two merges in a row", {msg::CombinarAbajo{d.b}, msg::CombinarAbajo{d.c}}},
        {"a merge refused behind one", {msg::CombinarAbajo{d.c}, msg::CombinarAbajo{d.c}, msg::CombinarAbajo{d.a}}},
        {"a merge, then the layer it made flipped and painted, undone",
         {msg::CombinarAbajo{d.c}, msg::VoltearCapa{false}, msg::PincelPresionar{400, 300, float(W), float(H)},
          msg::PincelArrastrar{60, 10}, msg::PincelSoltar{}, msg::Deshacer{}, msg::Deshacer{}}},
        {"edits, then a merge of a hidden layer", {msg::AlternarVisible{d.c}, msg::CambiarOpacidad{d.b, -0.4f},
                                                   msg::CombinarAbajo{d.c}, msg::Deshacer{}}},
    });
  }
}

TEST(ComposicionEnHilo, ElCompuestoDeAntesSeMuestraYLasEdicionesEsperan) {
  banco::TresCapas d = banco::tres_capas(W, H);
  banco::Banco banco(std::move(d.m));
  const std::uint64_t antes = banco.m.compuesto->id();
  const Bytes pixeles_antes = banco::bytes_de(banco.m.compuesto);
  Cerrojo cerrojo;
  banco.enviar(msg::CambiarOpacidad{d.c, -0.5f});
  cerrojo.esperar_llegada();
  // The edit is in the document and its step; the canvas shows what it showed.
  EXPECT_FLOAT_EQ(banco.m.lienzo.capa(d.c)->opacidad, 0.5f);
  EXPECT_EQ(banco.m.compuesto->id(), antes);
  EXPECT_EQ(banco::bytes_de(banco.m.compuesto), pixeles_antes);
  const std::size_t pasos = banco.m.pasos.pasos.size();
  // The window answers; edits wait.
  banco.enviar(msg::ElegirHerramienta{model::Herramienta::Pincel});
  EXPECT_EQ(banco.m.herramienta, model::Herramienta::Pincel) << "the tool key was not answered";
  banco.enviar(msg::BorrarCapa{d.a});
  banco.enviar(msg::CambiarOpacidad{d.b, -0.25f});
  EXPECT_EQ(banco.m.lienzo.capas.size(), 3u);
  EXPECT_FLOAT_EQ(banco.m.lienzo.capa(d.b)->opacidad, 1.0f);
  EXPECT_EQ(banco.m.pasos.pasos.size(), pasos);
  cerrojo.soltar();
  hasta_aterrizar(banco);
  // Both ran, in their order, each in its own step.
  EXPECT_EQ(banco.m.lienzo.capas.size(), 2u);
  EXPECT_FLOAT_EQ(banco.m.lienzo.capa(d.b)->opacidad, 0.75f);
  EXPECT_EQ(banco.m.pasos.pasos.size(), pasos + 2);
  const model::Imagen completo = compose::recomponer_en_cpu(banco.m.lienzo, banco.m.almacen);
  ASSERT_TRUE(completo);
  EXPECT_EQ(banco::bytes_de(banco.m.compuesto), banco::bytes_de(completo));
  EXPECT_EQ(banco.m.histograma, compose::histograma_de(completo));
}

TEST(ComposicionEnHilo, UnLienzoQueCambioMientrasTantoSeComponeComoQuedo) {
  banco::TresCapas d = banco::tres_capas(W, H);
  banco::Banco banco(std::move(d.m));
  Cerrojo cerrojo;
  banco.enviar(msg::CambiarOpacidad{d.c, -0.5f});
  cerrojo.esperar_llegada();
  // What a worker's result landing meanwhile does: the canvas changes under the composition.
  ASSERT_TRUE(historial::mandar(banco.m, morvex_core::Carga::Visibilidad{d.a, false}));
  brazos::cerrar(banco.m);
  const std::uint64_t primero = banco.m.composicion->turno;
  cerrojo.soltar();
  auto lista = banco.buzon.sacar_cuando(es_composicion, std::chrono::seconds(60));
  ASSERT_TRUE(lista);
  banco.enviar(std::move(*lista));
  ASSERT_TRUE(banco.m.composicion) << "the old canvas's composite was taken";
  EXPECT_NE(banco.m.composicion->turno, primero);
  lista = banco.buzon.sacar_cuando(es_composicion, std::chrono::seconds(60));
  ASSERT_TRUE(lista);
  // A copy of an old composition's message is dropped.
  const std::uint64_t shown = banco.m.compuesto->id();
  banco.enviar(msg::ComposicionLista{primero, std::get<msg::ComposicionLista>(lista->variante()).resultado});
  EXPECT_TRUE(banco.m.composicion);
  EXPECT_EQ(banco.m.compuesto->id(), shown);
  banco.enviar(std::move(*lista));
  EXPECT_FALSE(banco.m.composicion);
  const model::Imagen completo = compose::recomponer_en_cpu(banco.m.lienzo, banco.m.almacen);
  ASSERT_TRUE(completo);
  EXPECT_EQ(banco::bytes_de(banco.m.compuesto), banco::bytes_de(completo));
  EXPECT_EQ(banco.m.histograma, compose::histograma_de(completo));
}

TEST(ComposicionEnHilo, MientrasSeCombinaElDocumentoEsperaYLaVentanaResponde) {
  banco::TresCapas d = banco::tres_capas(W, H);
  model::Model esperado =
      en_sitio(banco::gemelo(d.m), {msg::ElegirHerramienta{model::Herramienta::Pincel}, msg::CombinarAbajo{d.c},
                                    msg::CambiarOpacidad{d.a, -0.25f}, msg::Deshacer{}});
  banco::Banco banco(banco::gemelo(d.m));
  const morvex_core::Lienzo antes = banco.m.lienzo;
  const Bytes pixeles_antes = banco::bytes_de(banco.m.compuesto);
  const std::size_t pasos = banco.m.pasos.pasos.size();
  Cerrojo cerrojo;
  banco.enviar(msg::CombinarAbajo{d.c});
  cerrojo.esperar_llegada();
  // Nothing of the merge yet: the document, its history and the picture as they were.
  EXPECT_TRUE(banco.m.lienzo == antes);
  EXPECT_EQ(banco.m.pasos.pasos.size(), pasos);
  EXPECT_EQ(banco::bytes_de(banco.m.compuesto), pixeles_antes);
  banco.enviar(msg::ElegirHerramienta{model::Herramienta::Pincel});
  EXPECT_EQ(banco.m.herramienta, model::Herramienta::Pincel) << "the tool key was not answered";
  banco.enviar(msg::CambiarOpacidad{d.a, -0.25f});
  banco.enviar(msg::Deshacer{});
  EXPECT_TRUE(banco.m.lienzo == antes) << "an edit ran before the merge landed";
  cerrojo.soltar();
  hasta_aterrizar(banco);
  iguales(banco.m, esperado);
  EXPECT_EQ(banco.m.lienzo.capas.size(), 2u);
}

TEST(ComposicionEnHilo, UnaCombinacionSobreUnLienzoQueCambioSeHaceDeNuevo) {
  banco::TresCapas d = banco::tres_capas(W, H);
  // In place: the same change first, then the merge over it.
  model::Model esperado = banco::gemelo(d.m);
  ASSERT_TRUE(historial::mandar(esperado, morvex_core::Carga::Opacidad{d.b, 0.5f}));
  brazos::cerrar(esperado);
  esperado = en_sitio(std::move(esperado), {msg::CombinarAbajo{d.c}});
  banco::Banco banco(banco::gemelo(d.m));
  Cerrojo cerrojo;
  banco.enviar(msg::CombinarAbajo{d.c});
  cerrojo.esperar_llegada();
  // What a worker's result landing meanwhile does: the canvas changes under the merge.
  ASSERT_TRUE(historial::mandar(banco.m, morvex_core::Carga::Opacidad{d.b, 0.5f}));
  brazos::cerrar(banco.m);
  const std::uint64_t primero = banco.m.composicion->turno;
  cerrojo.soltar();
  auto lista = banco.buzon.sacar_cuando(es_composicion, std::chrono::seconds(60));
  ASSERT_TRUE(lista);
  banco.enviar(std::move(*lista));
  // The pixels of the pair as it was are not taken: the merge is made again.
  EXPECT_EQ(banco.m.lienzo.capas.size(), 3u);
  ASSERT_TRUE(banco.m.composicion);
  EXPECT_NE(banco.m.composicion->turno, primero);
  hasta_aterrizar(banco);
  iguales(banco.m, esperado);
}

}  // namespace

namespace {

// The canvas as the window shows it fitted: the composite drawn scaled down into a frame.
platform::scene::Scene vista(const model::Imagen& compuesto) {
  platform::scene::Scene s;
  s.fill(platform::scene::Fill::NonZero, platform::scene::Affine::translate(3.5, 2.25) * platform::scene::Affine::scale(0.15),
         platform::scene::ImageBrush{platform::scene::ImageData::shown(compuesto)}, std::nullopt,
         platform::scene::Rect{0, 0, double(W), double(H)});
  return s;
}

}  // namespace

// The composite a worker makes comes with the level of its halvings the shown one was drawn
// from, made there: the window's frame takes it as it lands, and shows what a fresh rasteriser
// shows of the full pass on the CPU, byte for byte.
TEST(ComposicionEnHilo, ElCompuestoLlegaConElNivelDelQueSeMostraba) {
  banco::TresCapas d = banco::tres_capas(W, H);
  banco::Banco banco(std::move(d.m));
  platform::scene::Rasterizer ventana;
  ASSERT_TRUE(ventana.render(vista(banco.m.compuesto), 320, 160, {0, 0, 0, 1}).has_value());
  const int nivel = banco.m.compuesto->last_level_drawn();
  ASSERT_GE(nivel, 2);
  for (const model::Msg& x : {model::Msg(msg::AlternarVisible{d.a}), model::Msg(msg::CambiarOpacidad{d.c, -0.5f})}) {
    banco.enviar(x);
    EXPECT_TRUE(banco.m.composicion) << "composed in place";
    hasta_aterrizar(banco);
    EXPECT_TRUE(banco.m.compuesto->level_prepared(nivel));
    const auto cuadro = ventana.render(vista(banco.m.compuesto), 320, 160, {0, 0, 0, 1});
    ASSERT_TRUE(cuadro.has_value());
    EXPECT_FALSE(banco.m.compuesto->level_prepared(nivel));
    const model::Imagen completo = compose::recomponer_en_cpu(banco.m.lienzo, banco.m.almacen);
    ASSERT_TRUE(completo);
    EXPECT_EQ(banco::bytes_de(banco.m.compuesto), banco::bytes_de(completo));
    platform::scene::Rasterizer fresca;
    fresca.keep_resampled_images(false);
    EXPECT_TRUE(*cuadro == fresca.render(vista(completo), 320, 160, {0, 0, 0, 1}).value_or(Bytes{}));
  }
}

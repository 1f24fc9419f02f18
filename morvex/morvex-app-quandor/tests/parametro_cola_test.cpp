// Slider steps on a derived layer whose regenerations were queued behind later steps: only the
// last regenerates and recomposes, and after the drag the layer, the history and the composite
// are those of every step recomposed on its own. Adjustment layers' steps, queued the same way
// through a window's handle, show their composite too.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "banco.hpp"
#include "comun.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "ops/capas/parametros_mensajes.hpp"
#include "platform/window.hpp"
#include "update.hpp"

namespace {

using namespace morvex;
namespace mp = ops::capas::mensajes_parametros;
namespace fm = morvex_core::filtro;
using morvex_core::TransformacionPixel;
using banco::bytes_de;

using banco::SoloCpu;

// The two blurs a slider drives: a filter's (std deviation `filtro`) and a local adjustment's.
struct Fila {
  const char* que;
  TransformacionPixel t;
  model::ParametroSlider p;
};
std::vector<Fila> filas_de_blur(std::uint32_t W, std::uint32_t H, float filtro, float local) {
  std::vector<Fila> filas;
  filas.push_back({"filter blur",
                   TransformacionPixel::Filtro{fm::Filtro{
                       {0, 0, float(W), float(H)},
                       {fm::Primitiva{std::nullopt, "", false,
                                      fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, filtro, filtro}}}}},
                   model::ParametroSlider::filtro(model::CampoFiltro::BlurX, 0)});
  filas.push_back({"local blur", TransformacionPixel::Local{morvex_core::OpLocal::Blur{local}},
                   model::ParametroSlider::de(model::ParametroSlider::Caso::Blur)});
  return filas;
}

void iguales(const model::Model& a, const model::Model& b) {
  EXPECT_EQ(a.lienzo, b.lienzo);
  EXPECT_TRUE(bytes_de(a.compuesto) == bytes_de(b.compuesto)) << "composites differ";
  EXPECT_EQ(a.histograma, b.histograma);
  EXPECT_EQ(a.pasos.pasos.size(), b.pasos.pasos.size());
  EXPECT_EQ(a.pasos.cursor, b.pasos.cursor);
  EXPECT_EQ(a.pasos.abierto, b.pasos.abierto);
  EXPECT_EQ(a.pasos.ultima_clave, b.pasos.ultima_clave);
}

TEST(ParametroEnCola, OnlyTheLastQueuedRegenerationComposesAndTheDragEndsTheSame) {
  const SoloCpu cpu;
  constexpr std::uint32_t W = 300, H = 200;
  const auto filas = filas_de_blur(W, H, 2, 3.0f);
  // 'p' a step, 'r' a queued regeneration reaching the front of the queue.
  const char* colas[] = {"ppppprrrrr", "prpprrpr", "pr"};
  const float cantidades[] = {0.5f, 0.5f, -0.25f, 1.0f, 0.5f};
  for (const Fila& f : filas)
    for (const char* cola : colas) {
      SCOPED_TRACE(testing::Message() << f.que << ", " << cola);
      banco::Lienzo l(W, H);
      l.raster("fondo", {30, 90, 160, 255});
      const auto arriba = l.raster("arriba", {10, 180, 90, 140});
      const auto d = l.derivada("blur", arriba, f.t);
      auto cada_uno = std::move(l).modelo(d);
      auto en_cola = banco::gemelo(cada_uno);
      std::size_t k = 0, regeneradas = 0;
      for (const char* c = cola; *c; ++c) {
        if (*c == 'p') {
          const model::msg::ParametroDerivada paso{f.p, d, cantidades[k++ % 5]};
          cada_uno = mp::parametro_derivada(std::move(cada_uno), paso);
          ASSERT_TRUE(mp::aplicar_paso_parametro(en_cola, paso));
        } else {
          const auto antes = en_cola.compuesto;
          en_cola = mp::regenerar_parametro(std::move(en_cola), {f.p, d, std::numeric_limits<float>::quiet_NaN()});
          if (en_cola.compuesto != antes) ++regeneradas;
        }
      }
      // One regeneration for each run of steps that ended with the queue empty.
      std::size_t tandas = 0;
      for (const char* c = cola; *c; ++c) {
        if (*c != 'r') continue;
        int pendientes = 0;
        for (const char* a = cola; a <= c; ++a) pendientes += *a == 'p' ? 1 : -1;
        if (pendientes == 0) ++tandas;
      }
      EXPECT_EQ(regeneradas, tandas);
      iguales(cada_uno, en_cola);
      EXPECT_EQ(en_cola.regeneraciones_en_cola, 0u);
      // The steps replay to the same canvases, and undo and redo give the same documents.
      for (std::size_t s = 0; s < cada_uno.pasos.pasos.size(); ++s)
        EXPECT_EQ(cada_uno.pasos.reproducir_paso(s), en_cola.pasos.reproducir_paso(s));
      ASSERT_TRUE(historial::aplicar_undo(cada_uno));
      ASSERT_TRUE(historial::aplicar_undo(en_cola));
      compose::actualizar(cada_uno, compose::cambio::Todo{});
      compose::actualizar(en_cola, compose::cambio::Todo{});
      iguales(cada_uno, en_cola);
      ASSERT_TRUE(historial::aplicar_redo(cada_uno));
      ASSERT_TRUE(historial::aplicar_redo(en_cola));
      compose::actualizar(cada_uno, compose::cambio::Todo{});
      compose::actualizar(en_cola, compose::cambio::Todo{});
      iguales(cada_uno, en_cola);
    }
}

// Slider steps on a derived layer visible in part patch the kept composite over the tiles they
// change; on a layer visible everywhere they blend over the accumulators below it. Either way
// each step leaves the composite, histogram and thumbnails of a composition from scratch.
TEST(ParametroDerivada, EachStepGivesTheFullComposition) {
  const SoloCpu cpu;
  constexpr std::uint32_t W = 700, H = 600;
  const auto filas = filas_de_blur(W, H, 3, 4.0f);
  for (const Fila& f : filas)
    for (bool en_parte : {true, false}) {
      SCOPED_TRACE(testing::Message() << f.que << (en_parte ? ", a shape" : ", a whole layer"));
      banco::Lienzo l(W, H);
      l.raster("fondo", {30, 90, 160, 255});
      const auto madre = en_parte ? l.vector("forma", {200, 40, 10, 200}, 250, 230, 380, 330)
                                  : l.raster("arriba", {10, 180, 90, 140});
      const auto d = l.derivada("blur", madre, f.t);
      l.raster("tapa", {250, 250, 250, 60});
      auto m = std::move(l).modelo(d);
      // The first step composes in full, as any other first edit.
      const float cantidades[] = {0.5f, 0.5f, -0.25f, 1.0f};
      for (std::size_t k = 0; k < std::size(cantidades); ++k) {
        m = mp::parametro_derivada(std::move(m), {f.p, d, cantidades[k]});
        banco::como_de_cero(m);
        if (en_parte && k > 0) {
          EXPECT_TRUE(banco::parcheado(m)) << "step " << k << " composed in full";
        }
      }
    }
}

// The window's handle: the steps go through `update` with the proxy of a (fake) window system's
// loop, which then delivers what they queued through `update` in order, as the runtime does
// after a run of pointer events. Answers how many queued messages ran.
std::size_t por_la_ventana(model::Model& m, std::vector<model::Msg> pasos) {
  namespace pw = platform::window;
  pw::FakeEventLoop loop;
  quandor_ui::Handle h = quandor_ui::Handle::proxy(loop.proxy());
  for (auto& p : pasos) m = update::update(std::move(m), std::move(p), h);
  struct Entrega : pw::Handler {
    model::Model& m;
    quandor_ui::Handle& h;
    std::size_t corridos = 0;
    Entrega(model::Model& modelo, quandor_ui::Handle& handle) : m(modelo), h(handle) {}
    void resumed(pw::ActiveLoop&) override {}
    void window_event(pw::ActiveLoop&, pw::WindowId, const pw::WindowEvent&) override {}
    void user_event(pw::ActiveLoop&, std::unique_ptr<pw::UserBox> caja) override {
      const auto* ue = dynamic_cast<quandor_ui::UserEventBox*>(caja.get());
      const auto* x = ue ? std::get_if<quandor_ui::ue::Message>(&ue->event) : nullptr;
      const auto* msg = x ? x->msg.como<model::Msg>() : nullptr;
      if (!msg) return;
      m = update::update(std::move(m), model::Msg(*msg), h);
      ++corridos;
    }
  } entrega(m, h);
  EXPECT_TRUE(loop.run(entrega));
  return entrega.corridos;
}

// Every slider of the adjustment layers, moved in the window: a step and its queued
// regeneration, then a run of steps whose regenerations wait behind each other. Each leaves the
// composite, histogram and thumbnails of the changed document composed from scratch.
TEST(ParametroAjuste, SliderStepsThroughTheWindowsHandleShowTheChangedDocument) {
  const SoloCpu cpu;
  using morvex_core::OpLocal;
  using C = model::ParametroSlider::Caso;
  struct Fila {
    const char* que;
    OpLocal op;
    C caso;
    float cantidad;
  };
  const Fila filas[] = {
      {"brillo", OpLocal::Brillo{0.0f}, C::Brillo, 0.2f},
      {"contraste", OpLocal::Contraste{1.0f}, C::Contraste, 0.5f},
      {"saturación", OpLocal::Saturacion{1.0f}, C::Saturacion, -0.3f},
      {"tonalidad", OpLocal::Tonalidad{0.0f}, C::Tonalidad, 40.0f},
      {"niveles γ", OpLocal::Niveles{0.0f, 1.0f, 1.0f}, C::NivelesGamma, 0.5f},
      {"niveles blanco", OpLocal::Niveles{0.0f, 1.0f, 1.0f}, C::NivelesMax, -0.2f},
      {"niveles negro", OpLocal::Niveles{0.0f, 1.0f, 1.0f}, C::NivelesMin, 0.1f},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.que);
    banco::Lienzo l(96, 64);
    l.raster("fondo", {30, 90, 160, 255});
    l.vector("forma", {200, 120, 40, 220}, 10, 8, 60, 40);
    const auto a = l.ajuste("ajuste", f.op);
    auto m = std::move(l).modelo(a);
    const model::msg::ParametroDerivada paso{model::ParametroSlider::de(f.caso), a, f.cantidad};
    auto antes = banco::bytes_de(m.compuesto);
    EXPECT_EQ(por_la_ventana(m, {model::Msg(paso)}), 1u);
    EXPECT_TRUE(banco::bytes_de(m.compuesto) != antes) << "the step did not change the picture";
    banco::como_de_cero(m);
    antes = banco::bytes_de(m.compuesto);
    EXPECT_EQ(por_la_ventana(m, {model::Msg(paso), model::Msg(paso), model::Msg(paso)}), 3u);
    EXPECT_TRUE(banco::bytes_de(m.compuesto) != antes) << "the run of steps did not change the picture";
    banco::como_de_cero(m);
    EXPECT_EQ(m.regeneraciones_en_cola, 0u);
  }
}

}  // namespace

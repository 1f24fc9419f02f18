// Slider steps on a derived layer whose regenerations were queued behind later steps: only the
// last regenerates and recomposes, and after the drag the layer, the history and the composite
// are those of every step recomposed on its own.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "ops/capas/parametros_mensajes.hpp"

namespace {

using namespace morvex;
namespace mp = ops::capas::mensajes_parametros;
namespace fm = morvex_core::filtro;
using morvex_core::TransformacionPixel;
using banco::bytes_de;

struct SoloCpu {
  SoloCpu() { compose::solo_cpu(true); }
  ~SoloCpu() { compose::solo_cpu(false); }
};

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
      compose::aplicar_y_recomponer(cada_uno);
      compose::aplicar_y_recomponer(en_cola);
      iguales(cada_uno, en_cola);
      ASSERT_TRUE(historial::aplicar_redo(cada_uno));
      ASSERT_TRUE(historial::aplicar_redo(en_cola));
      compose::aplicar_y_recomponer(cada_uno);
      compose::aplicar_y_recomponer(en_cola);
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

}  // namespace

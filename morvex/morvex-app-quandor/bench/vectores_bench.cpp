// One keystroke into a text layer and one pen drag step on a 4000 × 3000 canvas, each as the
// editor records it (class change, new pixels, recomposition) and closes the step.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/formas.hpp"
#include "ops/vectores/vectores.hpp"

namespace {

using namespace morvex;
namespace vt = morvex::ops::vectores;

constexpr std::uint32_t W = 4000, H = 3000;

model::Model documento() {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  l.apilar(morvex_core::Capa::raster("fondo", a.insertar(std::vector<std::uint8_t>(std::size_t{W} * H * 4, 200))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

void BM_TeclaEnCapaDeTexto(benchmark::State& st) {
  auto m = documento();
  const auto id = vt::agregar_capa_texto(m, 100, 100);
  historial::pushear_snapshot(m, std::nullopt);
  std::string texto = "Texto";
  for (auto _ : st) {
    texto += static_cast<char>('a' + texto.size() % 26);
    if (texto.size() > 40) texto = "Texto";
    vt::editar_params_texto(m, id, vt::edicion::texto(texto));
    historial::pushear_snapshot(m, std::nullopt);
  }
}
BENCHMARK(BM_TeclaEnCapaDeTexto)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PasoDeArrastreDePluma(benchmark::State& st) {
  auto m = documento();
  std::vector<morvex_core::ComandoPath> cmds{morvex_core::ComandoPath::MoverA{500, 500},
                                            morvex_core::ComandoPath::CurvaA{1500, 200, 2500, 800, 3000, 1500},
                                            morvex_core::ComandoPath::LineaA{800, 2500}, morvex_core::ComandoPath::Cerrar{}};
  morvex_core::ParamsVector p;
  p.comandos = cmds;
  p.relleno = morvex_core::Color{60, 120, 220, 255};
  vt::agregar_capa_vector(m, std::move(p), "path");
  historial::pushear_snapshot(m, std::nullopt);
  // A 1:1 view of the canvas; the press grabs the curve's end anchor.
  vt::pluma_press(m, 3000, 1500, float(W), float(H));
  int signo = 1;
  for (auto _ : st) {
    vt::pluma_arrastrar(m, 3.0f * signo, 2.0f);
    signo = -signo;
  }
  historial::pushear_snapshot(m, std::nullopt);
}
BENCHMARK(BM_PasoDeArrastreDePluma)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

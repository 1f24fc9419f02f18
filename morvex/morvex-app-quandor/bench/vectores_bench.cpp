// One keystroke into a text layer and one pen drag step on a 4000 × 3000 canvas over 1 or 10
// raster layers, each as the editor records it (class change, new pixels, recomposition) and
// closes the step, on the CPU compositor as the window uses it (solo_cpu 1) and on the GPU
// compositor, software device included (solo_cpu 0); the median and p95 of the steps as counters.
#include <benchmark/benchmark.h>

#include <chrono>

#include "documento.hpp"

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/formas.hpp"
#include "ops/vectores/vectores.hpp"

namespace {

using namespace morvex;
namespace vt = morvex::ops::vectores;

constexpr std::uint32_t W = 4000, H = 3000;

model::Model documento(int capas) {
  if (capas > 1) return banco_bench::capas_uniformes(capas, false);
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  l.apilar(morvex_core::Capa::raster("fondo", a.insertar(std::vector<std::uint8_t>(std::size_t{W} * H * 4, 200))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

// Times one step, outside the benchmark's own clock too.
template <class F>
void paso(benchmark::State& st, std::vector<double>& ms, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  (void)st;
}

void informar(benchmark::State& st, const std::vector<double>& ms) {
  st.counters["mediana_ms"] = banco_bench::percentil(ms, 0.5);
  st.counters["p95_ms"] = banco_bench::percentil(ms, 0.95);
}

struct Cpu {
  explicit Cpu(bool si) { compose::solo_cpu(si); }
  ~Cpu() { compose::solo_cpu(false); }
};

void BM_TeclaEnCapaDeTexto(benchmark::State& st) {
  const Cpu cpu(st.range(1) != 0);
  auto m = documento(int(st.range(0)));
  const auto id = vt::agregar_capa_texto(m, 100, 100);
  historial::pushear_snapshot(m, std::nullopt);
  std::string texto = "Texto";
  std::vector<double> ms;
  for (auto _ : st) {
    texto += static_cast<char>('a' + texto.size() % 26);
    if (texto.size() > 40) texto = "Texto";
    paso(st, ms, [&] {
      vt::editar_params_texto(m, id, vt::edicion::texto(texto));
      historial::pushear_snapshot(m, std::nullopt);
    });
  }
  informar(st, ms);
}
BENCHMARK(BM_TeclaEnCapaDeTexto)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ArgNames({"capas", "solo_cpu"})
    ->ArgsProduct({{1, 10}, {0, 1}});

void BM_PasoDeArrastreDePluma(benchmark::State& st) {
  const Cpu cpu(st.range(1) != 0);
  auto m = documento(int(st.range(0)));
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
  std::vector<double> ms;
  for (auto _ : st) {
    paso(st, ms, [&] { vt::pluma_arrastrar(m, 3.0f * signo, 2.0f); });
    signo = -signo;
  }
  historial::pushear_snapshot(m, std::nullopt);
  informar(st, ms);
}
BENCHMARK(BM_PasoDeArrastreDePluma)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ArgNames({"capas", "solo_cpu"})
    ->ArgsProduct({{1, 10}, {0, 1}});

}  // namespace

// One brush drag step (the arm `update` calls for it) with its recomposition on a 4000 × 3000
// canvas: radius 3 and 20, 1 and 10 layers, on one thread and on all, and with a blur derived
// from the painted layer; the plain path beside them.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include "compose.hpp"
#include "ops/pintura/mensajes.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;

constexpr std::uint32_t W = 4000, H = 3000;

model::Model documento(int capas, bool desenfoque) { return banco_bench::capas_uniformes(capas, desenfoque); }

using banco_bench::percentil;

// args: radius, layers, derived blur above, composition threads of a patch (0: the hardware's),
// the incremental path (1) or the plain one (0), and whether a view holds the previous composite
// through each step: 1 as an image of its own (so it is copied before the patch), 2 as a
// display's reference, as the window holds it (patched in place). The view is the canvas at 1:1. The
// press and a first drag (which composes in full) come before the timed steps.
void BM_PincelArrastrar(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento(static_cast<int>(st.range(1)), st.range(2) != 0);
  m.radio_pincel = static_cast<std::int32_t>(st.range(0));
  m.hilos_pintura = static_cast<unsigned>(st.range(3));
  m.caminos_rapidos = st.range(4) != 0;
  m.color = model::Color{200, 30, 30, 255};
  m = ops::pintura::mensajes::pincel_presionar(std::move(m), {1000, 1500, float(W), float(H)});
  m = ops::pintura::mensajes::pincel_arrastrar(std::move(m), {1, 0});
  float paso = 7;
  std::vector<double> ms;
  model::Imagen vista;
  for (auto _ : st) {
    if (st.range(5) == 1) vista = m.compuesto;
    if (st.range(5) == 2) vista = platform::scene::ImageData::shown(m.compuesto);
    const auto t0 = std::chrono::steady_clock::now();
    m = ops::pintura::mensajes::pincel_arrastrar(std::move(m), {paso, 3});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    paso = -paso;  // back and forth over fresh pixels' edge, so every step changes the layer
  }
  m = ops::pintura::mensajes::pincel_soltar(std::move(m));
  // Per step, not per repetition: the median and the 95th percentile of the steps' times.
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
}

void casos(benchmark::internal::Benchmark* b, bool lentos) {
  b->ArgNames({"radio", "capas", "derivada", "hilos", "incremental", "vista"});
  for (const std::int64_t radio : {3, 20}) {
    if (lentos) {
      b->Args({radio, 1, 1, 0, 1, 0});  // a derived blur above: its reach of the segment regenerated
      b->Args({radio, 10, 1, 0, 1, 0});
      b->Args({radio, 1, 0, 0, 0, 0});  // the plain path
      b->Args({radio, 10, 0, 0, 0, 0});
      continue;
    }
    for (const std::int64_t capas : {1, 10})
      for (const std::int64_t hilos : {1, 0}) b->Args({radio, capas, 0, hilos, 1, 0});
    b->Args({radio, 1, 0, 0, 1, 1});  // a view holds the composite: a copy a step
    b->Args({radio, 1, 0, 0, 1, 2});  // the window's display of it: in place
  }
}

BENCHMARK(BM_PincelArrastrar)
    ->Apply([](benchmark::internal::Benchmark* b) { casos(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(BM_PincelArrastrar)
    ->Apply([](benchmark::internal::Benchmark* b) { casos(b, true); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);

}  // namespace

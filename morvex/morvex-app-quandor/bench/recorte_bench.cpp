// Whole-document operations on a 4000 × 3000 canvas of 10 layers: a quarter turn of the canvas,
// the flattening of the visible layers, the crop to the visible content, the merge of the top
// layer down (each with its recomposition) and the PNG export. Every iteration starts from a
// fresh document, built outside the timing; `hilos` is the hardware's thread count the
// operations use.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "compose.hpp"
#include "ops/capas/estructura.hpp"
#include "ops/lienzo/lienzo.hpp"
#include "ops/exportar/exportar.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;

constexpr std::uint32_t W = 4000, H = 3000, kCapas = 10, kBorde = 100;

// Ten half-transparent layers of different colours, clear within 100 px of every edge.
model::Model documento() {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  for (std::uint32_t k = 0; k < kCapas; ++k) {
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4, 0);
    for (std::size_t y = kBorde; y < H - kBorde; ++y)
      for (std::size_t x = kBorde; x < W - kBorde; ++x) {
        auto* p = px.data() + (y * W + x) * 4;
        p[0] = std::uint8_t(20 * k), p[1] = std::uint8_t(x), p[2] = std::uint8_t(y), p[3] = 128;
      }
    l.apilar(Capa::raster("capa " + std::to_string(k), a.insertar(std::move(px))));
  }
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

double p95(const std::vector<double>& v) { return banco_bench::percentil(v, 0.95); }

// CPU time of every thread of the process, in milliseconds.
double cpu_ms() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(r.ru_utime) + ms(r.ru_stime);
}

// `cpu_ms` counts the CPU time all threads spent in the operation: on a loaded machine the
// wall time waits for cores, this does not.
template <class Op>
void medir(benchmark::State& st, Op op) {
  const banco_bench::ComoElEditor como_el_editor;
  double cpu = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto m = documento();
    st.ResumeTiming();
    const double antes = cpu_ms();
    benchmark::DoNotOptimize(op(m));
    cpu += cpu_ms() - antes;
    st.PauseTiming();
    m = model::Model{};
    st.ResumeTiming();
  }
  st.counters["hilos"] = std::thread::hardware_concurrency();
  st.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_RotarLienzo(benchmark::State& st) {
  medir(st, [](model::Model& m) { return ops::lienzo::rotar_lienzo(m, true); });
}
void BM_AplanarVisibles(benchmark::State& st) {
  medir(st, [](model::Model& m) { return ops::lienzo::aplanar_capas_visibles(m); });
}
void BM_RecortarAVisible(benchmark::State& st) {
  medir(st, [](model::Model& m) { return ops::lienzo::recortar_lienzo_a_visible(m); });
}
// The top layer merged into the one below it, the other eight under them.
void BM_CombinarAbajo(benchmark::State& st) {
  medir(st, [](model::Model& m) { return ops::capas::combinar_capa_abajo(m, m.lienzo.capas.back().id); });
}
// The PNG export arm as the window runs it: the document composed, the file written into a
// private temporary directory.
void BM_ExportarPng(benchmark::State& st) {
  const auto antes = std::filesystem::current_path();
  std::string plantilla = (std::filesystem::temp_directory_path() / "morvex-recorte-bench-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(plantilla.data());
  std::filesystem::current_path(dir);
  exportar::fijar_emisor([](const oskren_core::Evento&) {});
  quandor_ui::Handle h;
  medir(st, [&](model::Model& m) {
    m = exportar::exportar_imagen(std::move(m), 0, 90, h);
    return m.estado.starts_with("exportado");
  });
  exportar::fijar_emisor({});
  std::filesystem::current_path(antes);
  std::filesystem::remove_all(dir);
}

// Each repetition one fresh document; the median and the 95th percentile over the repetitions.
#define FILA(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7) \
  ->ComputeStatistics("p95", p95)->ReportAggregatesOnly(true)
FILA(BM_RotarLienzo);
FILA(BM_AplanarVisibles);
FILA(BM_RecortarAVisible);
FILA(BM_CombinarAbajo);
FILA(BM_ExportarPng);

}  // namespace

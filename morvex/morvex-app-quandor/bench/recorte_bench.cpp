// Whole-document operations on a 4000 × 3000 canvas of 10 layers: a quarter turn of the canvas,
// the flattening of the visible layers and the crop to the visible content (each with its
// recomposition). Every iteration starts from a fresh document, built outside the timing.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <algorithm>
#include <vector>

#include "compose.hpp"
#include "ops/capas/recorte.hpp"
#include "ops/seleccion/mascaras.hpp"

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

template <class Op>
void medir(benchmark::State& st, Op op) {
  for (auto _ : st) {
    st.PauseTiming();
    auto m = documento();
    st.ResumeTiming();
    benchmark::DoNotOptimize(op(m));
    st.PauseTiming();
    m = model::Model{};
    st.ResumeTiming();
  }
}

void BM_RotarLienzo(benchmark::State& st) {
  medir(st, [](model::Model& m) { return ops::seleccion::rotar_lienzo(m, true); });
}
void BM_AplanarVisibles(benchmark::State& st) {
  medir(st, [](model::Model& m) { return ops::seleccion::aplanar_capas_visibles(m); });
}
void BM_RecortarAVisible(benchmark::State& st) {
  medir(st, [](model::Model& m) { return ops::capas::recortar_lienzo_a_visible(m); });
}

BENCHMARK(BM_RotarLienzo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AplanarVisibles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecortarAVisible)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Derived-layer operations on a photo-sized canvas (4000 × 3000), as regeneration runs them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "morvex_ops/ajustes.hpp"

using namespace morvex_ops;
using morvex_core::OpLocal;
namespace fm = morvex_core::filtro;

namespace {

constexpr std::uint32_t W = 4000, H = 3000;

const std::vector<std::uint8_t>& foto() {
  static const std::vector<std::uint8_t> v = [] {
    std::vector<std::uint8_t> v(std::size_t(W) * H * 4);
    std::mt19937 rng(1);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
  }();
  return v;
}

void pixeles(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * std::int64_t{W} * H); }

void BM_OpLocal(benchmark::State& state, OpLocal op) {
  for (auto _ : state) benchmark::DoNotOptimize(aplicar_op_local(op, foto(), W, H));
  pixeles(state);
}
BENCHMARK_CAPTURE(BM_OpLocal, invertir, OpLocal{OpLocal::Invertir{}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpLocal, saturacion, OpLocal{OpLocal::Saturacion{1.5f}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpLocal, opacidad, OpLocal{OpLocal::Opacidad{0.5f}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpLocal, espejar_h, OpLocal{OpLocal::EspejarH{}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpLocal, blur_8, OpLocal{OpLocal::Blur{8}})->Unit(benchmark::kMillisecond);

void BM_Booleano(benchmark::State& state) {
  static const std::vector<std::uint8_t> otra(foto().rbegin(), foto().rend());
  for (auto _ : state) benchmark::DoNotOptimize(booleano(foto(), otra, morvex_core::OpBooleano::Union));
  pixeles(state);
}
BENCHMARK(BM_Booleano)->Unit(benchmark::kMillisecond);

fm::Filtro desenfoque(float sigma) {
  return {{0, 0, float(W), float(H)},
          {fm::Primitiva{std::nullopt, "", false, fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, sigma, sigma}}}};
}

// The whole buffer at once, against the mother read tile by tile from the store.
void BM_AplicarFiltro(benchmark::State& state) {
  const auto f = desenfoque(float(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(aplicar_filtro(f, foto(), W, H));
  pixeles(state);
}
BENCHMARK(BM_AplicarFiltro)->Arg(4)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_FiltrarMadre(benchmark::State& state) {
  const auto f = desenfoque(float(state.range(0)));
  morvex_tiles::AlmacenEnMemoria almacen;
  almacen.preparar(morvex_core::Lienzo{W, H, {}}, {});
  const auto hash = almacen.insertar(foto());
  almacen.preparar(morvex_core::Lienzo{W, H, {}}, {});  // tiles only
  for (auto _ : state) benchmark::DoNotOptimize(filtrar_madre(f, almacen, hash, W, H));
  pixeles(state);
}
BENCHMARK(BM_FiltrarMadre)->Arg(4)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

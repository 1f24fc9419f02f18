// One drag step of a free transform of a 4000 × 3000 layer (move, scale, rotate): the change
// of the transform, the bilinear resampling of the untransformed pixels, storing, recording
// and recomposing. The transform is opened once; every step drags a little further.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <chrono>
#include <vector>

#include "compose.hpp"
#include "ops/vectores/transform.hpp"

namespace {

using namespace morvex;

constexpr std::uint32_t W = 4000, H = 3000, kBorde = 200;

// One layer, opaque but for a clear border, so the transform's box is inside the canvas.
model::Model documento() {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4, 0);
  for (std::size_t y = kBorde; y < H - kBorde; ++y)
    for (std::size_t x = kBorde; x < W - kBorde; ++x) {
      auto* p = px.data() + (y * W + x) * 4;
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y), p[3] = 255;
    }
  l.apilar(morvex_core::Capa::raster("capa", a.insertar(std::move(px))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

// The press point in view pixels of a view the canvas's size (zoom 1: view = image pixels).
void medir(benchmark::State& st, float x, float y, float dx, float dy) {
  // The CPU compositor as the window uses it (solo_cpu 1), or the GPU one on whatever device.
  struct Cpu {
    explicit Cpu(bool si) { compose::solo_cpu(si); }
    ~Cpu() { compose::solo_cpu(false); }
  } const cpu(st.range(0) != 0);
  auto m = documento();
  ops::vectores::iniciar_transform(m);
  ops::vectores::transform_press(m, x, y, float(W), float(H));
  if (m.transformacion.fase == model::FaseTransform::Abierta) {
    st.SkipWithError("la presión no agarró nada");
    return;
  }
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    ops::vectores::transform_arrastrar(m, dx, dy);
    benchmark::DoNotOptimize(m.lienzo.capas[0].hash);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // The history would keep every step's buffer; a real drag closes one step at the end.
    st.PauseTiming();
    m.pasos.cerrar(std::nullopt);
    st.ResumeTiming();
  }
  st.counters["mediana_ms"] = banco_bench::percentil(ms, 0.5);
  st.counters["p95_ms"] = banco_bench::percentil(ms, 0.95);
}

void BM_TransformMover(benchmark::State& st) { medir(st, 2000, 1500, 1.5f, 0.5f); }
// The middle-right handle at (3800, 1500).
void BM_TransformEscalar(benchmark::State& st) { medir(st, 3800, 1500, -1.0f, 0.0f); }
// The rotation handle 26 px above the top-middle handle (2000, 200).
void BM_TransformRotar(benchmark::State& st) { medir(st, 2000, 174, 3.0f, 0.0f); }

BENCHMARK(BM_TransformMover)->Unit(benchmark::kMillisecond)->Iterations(10)->ArgName("solo_cpu")->Arg(0)->Arg(1);
BENCHMARK(BM_TransformEscalar)->Unit(benchmark::kMillisecond)->Iterations(10)->ArgName("solo_cpu")->Arg(0)->Arg(1);
BENCHMARK(BM_TransformRotar)->Unit(benchmark::kMillisecond)->Iterations(10)->ArgName("solo_cpu")->Arg(0)->Arg(1);

}  // namespace

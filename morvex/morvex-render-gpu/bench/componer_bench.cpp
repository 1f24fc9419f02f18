// GPU against CPU composition of a 4000 × 3000 canvas of ten layers (two bands on the GPU).
// On lavapipe the GPU path is a CPU running shaders and is not expected to win.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "morvex_render/componer.hpp"
#include "morvex_render_gpu/compositor.hpp"
#include "morvex_tiles/almacen.hpp"

namespace {

using morvex_core::Capa;
using morvex_core::ModoFusion;

// Twelve million pixels: at 4 bytes each, a layer's buffer takes 48 MB and the ten together 480
// MB.
constexpr std::uint32_t kW = 4000, kH = 3000;

std::vector<std::uint8_t> ruido(std::size_t n, std::uint64_t semilla) {
  std::vector<std::uint8_t> b(n);
  // A xorshift state of zero would stay zero for good; the odd multiplier and the + 1 keep it
  // nonzero for the seeds 1 to 10 used here. The same seed gives the same bytes on every run.
  std::uint64_t s = semilla * 0x9E3779B97F4A7C15ull + 1;
  for (auto& v : b) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = static_cast<std::uint8_t>(s >> 29);
  }
  return b;
}

struct Documento {
  morvex_core::Lienzo lienzo{kW, kH, {}};
  morvex_tiles::AlmacenEnMemoria store;
  Documento() {
    const ModoFusion modos[] = {ModoFusion::Normal,     ModoFusion::Multiplicar, ModoFusion::Pantalla,
                                ModoFusion::Superponer, ModoFusion::LuzSuave,    ModoFusion::Diferencia,
                                ModoFusion::HslColor,   ModoFusion::Normal,      ModoFusion::Disolver,
                                ModoFusion::Aclarar};
    for (int k = 0; k < 10; ++k) {
      // A seed per layer gives ten different buffers, with alpha as random as the colour.
      Capa c = Capa::raster("capa", store.insertar(ruido(std::size_t{kW} * kH * 4, k + 1)));
      c.modo = modos[k];
      c.opacidad = k == 0 ? 1.0f : 0.8f;
      lienzo.apilar(std::move(c));
    }
  }
};

const Documento& documento() {
  // Built on the first call and shared by both benchmarks, ahead of their timed loops.
  static const Documento d;
  return d;
}

void BM_ComponerCpu(benchmark::State& state) {
  const Documento& d = documento();
  for (auto _ : state) {
    auto img = morvex_render::componer(d.lienzo, d.store);
    if (!img) state.SkipWithError(img.error().mensaje().c_str());
    benchmark::DoNotOptimize(img);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH * 10);
}
BENCHMARK(BM_ComponerCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComponerGpu(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static keeps one device, or one failure, for them all.
  static std::optional<morvex_render_gpu::Compositor> c = [] {
    // The software device too: this is the comparison it exists for.
    setenv("MORVEX_GPU_SOFTWARE", "1", 1);
    auto r = morvex_render_gpu::Compositor::nuevo();
    unsetenv("MORVEX_GPU_SOFTWARE");
    return r ? std::optional(std::move(*r)) : std::nullopt;
  }();
  if (!c) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  const Documento& d = documento();
  for (auto _ : state) {
    // 7,340,032 pixels a band over 4000 a row gives 1835 rows, so the bands have 1835 and 1165.
    auto img = c->componer_con_bandas(d.lienzo, d.store, c->calcular_bandas(kW, kH));
    if (!img) state.SkipWithError(img.error().mensaje().c_str());
    benchmark::DoNotOptimize(img);
  }
  // Counts layer pixels, canvas pixels times ten layers, as the CPU benchmark does, so the two
  // rates compare directly.
  state.SetItemsProcessed(state.iterations() * std::int64_t{kW} * kH * 10);
}
// Wall time, since the calling thread's CPU time would miss the wait for the device.
BENCHMARK(BM_ComponerGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"
#include "platform/large_blocks.hpp"
#include "transformar.hpp"

namespace {

using namespace morvex_paint;

constexpr std::uint32_t W = 4000, H = 3000;

// One brush segment across a 4000 × 3000 layer (3601 discs). Args: radius, hardness × 100.
void BM_TrazoPincel(benchmark::State& st) {
  std::vector<std::uint8_t> capa = buffer_relleno(W, H, 0xFF808080u);
  const auto r = static_cast<std::int32_t>(st.range(0));
  const float dureza = static_cast<float>(st.range(1)) / 100.0f;
  for (auto _ : st) {
    trazar_linea_pincel(capa, W, H, 200, 300, 3800, 2700, r, 0xFF2040C0u, false, dureza, std::nullopt);
    benchmark::DoNotOptimize(capa.data());
  }
  st.SetItemsProcessed(st.iterations() * 3601);
}
BENCHMARK(BM_TrazoPincel)->ArgsProduct({{3, 20, 64}, {50, 100}})->Unit(benchmark::kMillisecond);

// The same segment with a translucent colour: every pixel of the disc goes through source-over.
void BM_TrazoPincelTranslucido(benchmark::State& st) {
  std::vector<std::uint8_t> capa = buffer_relleno(W, H, 0xFF808080u);
  const auto r = static_cast<std::int32_t>(st.range(0));
  for (auto _ : st) {
    trazar_linea_pincel(capa, W, H, 200, 300, 3800, 2700, r, 0x802040C0u, false, 1.0f, std::nullopt);
    benchmark::DoNotOptimize(capa.data());
  }
}
BENCHMARK(BM_TrazoPincelTranslucido)->Arg(20)->Arg(64)->Unit(benchmark::kMillisecond);

using FnDisco = void (*)(std::span<std::uint8_t>, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                         std::int32_t, std::uint32_t, bool, float, std::optional<CajaPx>);

// One disc of radius 64 in the middle of the layer: the span version against the per-pixel
// reference. Arg: hardness × 100.
void BM_Disco64(benchmark::State& st, FnDisco estampar) {
  std::vector<std::uint8_t> capa = buffer_relleno(W, H, 0xFF808080u);
  const float dureza = static_cast<float>(st.range(0)) / 100.0f;
  for (auto _ : st) {
    estampar(capa, W, H, 2000, 1500, 64, 0xFF2040C0u, false, dureza, std::nullopt);
    benchmark::DoNotOptimize(capa.data());
  }
}
BENCHMARK_CAPTURE(BM_Disco64, spans, &estampar_disco)->Arg(50)->Arg(100);
BENCHMARK_CAPTURE(BM_Disco64, referencia, &estampar_disco_referencia)->Arg(50)->Arg(100);

// A bucket fill that floods the left half of a 4000 × 3000 buffer (the result is a new buffer).
void BM_BaldeMitad(benchmark::State& st) {
  std::vector<std::uint8_t> buf = buffer_relleno(W, H, 0xFF0000FFu);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = W / 2; x < W; ++x) buf[(std::size_t{y} * W + x) * 4 + 1] = 200;
  for (auto _ : st) {
    auto r = flood_fill(buf, W, H, 10, 10, 0xFF00FF00u, 16, std::nullopt);
    benchmark::DoNotOptimize(r);
  }
  st.SetItemsProcessed(st.iterations() * W / 2 * H);
}
BENCHMARK(BM_BaldeMitad)->Unit(benchmark::kMillisecond);

// The magic wand over the same half.
void BM_VaritaMitad(benchmark::State& st) {
  std::vector<std::uint8_t> buf = buffer_relleno(W, H, 0xFF0000FFu);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = W / 2; x < W; ++x) buf[(std::size_t{y} * W + x) * 4 + 1] = 200;
  for (auto _ : st) {
    auto r = flood_mascara(buf, W, H, 10, 10, 16);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_VaritaMitad)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> mascara_de_prueba() {
  std::vector<std::uint8_t> m(std::size_t{W} * H);
  std::mt19937 rng(1);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) m[y * W + x] = (x / 97 + y / 61) % 2 ? 255 : (rng() % 8 == 0 ? 128 : 0);
  return m;
}

// Feathering a 4000 × 3000 mask. Arg: radius.
void BM_Desenfocar(benchmark::State& st) {
  const std::vector<std::uint8_t> m = mascara_de_prueba();
  for (auto _ : st) {
    auto r = desenfocar_mascara(m, W, H, static_cast<std::int32_t>(st.range(0)));
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_Desenfocar)->Arg(2)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

// Growing a 4000 × 3000 mask. Arg: radius.
void BM_Crecer(benchmark::State& st) {
  const std::vector<std::uint8_t> m = mascara_de_prueba();
  for (auto _ : st) {
    auto r = morfologia_mascara(m, W, H, static_cast<std::int32_t>(st.range(0)));
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_Crecer)->Arg(2)->Arg(128)->Unit(benchmark::kMillisecond);

// A free-transform drag step's resampling of a 4000 × 3000 layer, opaque but for a clear border
// of 200 (78 % of the canvas). Args: the matrix (0 a fractional move, 1 a scale up with a turn
// of 0.3 rad, 2 a scale down), the threads (0: all the bands allow), the loop (0 the pixel loop
// the vector one is held to, 1 the vector one where the processor has it). The output buffer
// comes from the large-block pool as in the editor.
void BM_TransformarAfin(benchmark::State& st) {
  std::vector<std::uint8_t> capa(std::size_t{W} * H * 4, 0);
  for (std::size_t y = 200; y < H - 200; ++y)
    for (std::size_t x = 200; x < W - 200; ++x) {
      auto* p = capa.data() + (y * W + x) * 4;
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y), p[3] = 255;
    }
  struct Matriz {
    double sx, sy, angulo, tx, ty;
  };
  constexpr Matriz kMatrices[] = {{1, 1, 0, 37.5, -12.25}, {1.07, 1.03, 0.3, 5, 3}, {0.8, 0.9, 0, 0, 0}};
  const Matriz& mz = kMatrices[st.range(0)];
  const auto hilos = static_cast<unsigned>(st.range(1));
  const auto via = st.range(2) != 0 ? detalle::ViaAfin::avx2 : detalle::ViaAfin::escalar;
  const HilosEnBandas tope(hilos ? hilos : kMaxHilosBandas);
  for (auto _ : st) {
    auto out = detalle::transformar_afin_por(via, capa, W, H, {2000, 1500, mz.sx, mz.sy, mz.angulo, mz.tx, mz.ty});
    benchmark::DoNotOptimize(out.data());
  }
  st.SetLabel(platform::sys::large_blocks_back_operator_new() ? "bloques grandes" : "malloc");
}
BENCHMARK(BM_TransformarAfin)
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {0, 1}})
    ->ArgNames({"matriz", "hilos", "vector"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p95", [](const std::vector<double>& v) {
      auto s = v;
      std::sort(s.begin(), s.end());
      return s.empty() ? 0.0 : s[std::min(s.size() - 1, static_cast<std::size_t>(0.95 * double(s.size())))];
    });

}  // namespace

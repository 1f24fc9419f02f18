/*
 * Times the in-place RGB adjustments on a 4000 × 3000 image of four bytes per pixel, with one
 * benchmark per operation. The noise image is built once, on first use, and each benchmark run
 * works on its own copy.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "morvex_core/pixel.hpp"

using namespace morvex_core;

namespace {
std::vector<std::uint8_t>& imagen() {
  static std::vector<std::uint8_t> img = [] {
    std::vector<std::uint8_t> v(std::size_t{4000} * 3000 * 4);
    // The fixed seed gives the same bytes on every run, so timings can be compared.
    std::uint32_t x = 12345;
    for (auto& b : v) {
      x = x * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
  }();
  return img;
}

void kernel(benchmark::State& state, OpLocal op) {
  auto buf = imagen();
  for (auto _ : state) {
    // Each pass adjusts the output of the pass before, not the original image.
    pixel::ajustar_rgb_inplace(op, buf);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buf.size()));
}
}  // namespace

BENCHMARK_CAPTURE(kernel, Invertir_4000x3000, OpLocal{OpLocal::Invertir{}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, Brillo_4000x3000, OpLocal{OpLocal::Brillo{0.1f}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, Contraste_4000x3000, OpLocal{OpLocal::Contraste{1.3f}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, Niveles_4000x3000, OpLocal{OpLocal::Niveles{0.1f, 0.9f, 1.4f}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, Curvas_4000x3000, OpLocal{OpLocal::Curvas{{{0, 0}, {0.3f, 0.2f}, {0.7f, 0.85f}, {1, 1}}}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, Saturacion_4000x3000, OpLocal{OpLocal::Saturacion{1.4f}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, Tonalidad_4000x3000, OpLocal{OpLocal::Tonalidad{40}})->Unit(benchmark::kMillisecond);

// Writing a drawing of many shapes (each a closed curve with a fill, a stroke and every tenth
// a gradient) as SVG.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foreign_svg/exportar.hpp"

namespace {

using namespace morvex_core;

std::vector<ParamsVector> dibujo(std::size_t n) {
  std::vector<ParamsVector> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Shapes sit on a grid of 100 per row: shape 250 is column 50, row 2, at 515, 15.4. Ten
    // thousand fill 100 rows, whose start points fit the 1030 × 770 canvas.
    const float cx = float(i % 100) * 10.3f, cy = float(i / 100) * 7.7f;
    auto& p = v[i];
    p.comandos.push_back(ComandoPath::MoverA{cx, cy});
    for (int k = 0; k < 8; ++k)
      p.comandos.push_back(ComandoPath::CurvaA{cx + k * 1.1f, cy - 2.5f, cx + k * 1.7f, cy + 3.25f, cx + k, cy + 0.5f});
    p.comandos.push_back(ComandoPath::Cerrar{});
    // Red wraps every 256 shapes. Even shapes are translucent, which includes every one with a
    // gradient.
    p.relleno = Color{std::uint8_t(i), 80, 200, std::uint8_t(i % 2 ? 255 : 128)};
    if (i % 10 == 0) p.gradiente = Gradiente::lineal(cx, cy, cx + 8, cy + 8, {255, 0, 0, 255}, {0, 0, 255, 200});
    p.trazo = Color{0, 0, 0, 255};
    p.ancho_trazo = 1.5f;
  }
  return v;
}

void BM_ExportarSvg(benchmark::State& state) {
  // Built before the timed loop, so only the writing is measured.
  const auto formas = dibujo(std::size_t(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string s = foreign_svg::exportar_svg(formas, 1030, 770);
    // The input never changes, so the last run's size stands for each iteration in the byte total
    // below.
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_ExportarSvg)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

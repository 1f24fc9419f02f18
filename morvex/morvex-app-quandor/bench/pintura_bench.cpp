// One brush drag step (the arm `update` calls for it) with its recomposition on a 4000 × 3000
// canvas: radius 3 and 20, 1 and 10 layers, and with a blur derived from the painted layer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "compose.hpp"
#include "ops/pintura/mensajes.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;

constexpr std::uint32_t W = 4000, H = 3000;

model::Model documento(int capas, bool desenfoque) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  for (int i = 0; i < capas; ++i)
    l.apilar(Capa::raster("c" + std::to_string(i),
                          a.insertar(std::vector<std::uint8_t>(std::size_t{W} * H * 4, static_cast<std::uint8_t>(20 * i + 10)))));
  const auto activa = l.capas.back().id;
  if (desenfoque) {
    const morvex_core::TransformacionPixel blur{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Blur{2.0f}}};
    l.apilar(Capa::derivada("blur", activa, blur, l.capas.back().hash));
  }
  auto m = model::modelo_inicial(std::move(l), std::move(a), activa, "", model::DocAbierto{});
  compose::aplicar_y_recomponer(m);
  m.pasos.cerrar(std::nullopt);
  return m;
}

double percentil(const std::vector<double>& v, double p) {
  auto s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[std::min(s.size() - 1, static_cast<std::size_t>(p * double(s.size())))];
}

// args: radius, layers, derived blur above. The view is the canvas at 1:1.
void BM_PincelArrastrar(benchmark::State& st) {
  auto m = documento(static_cast<int>(st.range(1)), st.range(2) != 0);
  m.radio_pincel = static_cast<std::int32_t>(st.range(0));
  m.color = model::Color{200, 30, 30, 255};
  m = ops::pintura::mensajes::pincel_presionar(std::move(m), {1000, 1500, float(W), float(H)});
  float paso = 7;
  for (auto _ : st) {
    m = ops::pintura::mensajes::pincel_arrastrar(std::move(m), {paso, 3});
    paso = -paso;  // back and forth over fresh pixels' edge, so every step changes the layer
  }
  m = ops::pintura::mensajes::pincel_soltar(std::move(m));
}
BENCHMARK(BM_PincelArrastrar)
    ->ArgNames({"radio", "capas", "derivada"})
    ->Args({3, 1, 0})
    ->Args({20, 1, 0})
    ->Args({3, 10, 0})
    ->Args({20, 10, 0})
    ->Args({3, 1, 1})
    ->Args({20, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(8)
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentil(v, 0.95); })
    ->ReportAggregatesOnly(true);

}  // namespace

// One clone and one heal drag step (radius 20, the arm `update` calls) with its recomposition on
// a 4000 × 3000 canvas, and one parameter slider step on a layer derived by a blur.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <algorithm>
#include <vector>

#include "compose.hpp"
#include "ops/capas/parametros_mensajes.hpp"
#include "ops/pintura/clon_mensajes.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;

constexpr std::uint32_t W = 4000, H = 3000;

// A layer with a diagonal pattern, so that every copied pixel differs from the one it covers.
std::vector<std::uint8_t> patron() {
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      auto* p = px.data() + (std::size_t{y} * W + x) * 4;
      p[0] = std::uint8_t(x * 7 + y * 3), p[1] = std::uint8_t(x * 5), p[2] = std::uint8_t(y * 11), p[3] = 255;
    }
  return px;
}

model::Model documento(bool desenfoque) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  l.apilar(Capa::raster("base", a.insertar(patron())));
  const auto base = l.capas.back().id;
  auto activa = base;
  if (desenfoque) {
    const morvex_core::TransformacionPixel blur{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Blur{2.0f}}};
    l.apilar(Capa::derivada("blur", base, blur, l.capas.back().hash));
    activa = l.capas.back().id;
  }
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

using banco_bench::percentil;

// arg: heal (1) or clone (0). The view is the canvas at 1:1; the source is 301 px up-left and
// every step moves 3 px right over pixels not painted yet.
void BM_ClonArrastrar(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento(false);
  m.herramienta = st.range(0) ? model::Herramienta::Sanar : model::Herramienta::Clonar;
  m.radio_pincel = 20;
  m.dureza_pincel = 0.5f;
  m.origen_clon = model::PuntoPx{700, 1200};
  m = ops::pintura::mensajes_clon::presionar(std::move(m), {1000, 1500, float(W), float(H)});
  for (auto _ : st) m = ops::pintura::mensajes_clon::arrastrar(std::move(m), {3, 0});
  m = ops::pintura::mensajes_clon::soltar(std::move(m));
}
BENCHMARK(BM_ClonArrastrar)
    ->ArgNames({"sanar"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(8)
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentil(v, 0.95); })
    ->ReportAggregatesOnly(true);

// One "p:blur" slider step on the derived layer: the step is recorded, the blur regenerated and
// the canvas recomposed.
void BM_ParametroBlur(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento(true);
  const auto id = *m.capa_activa;
  const auto p = model::ParametroSlider::de(model::ParametroSlider::Caso::Blur);
  float paso = 0.25f;
  for (auto _ : st) {
    m = ops::capas::mensajes_parametros::parametro_derivada(std::move(m), {p, id, paso});
    paso = -paso;
  }
}
BENCHMARK(BM_ParametroBlur)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentil(v, 0.95); })
    ->ReportAggregatesOnly(true);

}  // namespace

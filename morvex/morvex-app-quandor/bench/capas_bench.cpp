// The header and the layers panel of a document with 100, 1,000 and 5,000 layers (a group every
// ten, every other layer inside one), built, mounted and laid out as a frame does (memo subtrees
// spliced from the frames' registry).
#include <benchmark/benchmark.h>

#include "cuadro.hpp"
#include "documento.hpp"
#include "vistas/capas.hpp"

namespace {

using namespace morvex;
namespace qc = quandor_compositor;

void BM_HeaderYPanel(benchmark::State& st) {
  const model::Model m = banco_bench::capas_en_grupos(int(st.range(0)));
  const auto tema = quandor_theme::Theme::default_();
  banco_bench::Cuadro cuadro;
  auto uno = [&] {
    std::vector<qc::View> partes;
    partes.push_back(view::capas::header(tema, m.lienzo, m.estado, m.etiqueta_proveedor, m.zoom, m.herramienta, m.color));
    partes.push_back(view::capas::panel_capas(tema, m));
    auto raiz = qc::View::new_()
                    .width_px(300)
                    .flex_direction(platform::layout::FlexDirection::column)
                    .children(std::move(partes));
    benchmark::DoNotOptimize(cuadro(std::move(raiz), 300, 720));
  };
  uno();  // fonts, text layouts and memo subtrees warm, as in a running window
  for (auto _ : st) uno();
  st.counters["nodos"] = double(cuadro.nodos);
}
BENCHMARK(BM_HeaderYPanel)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

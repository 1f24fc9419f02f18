// The header and the layers panel of a document with 100 and 1,000 layers (a group every ten,
// every other layer inside one), built, mounted and laid out as a frame does.
#include <benchmark/benchmark.h>

#include "documento.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"
#include "vistas/capas.hpp"

namespace {

using namespace morvex;
namespace qc = quandor_compositor;

void BM_HeaderYPanel(benchmark::State& st) {
  const model::Model m = banco_bench::capas_en_grupos(int(st.range(0)));
  const auto tema = quandor_theme::Theme::default_();
  qc::Typesetter ts;
  quandor_layout::LayoutTree tree;
  for (auto _ : st) {
    std::vector<qc::View> partes;
    partes.push_back(view::capas::header(tema, m.lienzo, m.estado, m.etiqueta_proveedor, m.zoom, m.herramienta, m.color));
    partes.push_back(view::capas::panel_capas(tema, m));
    auto raiz = qc::View::new_()
                    .width_px(300)
                    .flex_direction(platform::layout::FlexDirection::column)
                    .children(std::move(partes));
    tree.clear();
    auto montado = qc::montaje::mount(tree, std::move(raiz));
    auto r = tree.compute_with_measure_reciclando(montado.root, 300, 720, qc::medicion::standard_measure(montado, ts),
                                                  std::nullopt);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_HeaderYPanel)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

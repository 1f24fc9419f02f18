// The header and the layers panel of a document with 100 and 1,000 layers (a group every ten,
// every other layer inside one), built, mounted and laid out as a frame does.
#include <benchmark/benchmark.h>

#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"
#include "vistas/capas.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
namespace qc = quandor_compositor;

model::Model documento(int capas) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = 64;
  l.alto = 64;
  const auto hash = a.insertar(std::vector<std::uint8_t>(64 * 64 * 4, 200));
  std::optional<morvex_core::Id> grupo;
  for (int i = 0; i < capas; ++i) {
    if (i % 10 == 0) {
      l.apilar(Capa::grupo("grupo " + std::to_string(i)));
      grupo = l.capas.back().id;
      continue;
    }
    Capa c = Capa::raster("capa " + std::to_string(i), hash);
    if (i % 2 == 0) c.padre = grupo;
    c.opacidad = i % 3 == 0 ? 0.5f : 1.0f;
    l.apilar(std::move(c));
  }
  const auto activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(a), activa, "listo", model::DocAbierto{});
}

void BM_HeaderYPanel(benchmark::State& st) {
  const model::Model m = documento(int(st.range(0)));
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

// The header and the layers panel of a document with 100, 1,000, 5,000 and 20,000 layers (a group every
// ten, every other layer inside one), built, mounted and laid out as a frame does (memo subtrees
// spliced from the frames' registry).
#include <benchmark/benchmark.h>

#include <algorithm>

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
BENCHMARK(BM_HeaderYPanel)->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// One step of the panel as the window shows it (the rows in view built, the others boxes of
// their height), over 20,000 layers in groups and over a `use` fan-out's 8,190: scrolling by a
// row, selecting another layer, folding a group and unfolding it, each step a frame's view,
// mount and layout of the panel.
enum class Paso { desplazar, seleccionar, plegar };
void BM_PasoDelPanel(benchmark::State& st) {
  model::Model m = st.range(0) == 0 ? banco_bench::capas_en_grupos(20000) : banco_bench::arbol_de_grupos(8190);
  const auto paso = static_cast<Paso>(st.range(1));
  const auto tema = quandor_theme::Theme::default_();
  banco_bench::Cuadro cuadro;
  float desde = 0;
  std::size_t k = 0;
  const auto grupo = std::find_if(m.lienzo.capas.rbegin(), m.lienzo.capas.rend(), [](const morvex_core::Capa& c) {
                       return std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase);
                     })->id;
  auto uno = [&] {
    auto raiz = qc::View::new_().width_px(300).flex_direction(platform::layout::FlexDirection::column);
    std::vector<qc::View> partes;
    partes.push_back(view::capas::panel_capas(tema, m, view::capas::Franja{desde, desde + 720}));
    benchmark::DoNotOptimize(cuadro(std::move(raiz).children(std::move(partes)), 300, 720));
  };
  uno();
  for (auto _ : st) {
    ++k;
    if (paso == Paso::desplazar) desde = float(k % 50) * 30;
    if (paso == Paso::seleccionar) m.capa_activa = m.lienzo.capas[m.lienzo.capas.size() - 1 - k % 20].id;
    if (paso == Paso::plegar && !m.grupos_plegados.erase(grupo)) m.grupos_plegados.insert(grupo);
    uno();
  }
  st.counters["nodos"] = double(cuadro.nodos);
}
BENCHMARK(BM_PasoDelPanel)
    ->ArgsProduct({{0, 1}, {int(Paso::desplazar), int(Paso::seleccionar), int(Paso::plegar)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

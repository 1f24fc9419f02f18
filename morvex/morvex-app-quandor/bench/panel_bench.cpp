// The operations panel of the selection and painting teeth with every section open: building
// the frame's panel (which measures it), measuring it alone, and the scroll clamp right after a
// frame (the measure reused) and after the open sections changed (measured again).
#include <benchmark/benchmark.h>

#include "documento.hpp"
#include "model.hpp"
#include "quandor_theme/theme.hpp"
#include "vistas/dientes.hpp"
#include "vistas/ops_panel.hpp"

namespace {

using namespace morvex;
using model::Diente;

model::Model abierto(Diente d) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = 64;
  l.alto = 64;
  l.apilar(morvex_core::Capa::raster("c", a.insertar(std::vector<std::uint8_t>(64 * 64 * 4, 90))));
  const auto id = l.capas.back().id;
  auto m = banco_bench::preparado(std::move(l), std::move(a), id);
  m.diente_abierto = d;
  m.secciones_abiertas[model::id(d)] = 0xFFFF;
  m.seleccion = model::CajaPx{1, 1, 20, 20};
  m.herramienta = d == Diente::Seleccion ? model::Herramienta::Varita : model::Herramienta::Pincel;
  return m;
}

const quandor_theme::Theme& tema() {
  static const quandor_theme::Theme t = quandor_theme::Theme::default_();
  return t;
}

void BM_PanelDelCuadro(benchmark::State& st) {
  const auto m = abierto(static_cast<Diente>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(view::ops_panel::panel_diente(tema(), m, m.diente_abierto));
}
BENCHMARK(BM_PanelDelCuadro)->Arg(int(Diente::Seleccion))->Arg(int(Diente::Pintura))->Unit(benchmark::kMicrosecond);

void BM_AltoDelPanel(benchmark::State& st) {
  const auto m = abierto(static_cast<Diente>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(view::ops_panel::alto_del_panel(m, m.diente_abierto));
}
BENCHMARK(BM_AltoDelPanel)->Arg(int(Diente::Seleccion))->Arg(int(Diente::Pintura))->Unit(benchmark::kMicrosecond);

// A wheel step after a frame of the same panel: the clamp takes the frame's height.
void BM_DesplazarTrasElCuadro(benchmark::State& st) {
  auto m = abierto(Diente::Seleccion);
  (void)view::ops_panel::panel_diente(tema(), m, m.diente_abierto);
  for (auto _ : st) {
    m = view::dientes::panel_scroll(std::move(m), 3.0f);
    benchmark::DoNotOptimize(m.scroll_panel);
  }
}
BENCHMARK(BM_DesplazarTrasElCuadro)->Unit(benchmark::kMicrosecond);

// A wheel step whose panel no frame has shown (open sections changed since): measured.
void BM_DesplazarSinCuadro(benchmark::State& st) {
  auto m = abierto(Diente::Seleccion);
  (void)view::ops_panel::panel_diente(tema(), m, m.diente_abierto);
  m.secciones_abiertas[model::id(Diente::Seleccion)] = 0x1E;
  for (auto _ : st) {
    m = view::dientes::panel_scroll(std::move(m), 3.0f);
    benchmark::DoNotOptimize(m.scroll_panel);
  }
}
BENCHMARK(BM_DesplazarSinCuadro)->Unit(benchmark::kMicrosecond);

}  // namespace

// The tool rail with each tooth open, as one frame pays for it: the rail and its drawer built
// from the model (the panel's height measured on the way), mounted and laid out at the rail's
// size. The document is the demonstration canvas with a stroked vector layer on top, active,
// so the shapes tooth builds its longest body.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "arranque.hpp"
#include "documento.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "vistas/dientes.hpp"

namespace {

using namespace morvex;
namespace qc = quandor_compositor;

constexpr float kRielW = 460 + 44, kRielH = 720;

model::Model documento() {
  auto d = arranque::demo();
  morvex_core::ParamsVector p;
  using morvex_core::ComandoPath;
  p.comandos = {ComandoPath::MoverA{10, 10}, ComandoPath::LineaA{200, 10}, ComandoPath::LineaA{200, 120},
                ComandoPath::Cerrar{}};
  p.relleno = model::Color{255, 128, 0, 255};
  p.trazo = model::Color{0, 0, 0, 255};
  p.ancho_trazo = 2;
  const std::vector<std::uint8_t> vacio(std::size_t{d.lienzo.ancho} * d.lienzo.alto * 4, 0);
  d.lienzo.apilar(morvex_core::Capa::vector("forma", d.almacen.insertar(vacio), std::move(p)));
  const model::Id activa = d.lienzo.capas.back().id;
  return model::modelo_inicial(std::move(d.lienzo), std::move(d.almacen), activa, "", model::DocAbierto{});
}

const quandor_theme::Theme& tema() {
  static const quandor_theme::Theme t = quandor_theme::Theme::default_();
  return t;
}

void BM_RielConDiente(benchmark::State& state) {
  model::Model m = documento();
  m.diente_abierto = static_cast<model::Diente>(state.range(0));
  m.sidebar_derecho.width = 460;
  qc::Typesetter ts;
  std::size_t nodos = 0;
  for (auto _ : state) {
    quandor_layout::LayoutTree arbol;
    std::vector<qc::View> uno;
    uno.push_back(view::dientes::sidebar_derecho(tema(), m));
    auto montado = qc::montaje::mount(arbol, qc::View::new_().width_px(kRielW).height_px(kRielH).children(std::move(uno)));
    auto layout = arbol.compute_with_measure_reciclando(montado.root, kRielW, kRielH,
                                                        qc::medicion::standard_measure(montado, ts), std::nullopt);
    benchmark::DoNotOptimize(layout);
    nodos = montado.nodes.size();
  }
  state.counters["nodos"] = double(nodos);
}
BENCHMARK(BM_RielConDiente)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// The rail with the canvas tooth open (the start-up default) over a deep tree of groups: its
// flatten button counts the layers shown, walking each one's parents.
void BM_RielLienzoArbol(benchmark::State& state) {
  model::Model m = banco_bench::arbol_de_grupos(int(state.range(0)));
  m.diente_abierto = model::Diente::Lienzo;
  m.sidebar_derecho.width = 460;
  for (auto _ : state) benchmark::DoNotOptimize(view::dientes::sidebar_derecho(tema(), m));
}
BENCHMARK(BM_RielLienzoArbol)->Arg(1000)->Arg(4000)->Arg(8190)->Unit(benchmark::kMillisecond);

}  // namespace

// The document rail of a document with 100 (1,000, 5,000) layers and a history of 64 steps in a
// binary tree (every step branches), both sections open: the whole rail built, measured,
// mounted and laid out as a frame does; the accordion's measure alone; the history panel alone;
// and the drawer's scroll arm with the height the last frame measured.
#include <benchmark/benchmark.h>

#include <variant>

#include "cuadro.hpp"
#include "documento.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "vistas/docs.hpp"
#include "vistas/medidas.hpp"

namespace {

using namespace morvex;
namespace qc = quandor_compositor;

constexpr float kW = 344, kH = 720;  // the rail and its 300-px drawer, the window's height

model::Model documento(int capas, std::size_t pasos) {
  model::Model m = banco_bench::capas_en_grupos(capas, model::DocAbierto{"a.png", {}, {}});
  m.docs.push_back({"b.png", {}, {}});
  // Step k's parent is (k − 1) / 2: every step up to the middle has two children.
  m.pasos.pasos.assign(pasos + 1, morvex_core::Paso{});
  for (std::size_t k = 1; k <= pasos; ++k) {
    auto& p = m.pasos.pasos[k];
    p.padre = (k - 1) / 2;
    p.desde = k;
    p.hasta = k + 1 + k % 3;
    if (k % 4 == 0) p.clave = morvex_core::ClaveFusion{{}, "opacidad"};
    m.pasos.pasos[(k - 1) / 2].hijos.push_back(k);
  }
  m.pasos.cursor = pasos;
  m.secciones_doc = 3;
  return m;
}

const quandor_theme::Theme& tema() {
  static const quandor_theme::Theme t = quandor_theme::Theme::default_();
  return t;
}

// The window's root holding only the left rail.
qc::View riel(const model::Model& m) {
  return qc::View::new_().width_px(kW).height_px(kH).children([&] {
    std::vector<qc::View> k;
    k.push_back(view::docs::sidebar_izquierdo(tema(), m));
    return k;
  }());
}

// The topmost group (the top layer when there is none): the one the fold benches fold.
model::Id grupo_de_arriba(const model::Model& m) {
  for (auto it = m.lienzo.capas.rbegin(); it != m.lienzo.capas.rend(); ++it)
    if (std::holds_alternative<morvex_core::ClaseCapa::Grupo>(it->clase)) return it->id;
  return m.lienzo.capas.back().id;
}

void BM_RielIzquierdo(benchmark::State& st) {
  const model::Model m = documento(int(st.range(0)), 64);
  banco_bench::Cuadro cuadro;
  auto uno = [&] {
    auto raiz = riel(m);
    benchmark::DoNotOptimize(cuadro(std::move(raiz), kW, kH));
  };
  uno();  // fonts, text layouts and memo subtrees warm, as in a running window
  for (auto _ : st) uno();
  st.counters["nodos"] = double(cuadro.nodos);
}
BENCHMARK(BM_RielIzquierdo)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same frame painted into the frame's scene through the repaint cache, as the window does
// after layout (the rows' texts laid out for drawing; no rasterising).
void BM_RielIzquierdoPintado(benchmark::State& st) {
  const model::Model m = documento(int(st.range(0)), 64);
  banco_bench::Cuadro cuadro;
  qc::RepaintCache cache;
  platform::scene::Scene escena;
  auto uno = [&] {
    auto raiz = riel(m);
    benchmark::DoNotOptimize(cuadro(std::move(raiz), kW, kH));
    escena.reset();
    qc::cache::paint_cached(escena, *cuadro.previo, *cuadro.previo_layout, cuadro.ts, std::nullopt, std::nullopt, cache);
  };
  uno();
  for (auto _ : st) uno();
}
BENCHMARK(BM_RielIzquierdoPintado)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A frame after each fold or unfold of the top group: the rows it hides or shows come and go,
// the tree changes shape and the accordion's height is measured again.
void BM_RielPlegando(benchmark::State& st) {
  model::Model m = documento(int(st.range(0)), 64);
  const model::Id grupo = grupo_de_arriba(m);
  banco_bench::Cuadro cuadro;
  auto uno = [&] {
    if (!m.grupos_plegados.erase(grupo)) m.grupos_plegados.insert(grupo);
    auto raiz = riel(m);
    benchmark::DoNotOptimize(cuadro(std::move(raiz), kW, kH));
  };
  uno();
  uno();
  for (auto _ : st) uno();
}
BENCHMARK(BM_RielPlegando)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same fold or unfold each frame, painted as the window does after layout.
void BM_RielPlegandoPintado(benchmark::State& st) {
  model::Model m = documento(int(st.range(0)), 64);
  const model::Id grupo = grupo_de_arriba(m);
  banco_bench::Cuadro cuadro;
  qc::RepaintCache cache;
  platform::scene::Scene escena;
  auto uno = [&] {
    if (!m.grupos_plegados.erase(grupo)) m.grupos_plegados.insert(grupo);
    auto raiz = riel(m);
    benchmark::DoNotOptimize(cuadro(std::move(raiz), kW, kH));
    escena.reset();
    qc::cache::paint_cached(escena, *cuadro.previo, *cuadro.previo_layout, cuadro.ts, std::nullopt, std::nullopt, cache);
  };
  uno();
  uno();
  for (auto _ : st) uno();
}
BENCHMARK(BM_RielPlegandoPintado)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The rail's first frame after a document of 2,000 (20,000) layers opens: a new typesetter and
// memo registry, the accordion's height not yet measured. Second argument 1: every layer row
// built (the rail before it built only the rows its scroll area shows), for comparison.
void BM_PrimerCuadroDelRiel(benchmark::State& st) {
  const model::Model m = documento(int(st.range(0)), 64);
  const bool pleno = st.range(1) != 0;
  for (auto _ : st) {
    view::medidas::docs() = {};
    banco_bench::Cuadro cuadro;
    auto raiz = qc::View::new_().width_px(kW).height_px(kH).children([&] {
      std::vector<qc::View> k;
      k.push_back(pleno ? view::docs::sidebar_izquierdo_pleno(tema(), m) : view::docs::sidebar_izquierdo(tema(), m));
      return k;
    }());
    benchmark::DoNotOptimize(cuadro(std::move(raiz), kW, kH));
  }
}
BENCHMARK(BM_PrimerCuadroDelRiel)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_AltoDelPanelDocumento(benchmark::State& st) {
  const model::Model m = documento(int(st.range(0)), 64);
  (void)view::docs::alto_del_panel_documento(m);
  for (auto _ : st) benchmark::DoNotOptimize(view::docs::alto_del_panel_documento(m));
}
// 800 and 1,000 layers lie either side of the text layouts the typesetter keeps between frames
// (two generations of 512): past it every frame shapes most rows' texts again.
BENCHMARK(BM_AltoDelPanelDocumento)->Arg(100)->Arg(800)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PanelHistorial(benchmark::State& st) {
  const model::Model m = documento(10, std::size_t(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(view::docs::panel_historial(tema(), m));
}
BENCHMARK(BM_PanelHistorial)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A wheel step after a frame: the arm reuses the frame's height.
void BM_DesplazarTrasUnCuadro(benchmark::State& st) {
  model::Model m = documento(100, 64);
  (void)view::docs::sidebar_izquierdo(tema(), m);
  float signo = 1;
  for (auto _ : st) {
    m = view::docs::panel_izq_scroll(std::move(m), 48 * signo);
    signo = -signo;
    benchmark::DoNotOptimize(m.scroll_docs);
  }
}
BENCHMARK(BM_DesplazarTrasUnCuadro)->Unit(benchmark::kMicrosecond);

// The rail over the binary tree of groups an SVG's `use` fan-out imports (8,190 layers, twelve
// levels deep), its drawer open at the top: the view alone, as the window's watchdog times it
// (the accordion's height already measured); the first view, which measures it; the whole frame
// (view, mount, layout); a wheel step's frame; and the frame after selecting a layer at the
// bottom of the stack (its bar above the rows).
model::Model arbol(int capas) {
  model::Model m = banco_bench::arbol_de_grupos(capas);
  m.cajon_docs_abierto = true;
  m.secciones_doc = 1;
  return m;
}

void BM_VistaDelRielArbol(benchmark::State& st) {
  const model::Model m = arbol(int(st.range(0)));
  view::medidas::docs() = {};
  benchmark::DoNotOptimize(view::docs::sidebar_izquierdo(tema(), m));
  for (auto _ : st) benchmark::DoNotOptimize(view::docs::sidebar_izquierdo(tema(), m));
}
BENCHMARK(BM_VistaDelRielArbol)->Arg(1000)->Arg(8190)->Unit(benchmark::kMillisecond);

void BM_PrimeraVistaDelRielArbol(benchmark::State& st) {
  const model::Model m = arbol(int(st.range(0)));
  for (auto _ : st) {
    view::medidas::docs() = {};
    benchmark::DoNotOptimize(view::docs::sidebar_izquierdo(tema(), m));
  }
}
BENCHMARK(BM_PrimeraVistaDelRielArbol)->Arg(1000)->Arg(8190)->Unit(benchmark::kMillisecond);

void BM_CuadroDelRielArbol(benchmark::State& st) {
  const model::Model m = arbol(int(st.range(0)));
  view::medidas::docs() = {};
  banco_bench::Cuadro cuadro;
  auto uno = [&] { benchmark::DoNotOptimize(cuadro(riel(m), kW, kH)); };
  uno();
  for (auto _ : st) uno();
  st.counters["nodos"] = double(cuadro.nodos);
}
BENCHMARK(BM_CuadroDelRielArbol)->Arg(1000)->Arg(8190)->Unit(benchmark::kMillisecond);

void BM_DesplazarRielArbol(benchmark::State& st) {
  model::Model m = arbol(int(st.range(0)));
  view::medidas::docs() = {};
  banco_bench::Cuadro cuadro;
  float signo = 1;
  auto uno = [&] {
    m = view::docs::panel_izq_scroll(std::move(m), 48 * signo);
    signo = -signo;
    benchmark::DoNotOptimize(cuadro(riel(m), kW, kH));
  };
  m.scroll_docs = 100000;
  uno();
  for (auto _ : st) uno();
}
BENCHMARK(BM_DesplazarRielArbol)->Arg(8190)->Unit(benchmark::kMillisecond);

void BM_SeleccionarCapaHonda(benchmark::State& st) {
  model::Model m = arbol(int(st.range(0)));
  view::medidas::docs() = {};
  banco_bench::Cuadro cuadro;
  const model::Id a = m.lienzo.capas.front().id, b = m.lienzo.capas[m.lienzo.capas.size() / 2].id;
  auto uno = [&] {
    m.capa_activa = m.capa_activa == a ? b : a;
    benchmark::DoNotOptimize(cuadro(riel(m), kW, kH));
  };
  uno();
  for (auto _ : st) uno();
}
BENCHMARK(BM_SeleccionarCapaHonda)->Arg(8190)->Unit(benchmark::kMillisecond);

}  // namespace

// The accessibility tree of 1,000 and 10,000 mounted nodes, publishing the geometry of 1,000
// measured nodes, and the frame profiler's own cost per frame while it is on.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "a11y.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_ui/geometria.hpp"
#include "quandor_ui/perf.hpp"

using namespace quandor_ui;
using quandor_compositor::Role;
using quandor_compositor::View;

namespace {

struct MountedView {
  quandor_layout::LayoutTree tree;
  quandor_compositor::Mounted m;
  quandor_layout::ComputedLayout layout;
};

// Rows of ten: a labelled button with a clickable plain child, a checkbox, plain boxes; every
// node carries a geometry id.
std::unique_ptr<MountedView> arbol(std::size_t n) {
  std::vector<View> filas;
  std::size_t done = 1;
  std::uint64_t gid = 1;
  while (done < n) {
    std::vector<View> fila;
    for (int k = 0; k < 10 && done + 2 < n; ++k) {
      View hijo = View().width_px(8).height_px(8).on_click(quandor_compositor::Message(k)).geometry_id(gid++);
      std::vector<View> uno;
      uno.push_back(std::move(hijo));
      View v = View().width_px(10).height_px(10).geometry_id(gid++).children(std::move(uno));
      if (k % 3 == 0) v = std::move(v).role(Role::Button).aria_label("botón");
      if (k % 3 == 1) v = std::move(v).role(Role::CheckBox).aria_checked(k % 2 == 0);
      fila.push_back(std::move(v));
      done += 2;
    }
    filas.push_back(View().flex_direction(platform::layout::FlexDirection::row).geometry_id(gid++).children(std::move(fila)));
    ++done;
  }
  static quandor_text::Typesetter ts;
  auto out = std::make_unique<MountedView>();
  out->m = quandor_compositor::montaje::mount(
      out->tree, View().flex_direction(platform::layout::FlexDirection::column).children(std::move(filas)));
  auto l = out->tree.compute_with_measure_reciclando(out->m.root, 1180, 720,
                                                     quandor_compositor::medicion::standard_measure(out->m, ts),
                                                     std::nullopt);
  if (l) out->layout = std::move(*l);
  return out;
}

void BM_BuildTree(benchmark::State& state) {
  auto m = arbol(std::size_t(state.range(0)));
  for (auto _ : state) {
    auto u = a11y::build_tree(m->m.nodes, m->layout, std::nullopt, "morvex", 1);
    benchmark::DoNotOptimize(u.nodes.data());
  }
  state.counters["nodes"] = double(m->m.nodes.size());
}
BENCHMARK(BM_BuildTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_PublicarGeometria(benchmark::State& state) {
  auto m = arbol(std::size_t(state.range(0)));
  for (auto _ : state) geometria::publish_frame(m->m.nodes, m->layout);
  state.counters["nodes"] = double(m->m.nodes.size());
}
BENCHMARK(BM_PublicarGeometria)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The marks of one frame and its sample; every 60th frame also writes the summary line (to
// /dev/null here).
void BM_PerfPerFrame(benchmark::State& state) {
  setenv("QUANDOR_PERF", "60", 1);
  if (!perf::interval()) {
    state.SkipWithError("QUANDOR_PERF was read before this benchmark set it");
    return;
  }
  std::FILE* err = std::freopen("/dev/null", "w", stderr);
  for (auto _ : state) {
    perf::FrameMeter med;
    for (auto m : {perf::FrameMeter::View, perf::FrameMeter::Mount, perf::FrameMeter::Layout,
                   perf::FrameMeter::Paint, perf::FrameMeter::Render, perf::FrameMeter::Passes,
                   perf::FrameMeter::Submit, perf::FrameMeter::GpuEnd, perf::FrameMeter::PresentEnd})
      med.marcar(m);
    perf::FrameSample s;
    s.nodos = 900;
    med.enviar(s);
  }
  (void)err;
}
BENCHMARK(BM_PerfPerFrame)->Unit(benchmark::kNanosecond);

}  // namespace

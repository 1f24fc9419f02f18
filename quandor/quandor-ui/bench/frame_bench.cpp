// Frames of a small editor-like app at 1180 × 720, offscreen on lavapipe through the fake
// window system: a full frame (view, mount, layout, paint, render) and the cheap path (the
// kept scene rendered again), and a full frame whose layer panel has a backdrop blur and whose
// canvas has a greyscale colour matrix (the GPU passes). The machine is shared: read the
// figures as rough.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>

#include "runtime.hpp"

using namespace quandor_ui;
namespace pw = platform::window;

namespace {

using quandor_compositor::Color;

// A menu bar, a tool rail, a canvas with a grid of swatches and a layer panel.
class Editor : public App {
 public:
  bool pasos = false;  // a frosted layer panel and a greyscale canvas
  Model init() override { return Model(0); }
  Model update(Model m, Msg, const Handle&) override { return m; }
  View view(const Model&) override {
    std::vector<View> swatches;
    for (int i = 0; i < 120; ++i)
      swatches.push_back(View().width_px(40).height_px(40).radius(4).background(
          Color::rgba8(std::uint8_t(i * 2), std::uint8_t(255 - i * 2), 128)));
    std::vector<View> layers;
    for (int i = 0; i < 12; ++i)
      layers.push_back(View().height_px(36).background(Color::rgba8(40, 44, 52)).radius(6));
    std::vector<View> body;
    body.push_back(View().width_px(48).background(Color::rgba8(30, 32, 38)));
    View canvas = View().flex_grow(1).padding_px(16).gap_px(8).flex_wrap(platform::layout::FlexWrap::wrap)
                      .background(Color::rgba8(60, 60, 60)).children(std::move(swatches));
    View panel = View().width_px(260).padding_px(8).gap_px(6).flex_direction(platform::layout::FlexDirection::column)
                     .background(Color::rgba8(30, 32, 38)).children(std::move(layers));
    if (pasos) {
      const std::array<float, 20> grey{0.299f, 0.587f, 0.114f, 0, 0, 0.299f, 0.587f, 0.114f, 0, 0,
                                       0.299f, 0.587f, 0.114f, 0, 0, 0,      0,      0,      1, 0};
      canvas = std::move(canvas).filters({quandor_compositor::FilterOp{quandor_compositor::FilterOp::ColorMatrix{grey}}});
      panel = std::move(panel).backdrop_blur(8);
    }
    body.push_back(std::move(canvas));
    body.push_back(std::move(panel));
    std::vector<View> root;
    root.push_back(View().height_px(28).background(Color::rgba8(22, 24, 28)));
    root.push_back(View().flex_grow(1).children(std::move(body)));
    return View().width_px(1180).height_px(720).flex_direction(platform::layout::FlexDirection::column)
        .children(std::move(root));
  }
  std::string title() override { return "bench"; }
  Msg on_file_drop(const std::string&) override { return {}; }
};

struct MountedView {
  pw::FakeEventLoop loop;
  Editor app;
  std::optional<Runtime> rt;
  explicit MountedView(bool pasos) {
    app.pasos = pasos;
    rt.emplace(app, Handle::proxy(loop.proxy()), RuntimeOptions{true});
    (void)loop.run(*rt);
  }
  void frame() {
    redraw::handle_redraw(app, *rt->state, rt->handle, [](float, float) {});
  }
};

MountedView& mounted(bool pasos = false) {
  static MountedView plain(false), with_steps(true);
  return pasos ? with_steps : plain;
}

void full_frames(benchmark::State& s, bool pasos) {
  auto& m = mounted(pasos);
  for (auto _ : s) {
    m.rt->state->invalidar_render();
    m.frame();
  }
  s.counters["fps"] = benchmark::Counter(double(s.iterations()), benchmark::Counter::kIsRate);
}
void BM_FullFrame(benchmark::State& s) { full_frames(s, false); }
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same frame plus one backdrop blur (σ 8 over 260 × 692) and one colour matrix
// (872 × 692) recorded and submitted.
void BM_FullFrameWithPasses(benchmark::State& s) { full_frames(s, true); }
BENCHMARK(BM_FullFrameWithPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheapFrame(benchmark::State& s) {
  auto& m = mounted();
  m.frame();  // leaves the cache in place
  for (auto _ : s) m.frame();
  s.counters["fps"] = benchmark::Counter(double(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheapFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// An idle window after its first frame: how often the loop woke and drew.
void BM_IdleAfterFirstFrame(benchmark::State& s) {
  for (auto _ : s) {
    pw::FakeEventLoop loop;
    Editor app;
    Runtime rt{app, Handle::proxy(loop.proxy()), RuntimeOptions{true}};
    (void)loop.run(rt);
    s.counters["wakeups"] = double(loop.wakeups());
    s.counters["frames"] = double(loop.redraws());
  }
}
BENCHMARK(BM_IdleAfterFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

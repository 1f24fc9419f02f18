// The over-layer pass at 1180 × 720, offscreen on lavapipe: a 300 × 200 over painter whose
// scene stays the same (the scratch is blended again without rendering) and one whose scene
// changes every frame inside the same 32-px cells (rendered again into the same scratch).
// Running the binary with QUANDOR_OVER_NOCACHE set gives the pass without reuse. Also one
// rebuild of the GPU stack after a device loss. The machine is shared: read the figures as
// rough.
#include <benchmark/benchmark.h>

#include <optional>

#include "eventloop/gpu_steps.hpp"
#include "runtime.hpp"

using namespace quandor_ui;
namespace pw = platform::window;

namespace {

int g_step = 0;  // what the changing painter draws

class Sobre : public App {
 public:
  bool changes = false;
  Model init() override { return Model(0); }
  Model update(Model m, Msg, const Handle&) override { return m; }
  View view(const Model&) override {
    namespace pl = platform::layout;
    const bool c = changes;
    std::vector<View> k;
    k.push_back(View()
                    .position(pl::Position::absolute)
                    .inset({pl::Dimension::px(400), pl::Dimension::autom(), pl::Dimension::px(200), pl::Dimension::autom()})
                    .width_px(300)
                    .height_px(200)
                    .paint_over([c](platform::scene::Scene& s, quandor_text::Typesetter&, quandor_compositor::PaintRect r) {
                      const double d = c ? double(g_step % 2) : 0.0;
                      s.fill(platform::scene::Fill::NonZero, platform::geometry::Affine::identity(),
                             platform::scene::Color{1, 0.5f, 0, 0.8f}, std::nullopt,
                             platform::geometry::RoundedRect::from_rect(
                                 platform::geometry::Rect{r.x + d, r.y, r.x + r.w, r.y + r.h}, 12));
                    }));
    return View().width_px(1180).height_px(720).background(quandor_compositor::Color::rgba8(40, 40, 48)).children(std::move(k));
  }
  std::string title() override { return "over"; }
  Msg on_file_drop(const std::string&) override { return {}; }
};

struct MountedView {
  pw::FakeEventLoop loop;
  Sobre app;
  std::optional<Runtime> rt;
  explicit MountedView(bool changes) {
    app.changes = changes;
    rt.emplace(app, Handle::proxy(loop.proxy()), RuntimeOptions{true});
    (void)loop.run(*rt);  // one full frame: the hit cache holds the laid-out tree
  }
};

void over_pass(benchmark::State& s, bool changes) {
  static MountedView still(false), moving(true);
  MountedView& m = changes ? moving : still;
  RuntimeState& st = *m.rt->state;
  auto frame = st.surface->acquire(*st.hal);
  if (!frame || !st.render_cache) {
    s.SkipWithError("no frame");
    return;
  }
  const auto& main = st.render_cache->main;
  std::uint64_t composite = 0, hits = 0;
  for (auto _ : s) {
    ++g_step;
    redraw::GpuSteps gpu(st);
    if (redraw::over_step(st, gpu, *frame, main, std::nullopt, std::nullopt, std::nullopt, std::nullopt)) {
      gpu.used_passes = true;
      ++composite;
    }
    hits += st.over_measures.cache;
    gpu.submit();
  }
  s.counters["composited"] = double(composite);
  s.counters["reused"] = double(hits);
}
void BM_OverPassUnchanged(benchmark::State& s) { over_pass(s, false); }
BENCHMARK(BM_OverPassUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_OverPassChangingScene(benchmark::State& s) { over_pass(s, true); }
BENCHMARK(BM_OverPassChangingScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// Device, offscreen image, renderer and post-compositors made again.
void BM_RebuildAfterDeviceLoss(benchmark::State& s) {
  static MountedView m(false);
  for (auto _ : s) {
    m.rt->state->device_lost = true;
    m.rt->rebuild_gpu_after_device_loss();
  }
}
BENCHMARK(BM_RebuildAfterDeviceLoss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

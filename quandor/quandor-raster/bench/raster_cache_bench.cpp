// The redraw's cheap path on the editor-like frame: rendering the kept scene again, which
// uploads the kept raster, against a frame whose scene changed (rasterise and upload).
#include <benchmark/benchmark.h>

#include "editor_frame.hpp"
#include "quandor_raster/renderer.hpp"

namespace {

struct Stack {
  quandor_hal::Hal hal;
  quandor_raster::Renderer renderer;
  platform::gpu::Image target;
};

Stack* stack() {
  static Stack* s = []() -> Stack* {
    auto h = quandor_hal::Hal::new_generico();
    if (!h) return nullptr;
    auto r = quandor_raster::Renderer::create(*h);
    auto t = h->device.create_image(bench_frame::kW, bench_frame::kH,
                                    platform::gpu::TextureFormat::of(platform::gpu::TextureFormat::Kind::Rgba8Unorm),
                                    platform::gpu::kImageSampled | platform::gpu::kImageStorage, "bench-intermediate");
    if (!r || !t) return nullptr;
    return new Stack{std::move(*h), std::move(*r), std::move(*t)};
  }();
  return s;
}

void frame(benchmark::State& state, bool same_scene) {
  Stack* s = stack();
  if (!s) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  const auto image = bench_frame::canvas_image();
  const auto labels = bench_frame::labels(bench_frame::Glyphs{});
  platform::scene::Scene a, b;
  bench_frame::paint(a, image, labels);
  bench_frame::paint(b, image, labels);
  b.fill(platform::scene::Fill::NonZero, platform::geometry::Affine::identity(), platform::scene::Color{1, 0, 0, 1},
         std::nullopt, platform::geometry::Rect{0, 0, 1, 1});
  bool flip = false;
  for (auto _ : state) {
    const auto& scene = same_scene || !flip ? a : b;
    flip = !flip;
    auto r = s->renderer.render_to_view(s->hal, scene, s->target, bench_frame::kW, bench_frame::kH, {0, 0, 0, 1});
    if (!r) state.SkipWithError(r.error().display().c_str());
  }
}

// An undo's frame: the history panel, a clipped layer, gains a row and loses it again while the
// status line above it changes; drawn where that reaches, against whole frames.
void history_row(benchmark::State& state, bool whole) {
  Stack* s = stack();
  if (!s) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  const auto image = bench_frame::canvas_image();
  const bench_frame::Glyphs glyphs;
  const auto labels = bench_frame::labels(glyphs);
  std::vector<platform::scene::GlyphRun> steps;
  for (int i = 0; i < 13; ++i) steps.push_back(glyphs.label("Pincel " + std::to_string(i), 12, 940, float(80 + 22 * i)));
  const platform::scene::GlyphRun status[] = {glyphs.label("12 pasos", 12, 940, 56), glyphs.label("13 pasos", 12, 940, 56)};
  auto paint = [&](platform::scene::Scene& sc, int rows) {
    bench_frame::paint(sc, image, labels);
    sc.draw_glyphs(status[rows - 12]);
    const auto I = platform::geometry::Affine::identity();
    sc.push_layer({}, 1, I, platform::geometry::Rect{920, 60, 1180, 380});
    for (int i = 0; i < rows; ++i) {
      sc.fill(platform::scene::Fill::NonZero, I, platform::scene::Color{0.25f, 0.3f, 0.4f, 1}, std::nullopt,
              platform::geometry::Rect{930, 64.0 + 22 * i, 1170, 84.0 + 22 * i});
      sc.draw_glyphs(steps[std::size_t(i)]);
    }
    sc.pop_layer();
  };
  platform::scene::Scene a, b;
  paint(a, 12);
  paint(b, 13);
  s->renderer.whole_frames_only(whole);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    s->renderer.target_intact(s->target);
    auto r = s->renderer.render_to_view(s->hal, flip ? b : a, s->target, bench_frame::kW, bench_frame::kH, {0, 0, 0, 1});
    if (!r) state.SkipWithError(r.error().display().c_str());
  }
  s->renderer.whole_frames_only(false);
}

void BM_HistoryRowPartial(benchmark::State& state) { history_row(state, false); }
void BM_HistoryRowWhole(benchmark::State& state) { history_row(state, true); }
BENCHMARK(BM_HistoryRowPartial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryRowWhole)->Unit(benchmark::kMillisecond);

void BM_CheapPathFrameKeptRaster(benchmark::State& state) { frame(state, true); }
void BM_CheapPathFrameRasterised(benchmark::State& state) { frame(state, false); }
BENCHMARK(BM_CheapPathFrameKeptRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheapPathFrameRasterised)->Unit(benchmark::kMillisecond);

}  // namespace

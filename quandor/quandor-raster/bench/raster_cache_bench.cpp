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

void BM_CheapPathFrameKeptRaster(benchmark::State& state) { frame(state, true); }
void BM_CheapPathFrameRasterised(benchmark::State& state) { frame(state, false); }
BENCHMARK(BM_CheapPathFrameKeptRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheapPathFrameRasterised)->Unit(benchmark::kMillisecond);

}  // namespace

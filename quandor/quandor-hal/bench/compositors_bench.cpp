// The post-compositors and the frame upload on the window stack's device (lavapipe here:
// correctness, not speed; each figure includes one submission and its fence wait).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "quandor_hal/compositors.hpp"

namespace {

using namespace quandor_hal;
using platform::gpu::TextureFormat;

Hal& stack() {
  static Hal h = [] {
    auto r = Hal::new_generico();
    if (!r) std::abort();
    return std::move(*r);
  }();
  return h;
}

Image target(std::uint32_t w, std::uint32_t h) {
  auto img = stack().device.create_image(w, h, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                         platform::gpu::kImageSampled | platform::gpu::kImageRender |
                                             platform::gpu::kImageStorage,
                                         "quandor-intermediate");
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 128);
  (void)stack().device.write_image(*img, 0, 0, w, h, px, std::size_t(w) * 4);
  return *img;
}

template <class F>
void submit(F&& record) {
  auto e = stack().device.create_encoder("bench");
  record(*e);
  (void)stack().device.submit_and_wait(std::move(*e));
}

void BM_Blur300(benchmark::State& state) {
  const float sigma = float(state.range(0));
  const Image t = target(300, 300);
  BlurCompositor b = BlurCompositor::create(stack());
  for (auto _ : state) submit([&](GraphicsEncoder& e) { b.blur(stack(), e, t, 300, 300, {0, 0, 300, 300}, sigma); });
}
BENCHMARK(BM_Blur300)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_ColorFilter300(benchmark::State& state) {
  const Image t = target(300, 300);
  ColorFilterCompositor c = ColorFilterCompositor::create(stack());
  const std::array<float, 20> m = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                                   0.3f, 0.59f, 0.11f, 0, 0, 0,     0,     0,     1, 0};
  for (auto _ : state) submit([&](GraphicsEncoder& e) { c.apply(stack(), e, t, 300, 300, {0, 0, 300, 300}, m); });
}
BENCHMARK(BM_ColorFilter300)->Unit(benchmark::kMillisecond);

void BM_OverlayComposite1180x720(benchmark::State& state) {
  const Image t = target(1180, 720), s = target(1180, 720);
  OverlayCompositor o = OverlayCompositor::create(stack());
  for (auto _ : state) submit([&](GraphicsEncoder& e) { o.composite(stack(), e, t, s); });
}
BENCHMARK(BM_OverlayComposite1180x720)->Unit(benchmark::kMillisecond);

void BM_Upload1180x720(benchmark::State& state) {
  const Image t = target(1180, 720);
  std::vector<std::uint8_t> px(1180 * 720 * 4, 77);
  for (auto _ : state) (void)stack().device.write_image(t, 0, 0, 1180, 720, px, 1180 * 4);
}
BENCHMARK(BM_Upload1180x720)->Unit(benchmark::kMillisecond);

}  // namespace

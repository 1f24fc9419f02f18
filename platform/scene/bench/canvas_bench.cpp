// Painting on a 4000 × 3000 image shown whole in a 1180 × 720 frame: each iteration changes a
// 40 × 40 dab of the image (while the previous frame still holds it, as the editor's frame does)
// and rasterises the next frame. `revisions:0/kept:0` is the plain road (a new image copied
// whole, converted and filtered whole every frame); `revisions:1/kept:1` revises the image and
// lets the rasteriser update its conversion and its kept samples under the dab only.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/scene_raster.hpp"

namespace {

using namespace platform::scene;

constexpr std::uint32_t kW = 4000, kH = 3000, kFrameW = 1180, kFrameH = 720;

std::shared_ptr<const ImageData> lienzo() {
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7 >> 4);
  return ImageData::create(kW, kH, std::move(px));
}

Scene cuadro(const std::shared_ptr<const ImageData>& img) {
  Scene s;
  s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(30, 32, 38), std::nullopt, Rect{0, 0, kFrameW, kFrameH});
  s.push_layer({}, 1, Affine::identity(), Rect{272, 60, 908, 700});
  const double esc = 636.0 / kW;
  s.fill(Fill::NonZero, Affine::translate(272, 60 + (640 - kH * esc) / 2) * Affine::scale(esc), ImageBrush{img},
         std::nullopt, Rect{0, 0, double(kW), double(kH)});
  s.pop_layer();
  return s;
}

void pincelada(std::vector<std::uint8_t>& px, PixelRect r, std::uint8_t v) {
  for (std::uint32_t y = r.y0; y < r.y1; ++y) std::memset(&px[(std::size_t{y} * kW + r.x0) * 4], v, (r.x1 - r.x0) * 4);
}

void BM_CanvasFrameAfterDab(benchmark::State& state) {
  const bool revisiones = state.range(0) != 0;
  Rasterizer r;
  r.keep_resampled_images(state.range(1) != 0);
  auto img = lienzo();
  Scene previo = cuadro(img);
  std::vector<std::uint8_t> out(std::size_t{kFrameW} * kFrameH * 4);
  (void)r.render(previo, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4);
  std::uint32_t paso = 0;
  for (auto _ : state) {
    const std::uint32_t x = 100 + (paso * 37) % (kW - 200), y = 100 + (paso * 53) % (kH - 200);
    const PixelRect dab{x, y, x + 40, y + 40};
    const std::uint8_t v = std::uint8_t(paso++);
    if (revisiones) {
      img = ImageData::revise(std::move(img), {&dab, 1}, [&](std::vector<std::uint8_t>& px) { pincelada(px, dab, v); });
    } else {
      auto px = ImageData::take_pixels(std::move(img));
      pincelada(px, dab, v);
      img = ImageData::create(kW, kH, std::move(px));
    }
    Scene s = cuadro(img);
    benchmark::DoNotOptimize(r.render(s, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4));
    previo = std::move(s);  // the frame holds its image until the next one
  }
}
BENCHMARK(BM_CanvasFrameAfterDab)
    ->ArgNames({"revisions", "kept"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The same frame again with nothing changed (the renderer's raster cache aside).
void BM_CanvasFrameUnchanged(benchmark::State& state) {
  Rasterizer r;
  r.keep_resampled_images(state.range(0) != 0);
  const auto img = lienzo();
  const Scene s = cuadro(img);
  std::vector<std::uint8_t> out(std::size_t{kFrameW} * kFrameH * 4);
  (void)r.render(s, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4);
  for (auto _ : state) benchmark::DoNotOptimize(r.render(s, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4));
}
BENCHMARK(BM_CanvasFrameUnchanged)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// A 4000 × 3000 image fitted into a 1180 × 720 frame (padding 12, as the canvas view draws the
// composite) at medium quality, about 0.23 view pixels per image pixel:
// - FirstDraw: a rasteriser that has never seen the image (conversion, everything it keeps);
//   cold: the pool of large blocks emptied first, so every buffer is fresh memory, as in the
//   program's first frame; warm: the buffers of the previous rasteriser come back from it;
// - AfterPatch: the next frame after a 40 × 40 revision of the image;
// - AfterFullRevision: the next frame after a revision that changed the whole image (a full
//   recomposition), the conversion and what is kept of it reused;
// - ToggleHeldPictures: a layer hidden and shown in turn over a photo alone in its document, the
//   frame drawing the two composites the editor holds in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "platform/large_blocks.hpp"
#include "platform/scene_raster.hpp"

namespace {

using namespace platform::scene;

constexpr std::uint32_t kW = 4000, kH = 3000, kFrameW = 1180, kFrameH = 720;

std::shared_ptr<const ImageData> lienzo() {
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * kW + x) * 4];
      p[0] = std::uint8_t(x * 255 / kW), p[1] = std::uint8_t(y * 255 / kH), p[2] = std::uint8_t((x ^ y) * 3);
      p[3] = 255;
    }
  return ImageData::create(kW, kH, std::move(px));
}

Scene cuadro(const std::shared_ptr<const ImageData>& img) {
  constexpr double kPad = 12, kVw = kFrameW - 2 * kPad, kVh = kFrameH - 2 * kPad;
  const double s = std::min(kVw / kW, kVh / kH);
  const double ox = kPad + (kVw - kW * s) / 2, oy = kPad + (kVh - kH * s) / 2;
  Scene e;
  e.fill(Fill::NonZero, Affine::identity(), Color::rgba8(14, 16, 22), std::nullopt, Rect{0, 0, kFrameW, kFrameH});
  e.push_layer({}, 1, Affine::identity(), Rect{kPad, kPad, kPad + kVw, kPad + kVh});
  e.fill(Fill::NonZero, Affine::translate(ox, oy) * Affine::scale(s), ImageBrush{img}, std::nullopt,
         Rect{0, 0, double(kW), double(kH)});
  e.pop_layer();
  return e;
}

void pintar(std::vector<std::uint8_t>& px, PixelRect r, std::uint8_t v) {
  for (std::uint32_t y = r.y0; y < r.y1; ++y) std::memset(&px[(std::size_t{y} * kW + r.x0) * 4], v, (r.x1 - r.x0) * 4);
}

void BM_FitFirstDraw(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  const auto img = lienzo();
  const Scene s = cuadro(img);
  std::vector<std::uint8_t> out(std::size_t{kFrameW} * kFrameH * 4);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      platform::sys::large_pool_trim(0);
      state.ResumeTiming();
    }
    Rasterizer r;
    benchmark::DoNotOptimize(r.render(s, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4));
  }
}
BENCHMARK(BM_FitFirstDraw)->ArgName("cold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// `full`: each step changes the whole image, else a 40 × 40 dab. The frame holds its image until
// the next one, as the editor's does.
void redraw_after(benchmark::State& state, bool full) {
  Rasterizer r;
  auto img = lienzo();
  Scene previo = cuadro(img);
  std::vector<std::uint8_t> out(std::size_t{kFrameW} * kFrameH * 4);
  (void)r.render(previo, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4);
  std::uint32_t paso = 0;
  for (auto _ : state) {
    const std::uint32_t x = 100 + (paso * 37) % (kW - 200), y = 100 + (paso * 53) % (kH - 200);
    const PixelRect dab = full ? PixelRect{0, 0, kW, kH} : PixelRect{x, y, x + 40, y + 40};
    const std::uint8_t v = std::uint8_t(paso++);
    state.PauseTiming();
    img = ImageData::revise(std::move(img), {&dab, 1}, [&](std::vector<std::uint8_t>& px) {
      pintar(px, full ? PixelRect{x, y, x + 40, y + 40} : dab, v);
    });
    Scene s = cuadro(img);
    state.ResumeTiming();
    benchmark::DoNotOptimize(r.render(s, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4));
    previo = std::move(s);
  }
}
void BM_FitRedrawAfterPatch(benchmark::State& state) { redraw_after(state, false); }
void BM_FitRedrawAfterFullRevision(benchmark::State& state) { redraw_after(state, true); }
BENCHMARK(BM_FitRedrawAfterPatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FitRedrawAfterFullRevision)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitToggleHeldPictures(benchmark::State& state) {
  Rasterizer r;
  const auto shown = lienzo();
  const auto hidden = ImageData::create(kW, kH, std::vector<std::uint8_t>(std::size_t{kW} * kH * 4, 0));
  const Scene escenas[] = {cuadro(ImageData::shown(shown)), cuadro(ImageData::shown(hidden))};
  std::vector<std::uint8_t> out(std::size_t{kFrameW} * kFrameH * 4);
  for (const Scene& s : escenas) (void)r.render(s, kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(r.render(escenas[i++ % 2], kFrameW, kFrameH, {0, 0, 0, 1}, out, kFrameW * 4));
}
BENCHMARK(BM_FitToggleHeldPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

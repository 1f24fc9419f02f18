// The conversion of a changed band of a 4000 × 3000 canvas for the view (what an undo or a
// large dab costs the next frame): on one thread, on threads started for the pass, and on the
// pool's workers. Arguments: the band's pixels, and the pixels below which no band is handed
// to another thread (0: one thread).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "bands.hpp"
#include "convert.hpp"

namespace {

using namespace platform::scene;

constexpr std::uint32_t kW = 4000, kH = 3000;

const ImageData& lienzo() {
  static const auto img = [] {
    std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? std::uint8_t(i * 5 >> 6) : std::uint8_t(i * 7 >> 4);
    return ImageData::create(kW, kH, std::move(px));
  }();
  return *img;
}

// A band of about `pixels` pixels, 3:1 wide as a stroke's bounds tend to be.
PixelRect banda(std::size_t pixels) {
  std::uint32_t h = 1;
  while (std::size_t(h) * h * 3 < pixels) ++h;
  const std::uint32_t w = std::uint32_t(pixels / h);
  return {200, 300, 200 + w, 300 + h};
}

// What in_bands did before the pool: a thread started for each band but the first.
template <class F>
void en_hilos_nuevos(int y0, int y1, std::size_t width, std::size_t min_pixels, F&& f) {
  const auto bands = detail::bands_of(y0, y1, width, detail::band_threads(), min_pixels);
  std::vector<std::jthread> otros;
  for (std::size_t i = 1; i < bands.size(); ++i) otros.emplace_back([&f, b = bands[i]] { f(b.first, b.second); });
  f(bands[0].first, bands[0].second);
}

template <bool kPool>
void BM_ConvertBand(benchmark::State& state) {
  const ImageData& img = lienzo();
  const PixelRect r = banda(std::size_t(state.range(0)));
  const std::size_t min_pixels = state.range(1) ? std::size_t(state.range(1)) : std::size_t(-1);
  std::vector<std::uint32_t> out(std::size_t{kW} * kH);
  auto pasada = [&](int y0, int y1) {
    detail::convert_into(img, {r.x0, std::uint32_t(y0), r.x1, std::uint32_t(y1)},
                         out.data() + std::size_t(y0) * kW + r.x0, kW);
  };
  const auto w = std::size_t(r.x1 - r.x0);
  for (auto _ : state) {
    if constexpr (kPool)
      detail::in_bands(int(r.y0), int(r.y1), w, pasada, min_pixels);
    else
      en_hilos_nuevos(int(r.y0), int(r.y1), w, min_pixels, pasada);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bands"] = double(detail::bands_of(int(r.y0), int(r.y1), w, detail::band_threads(), min_pixels).size());
  state.SetItemsProcessed(state.iterations() * std::int64_t(w) * (r.y1 - r.y0));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t px : {50'000, 180'000, 1'000'000})
    for (std::int64_t min : {0, 1 << 13, 1 << 14, 1 << 15, 1 << 16, 1 << 18}) b->Args({px, min});
}

BENCHMARK(BM_ConvertBand<true>)->Name("BM_ConvertBand/pool")->Apply(Sizes)->UseRealTime();
BENCHMARK(BM_ConvertBand<false>)->Name("BM_ConvertBand/threads_started")->Apply(Sizes)->UseRealTime();

}  // namespace

#pragma once
// A large per-row pixel pass split into bands of rows run on the workers of a pool kept for the
// process. Each row is written by exactly one band and reads only what no band writes, so the
// result is that of one pass over all the rows.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::scene::detail {

// Pixels a band must have to be worth handing to a worker (measured by the conversion bench:
// with workers kept waiting, bands of this size already beat one thread).
inline constexpr std::size_t kBandPixels = std::size_t(1) << 15;

// The most bands a pass is cut into (the calling thread and the pool's workers).
std::size_t band_threads();

// The bands [y0, y1) is cut into for rows of `width` pixels, at most `threads` of them, in order.
inline std::vector<std::pair<int, int>> bands_of(int y0, int y1, std::size_t width, std::size_t threads,
                                                 std::size_t min_pixels = kBandPixels) {
  const std::size_t rows = y1 > y0 ? std::size_t(y1 - y0) : 0;
  const std::size_t n = std::max<std::size_t>(1, std::min({threads, rows * width / min_pixels, rows}));
  std::vector<std::pair<int, int>> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({y0 + int(rows * i / n), y0 + int(rows * (i + 1) / n)});
  return out;
}

// Runs band(i) for every i < n, on the calling thread and the pool's workers, and returns when
// all have run. While another pass holds the pool (another thread's, or one nested in a band)
// the calling thread runs them all itself.
void run_bands(std::size_t n, void (*band)(void*, std::size_t), void* ctx);

// f(a, b) for each band of rows [y0, y1).
// run_bands with f(i) for each of the n parts.
template <class F>
void for_each_band(std::size_t n, F&& f) {
  run_bands(n, [](void* p, std::size_t i) { (*static_cast<std::remove_reference_t<F>*>(p))(i); }, &f);
}

template <class F>
void in_bands(int y0, int y1, std::size_t width, F&& f, std::size_t min_pixels = kBandPixels) {
  const auto bands = bands_of(y0, y1, width, band_threads(), min_pixels);
  if (bands.size() < 2) {
    f(y0, y1);
    return;
  }
  for_each_band(bands.size(), [&](std::size_t i) { f(bands[i].first, bands[i].second); });
}

}  // namespace platform::scene::detail

#pragma once
// A large per-row pixel pass split into bands of rows run on threads of their own. Each row is
// written by exactly one band and reads only what no band writes, so the result is that of one
// pass over all the rows.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace platform::scene::detail {

// Pixels a band must have to be worth a thread.
inline constexpr std::size_t kBandPixels = std::size_t(1) << 18;

// The bands [y0, y1) is cut into for rows of `width` pixels, at most `threads` of them, in order.
inline std::vector<std::pair<int, int>> bands_of(int y0, int y1, std::size_t width, std::size_t threads) {
  const std::size_t rows = y1 > y0 ? std::size_t(y1 - y0) : 0;
  const std::size_t n = std::max<std::size_t>(1, std::min({threads, rows * width / kBandPixels, rows}));
  std::vector<std::pair<int, int>> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({y0 + int(rows * i / n), y0 + int(rows * (i + 1) / n)});
  return out;
}

// f(a, b) for each band of rows [y0, y1), the first on the calling thread.
template <class F>
void in_bands(int y0, int y1, std::size_t width, F&& f) {
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  const auto bands = bands_of(y0, y1, width, std::min<std::size_t>(hw, 8));
  if (bands.size() < 2) {
    f(y0, y1);
    return;
  }
  std::vector<std::jthread> others;
  others.reserve(bands.size() - 1);
  for (std::size_t i = 1; i < bands.size(); ++i) others.emplace_back([&f, b = bands[i]] { f(b.first, b.second); });
  f(bands[0].first, bands[0].second);
}

}  // namespace platform::scene::detail

#pragma once
// The kept samples of a large image taken on several threads: cairo fits its filter's
// fixed-point matrix at the centre of what an operation covers, so each thread samples rows
// that lie symmetric about the centre of the whole box, and the samples come out as one
// operation over the box gives them.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

namespace platform::scene::detail {

// Samples a band of this many pixels or more before it goes to a thread of its own: the filter
// costs tens of nanoseconds a pixel, far more than a conversion.
inline constexpr std::size_t kResampleBandPixels = std::size_t(1) << 13;

// The rows [y0, y1) cut into at most `n` parts, each made of a band and its mirror image about
// the middle of [y0, y1) (the last part the middle rows alone, itself symmetric): every row in
// exactly one part, in one or two ranges [first, second).
inline std::vector<std::vector<std::pair<int, int>>> mirrored_bands(int y0, int y1, std::size_t n) {
  std::vector<std::vector<std::pair<int, int>>> out;
  if (y1 <= y0) return out;
  const int half = (y1 - y0) / 2;
  n = std::max<std::size_t>(1, std::min<std::size_t>(n, std::size_t(half) + 1));
  auto top = [&](std::size_t j) { return y0 + int(std::size_t(half) * j / n); };
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const int a = top(j), b = top(j + 1);
    if (a < b) out.push_back({{a, b}, {y0 + y1 - b, y0 + y1 - a}});
  }
  const int m = top(n - 1);
  out.push_back({{m, y0 + y1 - m}});
  return out;
}

// While set, the kept samples are taken in one operation over the box (tests compare the two).
extern std::atomic<bool> resample_in_one_pass;

}  // namespace platform::scene::detail

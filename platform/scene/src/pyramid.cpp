#include "pyramid.hpp"

#include "bands.hpp"
#include "platform/numeric.hpp"

#include <algorithm>
#include <new>

namespace platform::scene::detail {

namespace {

// Two bytes of each pixel in 16-bit lanes: four of them sum without carrying into the next.
constexpr std::uint32_t kLanes = 0x00FF00FFu;

inline std::uint32_t mean4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  const std::uint32_t lo = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u;
  const std::uint32_t hi = (a >> 8 & kLanes) + (b >> 8 & kLanes) + (c >> 8 & kLanes) + (d >> 8 & kLanes) + 0x00020002u;
  return (lo >> 2 & kLanes) | (hi >> 2 & kLanes) << 8;
}

int half(int v) { return (v + 1) / 2; }

}  // namespace

namespace {

// The halving's loop, compiled for the baseline and for AVX2 (wider lanes); integer only, so
// both give the same bytes.
[[gnu::always_inline]] inline void halve_rows(const PixelView& src, std::uint32_t* dst, std::size_t dst_stride, int x0,
                                              int y0, int x1, int y1) {
  // Inside, both source columns exist; an odd width's last column pairs with itself.
  const int full = std::min(x1, src.width / 2);
  for (int y = y0; y < y1; ++y) {
    const std::uint32_t* r0 = src.px + std::size_t(2 * y) * src.stride;
    const std::uint32_t* r1 = src.px + std::size_t(std::min(2 * y + 1, src.height - 1)) * src.stride;
    std::uint32_t* out = dst + std::size_t(y) * dst_stride;
    int x = x0;
    for (; x < full; ++x) out[x] = mean4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
    for (; x < x1; ++x) {
      const int a = 2 * x, b = std::min(2 * x + 1, src.width - 1);
      out[x] = mean4(r0[a], r0[b], r1[a], r1[b]);
    }
  }
}

[[gnu::target("avx2")]] void halve_avx2(const PixelView& src, std::uint32_t* dst, std::size_t dst_stride, int x0,
                                        int y0, int x1, int y1) {
  halve_rows(src, dst, dst_stride, x0, y0, x1, y1);
}

void halve_base(const PixelView& src, std::uint32_t* dst, std::size_t dst_stride, int x0, int y0, int x1, int y1) {
  halve_rows(src, dst, dst_stride, x0, y0, x1, y1);
}

}  // namespace

std::atomic<bool> halve_baseline_only{false};

void halve(const PixelView& src, std::uint32_t* dst, std::size_t dst_stride, int x0, int y0, int x1, int y1) {
  if (platform::numeric::cpu_avx2() && !halve_baseline_only.load(std::memory_order_relaxed))
    halve_avx2(src, dst, dst_stride, x0, y0, x1, y1);
  else
    halve_base(src, dst, dst_stride, x0, y0, x1, y1);
}

int Pyramid::depth(int width, int height) {
  int n = 0;
  while (width > 1 || height > 1) width = half(width), height = half(height), ++n;
  return n;
}

bool Pyramid::build(const PixelView& base, int n) {
  n = std::min(n, depth(base.width, base.height));
  while (built() < n) {
    const PixelView above = levels_.empty() ? base : levels_.back().view();
    PyramidLevel l;
    l.width = half(above.width), l.height = half(above.height);
    try {
      // Written whole next: no zeros first (fresh pages are touched once, by the halving).
      l.px = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(l.width) * std::size_t(l.height));
    } catch (const std::bad_alloc&) {
      return false;
    }
    in_bands(0, l.height, std::size_t(l.width),
             [&](int a, int b) { halve(above, l.px.get(), std::size_t(l.width), 0, a, l.width, b); });
    levels_.push_back(std::move(l));
  }
  return true;
}

void Pyramid::update(const PixelView& base, std::span<const PixelRect> changed) {
  for (const PixelRect& c : changed) {
    int x0 = int(std::min<std::uint32_t>(c.x0, std::uint32_t(base.width)));
    int y0 = int(std::min<std::uint32_t>(c.y0, std::uint32_t(base.height)));
    int x1 = int(std::min<std::uint32_t>(c.x1, std::uint32_t(base.width)));
    int y1 = int(std::min<std::uint32_t>(c.y1, std::uint32_t(base.height)));
    // Each level's pixels over a change of the level above: the halved rectangle, rounded out.
    // A later rectangle redoes whatever an earlier one read before it was brought up to date.
    for (PyramidLevel& l : levels_) {
      if (x1 <= x0 || y1 <= y0) break;
      const PixelView above = &l == levels_.data() ? base : (&l - 1)->view();
      x0 /= 2, y0 /= 2, x1 = std::min(half(x1), l.width), y1 = std::min(half(y1), l.height);
      in_bands(y0, y1, std::size_t(x1 - x0),
               [&](int a, int b) { halve(above, l.px.get(), std::size_t(l.width), x0, a, x1, b); });
    }
  }
}

std::pair<int, int> level_size(int w, int h, int k) {
  for (int i = 0; i < k; ++i) w = half(w), h = half(h);
  return {w, h};
}

void level_pixels(int base_w, int base_h, int k, const PixelRect& r, std::uint32_t* dst, std::size_t stride,
                  const BaseSource& base) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  if (k == 0) {
    base(r, dst, stride);
    return;
  }
  const auto [aw, ah] = level_size(base_w, base_h, k - 1);
  const int x0 = int(r.x0), x1 = int(r.x1), y0 = int(r.y0), y1 = int(r.y1);
  // Rows of this level at a time, so that the base under them stays about 32 K pixels: the
  // temporaries of every level then stay in the cache and come back from the heap chunk after
  // chunk, where larger ones were fresh pages to fault in and clear each time.
  const std::size_t under_row = std::size_t(x1 - x0) << (2 * k);
  const int chunk = int(std::clamp<std::size_t>((std::size_t(1) << 15) / under_row, 1, std::size_t(y1 - y0)));
  const std::size_t above_w = std::size_t(std::min(2 * x1, aw) - 2 * x0);
  // Written whole by the level above before it is read: no zeros first.
  const auto above = std::make_unique_for_overwrite<std::uint32_t[]>(above_w * std::size_t(2 * chunk));
  for (int y = y0; y < y1; y += chunk) {
    const int ye = std::min(y1, y + chunk);
    // The level above under these rows: an odd side's last row or column stands alone, and the
    // halving pairs it with itself as it does at the edge of the whole level.
    const PixelRect a{std::uint32_t(2 * x0), std::uint32_t(2 * y), std::uint32_t(std::min(2 * x1, aw)),
                      std::uint32_t(std::min(2 * ye, ah))};
    const int w = int(a.x1 - a.x0), h = int(a.y1 - a.y0);
    level_pixels(base_w, base_h, k - 1, a, above.get(), std::size_t(w), base);
    halve({above.get(), w, h, std::size_t(w)}, dst + std::size_t(y - y0) * stride, stride, 0, 0, x1 - x0, ye - y);
  }
}

PixelRect level_reach(int base_w, int base_h, int k, const PixelRect& c) {
  int x0 = int(std::min<std::uint32_t>(c.x0, std::uint32_t(base_w)));
  int y0 = int(std::min<std::uint32_t>(c.y0, std::uint32_t(base_h)));
  int x1 = int(std::min<std::uint32_t>(c.x1, std::uint32_t(base_w)));
  int y1 = int(std::min<std::uint32_t>(c.y1, std::uint32_t(base_h)));
  int w = base_w, h = base_h;
  for (int i = 0; i < k && x0 < x1 && y0 < y1; ++i) {
    w = half(w), h = half(h);
    x0 /= 2, y0 /= 2, x1 = std::min(half(x1), w), y1 = std::min(half(y1), h);
  }
  if (x1 <= x0 || y1 <= y0) return {};
  return {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1), std::uint32_t(y1)};
}

}  // namespace platform::scene::detail

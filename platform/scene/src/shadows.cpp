#include "shadows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform::scene::detail {

namespace {

// Coordinates below this size on a 1/256 pixel grid: subtracting a whole number of pixels from
// them, or them from one another, is exact.
constexpr double kMaxCoordinate = 0x1p20;
bool on_grid(double v) { return std::fabs(v) < kMaxCoordinate && v * 256 == std::floor(v * 256); }

// Rounding this far from a whole number cannot move a floor or a ceiling: the corner bounds'
// few roundings at these sizes err by less than 1e-9.
bool clear_of_integers(double v) { return std::fabs(v - std::round(v)) > 1e-6; }

// The key when blur_fill's pixels in `t` depend only on it: an axis-aligned blur whose device
// rectangle sits on the grid, so that every difference of positions it evaluates (an edge less a
// pixel centre) is exact and the same wherever the pair is moved by whole pixels, and whose corner
// bounds (an edge less or plus the tail or reach) are exact or clear of whole numbers, so that
// each rounds down or up to the same pixel.
std::optional<std::array<double, 8>> relative_terms(const Target& t, const AxisBlur& ab) {
  const Rect& d = ab.d;
  if (!on_grid(d.x0) || !on_grid(d.x1) || !on_grid(d.y0) || !on_grid(d.y1)) return std::nullopt;
  if (!(std::abs(t.ox) < kMaxCoordinate && std::abs(t.oy) < kMaxCoordinate)) return std::nullopt;
  const double x0 = d.x0 - t.ox, x1 = d.x1 - t.ox, y0 = d.y0 - t.oy, y1 = d.y1 - t.oy;
  if (ab.rx > 0 && ab.ry > 0) {
    const double tx = kBlurTail * ab.sigx, ty = kBlurTail * ab.sigy;
    const double reach_x = ab.rx + tx, reach_y = ab.ry + ty;
    if (!(reach_x < kMaxCoordinate && reach_y < kMaxCoordinate)) return std::nullopt;
    // Tails and reaches on the grid too make every bound exact.
    if (!(on_grid(tx) && on_grid(reach_x)))
      for (double v : {x0 - tx, x0 + reach_x, x1 - reach_x, x1 + tx})
        if (!clear_of_integers(v)) return std::nullopt;
    if (!(on_grid(ty) && on_grid(reach_y)))
      for (double v : {y0 - ty, y0 + reach_y, y1 - reach_y, y1 + ty})
        if (!clear_of_integers(v)) return std::nullopt;
  }
  return std::array<double, 8>{x0, x1, y0, y1, ab.sigx, ab.sigy, ab.rx, ab.ry};
}

}  // namespace

std::size_t ShadowCache::KeyHash::operator()(const Key& k) const noexcept {
  std::uint64_t h = std::uint64_t(std::uint32_t(k.w)) << 32 | std::uint32_t(k.h);
  for (std::uint64_t b : k.bits) h = std::rotl(h ^ (b * 0x9E3779B97F4A7C15ull), 27) * 0xBF58476D1CE4E5B9ull;
  return std::size_t(h ^ (h >> 29));
}

void ShadowCache::clear() {
  kept_.clear();
  bytes_ = 0;
}

void ShadowCache::make_room(std::size_t bytes) {
  while (!kept_.empty() && (bytes_ + bytes > kMaxBytes || kept_.size() >= kMaxEntries)) {
    auto oldest = kept_.begin();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    bytes_ -= oldest->second.px.size() * 4;
    kept_.erase(oldest);
  }
}

void ShadowCache::fill(const Target& t, const Affine& transform, const Rect& r, double radius, double sigma,
                       Color color, BlurScratch& scratch) {
  const std::size_t bytes = std::size_t(t.w) * std::size_t(t.h) * 4;
  const auto ab = axis_blur(transform, r, radius, sigma);
  const auto terms = ab ? relative_terms(t, *ab) : std::nullopt;
  if (!terms || t.w <= 0 || t.h <= 0 || bytes > kMaxBytes / 4) {
    blur_fill(t, transform, r, radius, sigma, color, scratch);
    return;
  }
  Key key;
  key.w = t.w;
  key.h = t.h;
  for (std::size_t i = 0; i < terms->size(); ++i) key.bits[i] = std::bit_cast<std::uint64_t>((*terms)[i]);
  const float c[4] = {color.r, color.g, color.b, color.a};
  for (std::size_t i = 0; i < 4; ++i) key.bits[8 + i] = std::bit_cast<std::uint32_t>(c[i]);
  const std::size_t row = std::size_t(t.w) * 4;
  if (const auto it = kept_.find(key); it != kept_.end()) {
    it->second.used = ++clock_;
    for (int j = 0; j < t.h; ++j)
      std::memcpy(t.px + std::size_t(j) * std::size_t(t.stride), it->second.px.data() + std::size_t(j) * t.w, row);
    return;
  }
  blur_fill(t, transform, r, radius, sigma, color, scratch);
  make_room(bytes);
  Kept k;
  k.px.resize(std::size_t(t.w) * std::size_t(t.h));
  for (int j = 0; j < t.h; ++j)
    std::memcpy(k.px.data() + std::size_t(j) * t.w, t.px + std::size_t(j) * std::size_t(t.stride), row);
  k.used = ++clock_;
  bytes_ += bytes;
  kept_.emplace(key, std::move(k));
}

}  // namespace platform::scene::detail

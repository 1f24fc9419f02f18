#include "platform/pixmap.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "platform/numeric.hpp"

namespace platform::pixmap {

namespace {

using u8 = std::uint8_t;

// round(t / 255) for t in [0, 255·255], in integers.
inline std::uint32_t div255(std::uint32_t t) { return (t + 128 + ((t + 128) >> 8)) >> 8; }
inline u8 clamp255(std::uint32_t v) { return static_cast<u8>(v > 255 ? 255 : v); }
// v·255 + 0.5 truncated, for v clamped to [0, 1] (NaN gives 0); the clamp keeps the cast in
// range, so the general saturating conversion (long double compares) is not needed here.
inline u8 quantize(float v) {
  if (!(v > 0)) return 0;
  return static_cast<u8>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// ---- W3C blend functions on straight colour (B(Cb, Cs)) ----

inline float multiply(float cb, float cs) { return cb * cs; }
inline float screen(float cb, float cs) { return cb + cs - cb * cs; }
inline float hard_light(float cb, float cs) {
  return cs <= 0.5f ? multiply(cb, 2 * cs) : screen(cb, 2 * cs - 1);
}
inline float color_dodge(float cb, float cs) {
  if (cb == 0) return 0;
  if (cs >= 1) return 1;
  return std::min(1.0f, cb / (1 - cs));
}
inline float color_burn(float cb, float cs) {
  if (cb >= 1) return 1;
  if (cs <= 0) return 0;
  return 1 - std::min(1.0f, (1 - cb) / cs);
}
inline float soft_light(float cb, float cs) {
  if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
  const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
  return cb + (2 * cs - 1) * (d - cb);
}

struct Rgb {
  float r, g, b;
};
inline float lum(Rgb c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
inline Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
  if (n < 0 && l - n != 0) {
    const float k = l / (l - n);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  if (x > 1 && x - l != 0) {
    const float k = (1 - l) / (x - l);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  return c;
}
inline Rgb set_lum(Rgb c, float l) {
  const float d = l - lum(c);
  return clip_color({c.r + d, c.g + d, c.b + d});
}
inline float sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
inline Rgb set_sat(Rgb c, float s) {
  float* v[3] = {&c.r, &c.g, &c.b};
  std::sort(v, v + 3, [](float* a, float* b) { return *a < *b; });
  float &mn = *v[0], &mid = *v[1], &mx = *v[2];
  if (mx > mn) {
    mid = (mid - mn) * s / (mx - mn);
    mx = s;
  } else {
    mid = mx = 0;
  }
  mn = 0;
  return c;
}

// Separable modes, one channel.
template <BlendMode M>
inline float separable(float cb, float cs) {
  if constexpr (M == BlendMode::Multiply) return multiply(cb, cs);
  if constexpr (M == BlendMode::Screen) return screen(cb, cs);
  if constexpr (M == BlendMode::Overlay) return hard_light(cs, cb);
  if constexpr (M == BlendMode::Darken) return std::min(cb, cs);
  if constexpr (M == BlendMode::Lighten) return std::max(cb, cs);
  if constexpr (M == BlendMode::ColorDodge) return color_dodge(cb, cs);
  if constexpr (M == BlendMode::ColorBurn) return color_burn(cb, cs);
  if constexpr (M == BlendMode::HardLight) return hard_light(cb, cs);
  if constexpr (M == BlendMode::SoftLight) return soft_light(cb, cs);
  if constexpr (M == BlendMode::Difference) return std::abs(cb - cs);
  if constexpr (M == BlendMode::Exclusion) return cb + cs - 2 * cb * cs;
  return 0;
}

template <BlendMode M>
inline Rgb non_separable(Rgb cb, Rgb cs) {
  if constexpr (M == BlendMode::Hue) return set_lum(set_sat(cs, sat(cb)), lum(cb));
  if constexpr (M == BlendMode::Saturation) return set_lum(set_sat(cb, sat(cs)), lum(cb));
  if constexpr (M == BlendMode::Color) return set_lum(cs, lum(cb));
  return set_lum(cb, lum(cs));  // Luminosity
}

// One pixel: s is the premultiplied source, d the premultiplied backdrop (changed in place).
// Both are read into locals first so that the stores cannot alias the loads.
template <BlendMode M>
inline void blend(const u8* sp, u8* dp) {
  const std::uint32_t s[4] = {sp[0], sp[1], sp[2], sp[3]};
  const std::uint32_t d[4] = {dp[0], dp[1], dp[2], dp[3]};
  const std::uint32_t sa = s[3], da = d[3];
  std::uint32_t o[4];
  if constexpr (M == BlendMode::Clear) {
    o[0] = o[1] = o[2] = o[3] = 0;
  } else if constexpr (M == BlendMode::SourceOver) {
    // An opaque source adds d·0: the copy needs no branch of its own.
    for (int i = 0; i < 4; ++i) o[i] = clamp255(s[i] + div255(d[i] * (255 - sa)));
  } else if constexpr (M == BlendMode::SourceIn) {
    for (int i = 0; i < 4; ++i) o[i] = clamp255(div255(s[i] * da));
  } else if constexpr (M == BlendMode::SourceOut) {
    for (int i = 0; i < 4; ++i) o[i] = clamp255(div255(s[i] * (255 - da)));
  } else if constexpr (M == BlendMode::SourceAtop) {
    for (int i = 0; i < 4; ++i) o[i] = clamp255(div255(s[i] * da + d[i] * (255 - sa)));
  } else if constexpr (M == BlendMode::Xor) {
    for (int i = 0; i < 4; ++i) o[i] = clamp255(div255(s[i] * (255 - da) + d[i] * (255 - sa)));
  } else {
    // co = cs·(1 − αb) + cb·(1 − αs) + αs·αb·B(Cb, Cs), αo = αs + αb·(1 − αs), where the
    // capital values are the straight colours.
    const float as = sa / 255.0f, ab = da / 255.0f;
    const float ps[3] = {s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f};
    const float pb[3] = {d[0] / 255.0f, d[1] / 255.0f, d[2] / 255.0f};
    const float inv_s = sa ? 1.0f / as : 0.0f, inv_b = da ? 1.0f / ab : 0.0f;
    float mixed[3];
    if constexpr (M == BlendMode::Hue || M == BlendMode::Saturation || M == BlendMode::Color ||
                  M == BlendMode::Luminosity) {
      const Rgb r = non_separable<M>(
          {std::min(pb[0] * inv_b, 1.0f), std::min(pb[1] * inv_b, 1.0f), std::min(pb[2] * inv_b, 1.0f)},
          {std::min(ps[0] * inv_s, 1.0f), std::min(ps[1] * inv_s, 1.0f), std::min(ps[2] * inv_s, 1.0f)});
      mixed[0] = r.r, mixed[1] = r.g, mixed[2] = r.b;
    } else {
      for (int i = 0; i < 3; ++i)
        mixed[i] = separable<M>(std::min(pb[i] * inv_b, 1.0f), std::min(ps[i] * inv_s, 1.0f));
    }
    const float ao = as + ab * (1 - as);
    o[3] = quantize(ao);
    for (int i = 0; i < 3; ++i) {
      const float co = ps[i] * (1 - ab) + pb[i] * (1 - as) + as * ab * mixed[i];
      o[i] = std::min<std::uint32_t>(quantize(co), o[3]);
    }
  }
  for (int i = 0; i < 4; ++i) dp[i] = static_cast<u8>(o[i]);
}

// Mixes the blended pixel into the backdrop by a coverage in (0, 1).
inline void mix(const u8* blended, u8* d, float cov) {
  for (int i = 0; i < 4; ++i) d[i] = quantize((d[i] + (blended[i] - float(d[i])) * cov) / 255.0f);
}

// A run of n pixels. Kept as a function of plain values: byte stores may alias anything the
// compiler cannot see is local, which would make it reload every bound after every pixel.
template <BlendMode M>
void blend_row(const u8* s, u8* d, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) blend<M>(s + i * 4, d + i * 4);
}

// Calls f.template operator()<M>() with the mode as a compile-time value, so the pixel loops
// are compiled once per mode with the switch outside them.
template <class F>
void with_mode(BlendMode m, F&& f) {
  switch (m) {
#define MVX_MODE(X) case BlendMode::X: f.template operator()<BlendMode::X>(); break;
    MVX_MODE(Clear) MVX_MODE(SourceOver) MVX_MODE(SourceIn) MVX_MODE(SourceOut) MVX_MODE(SourceAtop)
    MVX_MODE(Xor) MVX_MODE(Multiply) MVX_MODE(Screen) MVX_MODE(Overlay) MVX_MODE(Darken)
    MVX_MODE(Lighten) MVX_MODE(ColorDodge) MVX_MODE(ColorBurn) MVX_MODE(HardLight)
    MVX_MODE(SoftLight) MVX_MODE(Difference) MVX_MODE(Exclusion) MVX_MODE(Hue)
    MVX_MODE(Saturation) MVX_MODE(Color) MVX_MODE(Luminosity)
#undef MVX_MODE
  }
}

// Pixels [i0, i1) of a row with their coverage (column share × row share cy).
template <BlendMode M>
void edge_pixels(const u8* s, u8* d, const double* colcov, std::uint32_t i0, std::uint32_t i1, double cy) {
  for (std::uint32_t i = i0; i < i1; ++i) {
    const double cov = colcov[i] * cy;
    if (cov >= 1) {
      blend<M>(s + std::size_t{i} * 4, d + std::size_t{i} * 4);
    } else if (cov > 0) {
      u8* px = d + std::size_t{i} * 4;
      u8 b[4] = {px[0], px[1], px[2], px[3]};
      blend<M>(s + std::size_t{i} * 4, b);
      mix(b, px, static_cast<float>(cov));
    }
  }
}

// Walks the pixels a rectangle touches, with the share of each pixel's area inside it.
// fill_row(y, x0, n, out) writes the n premultiplied source pixels of row y from column x0.
template <class RowSource>
void paint_rect(std::span<u8> data, std::uint32_t w, std::uint32_t h, geometry::Rect r, BlendMode mode,
                RowSource&& fill_row) {
  r = r.abs();
  if (!(r.x1 > 0 && r.y1 > 0 && r.x0 < w && r.y0 < h)) return;  // also NaN
  const double x0 = std::max(r.x0, 0.0), y0 = std::max(r.y0, 0.0);
  const double x1 = std::min(r.x1, double(w)), y1 = std::min(r.y1, double(h));
  const std::uint32_t px0 = numeric::saturar<std::uint32_t>(std::floor(x0));
  const std::uint32_t py0 = numeric::saturar<std::uint32_t>(std::floor(y0));
  const std::uint32_t px1 = std::min(w, numeric::saturar<std::uint32_t>(std::ceil(x1)));
  const std::uint32_t py1 = std::min(h, numeric::saturar<std::uint32_t>(std::ceil(y1)));
  if (px0 >= px1 || py0 >= py1) return;
  auto share = [](double a0, double a1, std::uint32_t i) {
    return std::min(a1, double(i) + 1) - std::max(a0, double(i));
  };
  const std::uint32_t n = px1 - px0;
  std::vector<double> colcov(n);
  for (std::uint32_t i = 0; i < n; ++i) colcov[i] = share(x0, x1, px0 + i);
  // Columns [full0, full1) are wholly covered: at most one partial column on each side.
  std::uint32_t full0 = 0, full1 = n;
  if (colcov[0] < 1) full0 = 1;
  if (n > full0 && colcov[n - 1] < 1) full1 = n - 1;
  std::vector<u8> src(std::size_t{n} * 4);
  with_mode(mode, [&]<BlendMode M>() {
    for (std::uint32_t y = py0; y < py1; ++y) {
      const double cy = share(y0, y1, y);
      fill_row(y, px0, n, src.data());
      u8* d = data.data() + (std::size_t{y} * w + px0) * 4;
      const u8* s = src.data();
      if (cy >= 1 && full0 < full1) {
        // Whole pixels inside: the run between the two edge columns.
        edge_pixels<M>(s, d, colcov.data(), 0, full0, cy);
        blend_row<M>(s + std::size_t{full0} * 4, d + std::size_t{full0} * 4, full1 - full0);
        edge_pixels<M>(s, d, colcov.data(), full1, n, cy);
      } else {
        edge_pixels<M>(s, d, colcov.data(), 0, n, cy);
      }
    }
  });
}

// Non-negative remainder, for pattern lookups left of or above the pattern's origin.
inline std::uint32_t wrap(std::int64_t v, std::uint32_t n) {
  const std::int64_t m = v % std::int64_t{n};
  return static_cast<std::uint32_t>(m < 0 ? m + n : m);
}

}  // namespace

std::string Error::mensaje() const {
  const std::string tam = std::to_string(width) + "×" + std::to_string(height);
  switch (kind) {
    case Kind::InvalidSize: return "tamaño de pixmap inválido: " + tam;
    case Kind::TooLarge: return "pixmap demasiado grande: " + tam;
    case Kind::OutOfMemory: return "sin memoria para un pixmap de " + tam;
  }
  return {};
}

Color Color::from_rgba8(u8 r, u8 g, u8 b, u8 a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

std::array<u8, 4> premultiplied_rgba8(Color c) {
  auto ch = [](float v) { return numeric::sat_u8(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
  return {ch(c.r * c.a), ch(c.g * c.a), ch(c.b * c.a), ch(c.a)};
}

std::expected<Pixmap, Error> Pixmap::try_create(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width >= kWidthLimit)
    return std::unexpected(Error{Error::Kind::InvalidSize, width, height});
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (bytes > kMaxBytes) return std::unexpected(Error{Error::Kind::TooLarge, width, height});
  try {
    return Pixmap(width, height, std::vector<u8>(bytes, 0));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{Error::Kind::OutOfMemory, width, height});
  }
}

std::expected<Pixmap, Error> Pixmap::try_adopt(std::uint32_t width, std::uint32_t height, std::vector<u8> bytes) {
  if (width == 0 || height == 0 || width >= kWidthLimit || bytes.size() != std::uint64_t{width} * height * 4)
    return std::unexpected(Error{Error::Kind::InvalidSize, width, height});
  return Pixmap(width, height, std::move(bytes));
}

std::vector<u8> Pixmap::release() && {
  width_ = height_ = 0;
  return std::exchange(data_, {});
}

std::array<u8, 4> Pixmap::pixel(std::uint32_t x, std::uint32_t y) const {
  const u8* p = data_.data() + (std::size_t{y} * width_ + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Pixmap::fill(Color c) {
  const auto px = premultiplied_rgba8(c);
  for (std::size_t i = 0; i < data_.size(); i += 4) std::copy(px.begin(), px.end(), data_.begin() + i);
}

void Pixmap::clear() { std::fill(data_.begin(), data_.end(), u8{0}); }

void Pixmap::fill_rect(geometry::Rect r, Color c, BlendMode mode) {
  const auto px = premultiplied_rgba8(c);
  bool ready = false;
  paint_rect(data_, width_, height_, r, mode, [&](std::uint32_t, std::uint32_t, std::uint32_t n, u8* out) {
    if (ready) return;  // the same row every time
    for (std::uint32_t i = 0; i < n; ++i) std::copy(px.begin(), px.end(), out + std::size_t{i} * 4);
    ready = true;
  });
}

void Pixmap::fill_rect_pattern(geometry::Rect r, const Pixmap& pattern, std::int32_t tx, std::int32_t ty,
                               BlendMode mode) {
  // Drawing a pixmap's pattern onto itself would read pixels already changed.
  if (&pattern == this) {
    const Pixmap copy = pattern;
    fill_rect_pattern(r, copy, tx, ty, mode);
    return;
  }
  const std::uint32_t pw = pattern.width_, ph = pattern.height_;
  if (pw == 0 || ph == 0) return;
  paint_rect(data_, width_, height_, r, mode, [&](std::uint32_t y, std::uint32_t x0, std::uint32_t n, u8* out) {
    // One row of the periodic copy, in runs of the pattern's row.
    const u8* prow = pattern.data_.data() + std::size_t{wrap(std::int64_t{y} - ty, ph)} * pw * 4;
    std::uint32_t sx = wrap(std::int64_t{x0} - tx, pw);
    for (std::uint32_t done = 0; done < n;) {
      const std::uint32_t run = std::min(n - done, pw - sx);
      std::copy(prow + std::size_t{sx} * 4, prow + (std::size_t{sx} + run) * 4, out + std::size_t{done} * 4);
      done += run;
      sx = 0;
    }
  });
}

void Pixmap::draw_pixmap(std::int32_t x, std::int32_t y, const Pixmap& src, BlendMode mode) {
  if (&src == this) {
    const Pixmap copy = src;
    draw_pixmap(x, y, copy, mode);
    return;
  }
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + src.width_, width_);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + src.height_, height_);
  if (x0 >= x1 || y0 >= y1) return;
  with_mode(mode, [&]<BlendMode M>() {
    for (std::int64_t row = y0; row < y1; ++row) {
      u8* d = data_.data() + (std::size_t(row) * width_ + std::size_t(x0)) * 4;
      const u8* s = src.data_.data() + (std::size_t(row - y) * src.width_ + std::size_t(x0 - x)) * 4;
      blend_row<M>(s, d, std::size_t(x1 - x0));
    }
  });
}

}  // namespace platform::pixmap

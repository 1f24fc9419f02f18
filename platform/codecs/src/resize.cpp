// The Lanczos resize and the sparse thumbnail resize.
#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "internal.hpp"
#include "platform/numeric.hpp"
#include "stb_bridge.h"

namespace platform::codecs {

namespace {

// Samples per output pixel and axis taken by the thumbnail.
constexpr std::uint64_t kThumbSamples = 8;

bool within_caps(std::uint64_t w, std::uint64_t h) {
  return w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// The source coordinate of sample i of n spread evenly over `size` pixels (sample centres).
std::vector<std::uint32_t> sample_positions(std::uint32_t size, std::uint64_t n) {
  std::vector<std::uint32_t> pos(n);
  for (std::uint64_t i = 0; i < n; ++i)
    pos[i] = static_cast<std::uint32_t>(((2 * i + 1) * size) / (2 * n));
  return pos;
}

double lanczos3(double x) {
  x = std::fabs(x);
  if (x >= 3.0) return 0.0;
  if (x < 1e-12) return 1.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output index, the first source index and the normalised weights that follow it.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `stride` per output index, `count` of them used
  std::uint32_t stride = 0;
};

Taps lanczos_taps(std::uint32_t src, std::uint32_t dst) {
  const double scale = static_cast<double>(src) / dst;
  const double widen = std::max(scale, 1.0);  // downscaling stretches the kernel
  const double support = 3.0 * widen;
  Taps t;
  t.stride = static_cast<std::uint32_t>(std::ceil(2.0 * support)) + 2;
  t.first.resize(dst);
  t.count.resize(dst);
  t.weights.assign(std::size_t{dst} * t.stride, 0.0f);
  std::vector<double> w(t.stride);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = std::min<std::int64_t>(src, static_cast<std::int64_t>(std::ceil(centre + support)));
    double sum = 0.0;
    std::uint32_t n = 0;
    for (std::int64_t j = lo; j < hi && n < t.stride; ++j, ++n) {
      w[n] = lanczos3((static_cast<double>(j) + 0.5 - centre) / widen);
      sum += w[n];
    }
    // Near the edges the window is cut; a zero sum (never seen in practice) falls back to the
    // nearest source pixel.
    if (std::fabs(sum) < 1e-12) {
      const auto nearest = std::min<std::int64_t>(src - 1, static_cast<std::int64_t>(centre));
      t.first[i] = static_cast<std::uint32_t>(nearest);
      t.count[i] = 1;
      t.weights[std::size_t{i} * t.stride] = 1.0f;
      continue;
    }
    t.first[i] = static_cast<std::uint32_t>(lo);
    t.count[i] = n;
    for (std::uint32_t k = 0; k < n; ++k)
      t.weights[std::size_t{i} * t.stride + k] = static_cast<float>(w[k] / sum);
  }
  return t;
}

}  // namespace

RgbaImage thumbnail(const ImageView& source, std::uint32_t width, std::uint32_t height) {
  if (!within_caps(width, height)) return {};
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
  const std::uint32_t sw = source.width(), sh = source.height();
  if (width == 0 || height == 0 || sw == 0 || sh == 0) return out;
  // A small image is read whole; a large one through a grid of kThumbSamples² samples per
  // output pixel, so the cost does not grow with the source.
  const std::uint64_t gw = std::min<std::uint64_t>(sw, width * kThumbSamples);
  const std::uint64_t gh = std::min<std::uint64_t>(sh, height * kThumbSamples);
  const auto cols = sample_positions(sw, gw);
  const auto rows = sample_positions(sh, gh);
  std::vector<std::uint8_t> grid(gw * gh * 4);
  std::uint8_t* g = grid.data();
  for (const std::uint32_t y : rows)
    for (const std::uint32_t x : cols) {
      const Rgba8 p = source.pixel(x, y);
      g = std::copy(p.begin(), p.end(), g);
    }
  if (!mvx_stb_resize_box_rgba(grid.data(), static_cast<int>(gw), static_cast<int>(gh),
                               out.pixels.data(), static_cast<int>(width),
                               static_cast<int>(height)))
    std::fill(out.pixels.begin(), out.pixels.end(), 0);
  return out;
}

std::expected<RgbaImage, Error> resize_lanczos3(std::span<const std::uint8_t> rgba,
                                                std::uint32_t width, std::uint32_t height,
                                                std::uint32_t new_width,
                                                std::uint32_t new_height) {
  using detail::error;
  if (auto e = detail::check_rgba(rgba, width, height)) return std::unexpected(*e);
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0)
    return std::unexpected(error(Error::Kind::InvalidSize, "tamaño vacío"));
  if (auto e = detail::check_caps(new_width, new_height)) return std::unexpected(*e);
  if (width == new_width && height == new_height)
    return RgbaImage{width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end())};

  try {
    const Taps tx = lanczos_taps(width, new_width);
    const Taps ty = lanczos_taps(height, new_height);
    // Horizontally resampled source rows, premultiplied, in a ring as deep as the tallest
    // vertical window: each source row is filtered once and memory stays at a few rows.
    std::uint32_t ring = 1;
    for (std::uint32_t y = 0; y < new_height; ++y) ring = std::max(ring, ty.count[y]);
    const std::size_t row_floats = std::size_t{new_width} * 4;
    std::vector<float> rows(row_floats * ring);
    std::vector<float> premul(std::size_t{width} * 4);
    std::uint32_t next = 0;  // next source row to filter

    auto filter_row = [&](std::uint32_t r) {
      const std::uint8_t* s = rgba.data() + std::size_t{r} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x) {
        const float a = s[4 * x + 3];
        const float k = a / 255.0f;
        premul[4 * x] = s[4 * x] * k;
        premul[4 * x + 1] = s[4 * x + 1] * k;
        premul[4 * x + 2] = s[4 * x + 2] * k;
        premul[4 * x + 3] = a;
      }
      float* d = rows.data() + (r % ring) * row_floats;
      for (std::uint32_t x = 0; x < new_width; ++x) {
        const float* w = tx.weights.data() + std::size_t{x} * tx.stride;
        const float* p = premul.data() + std::size_t{tx.first[x]} * 4;
        float acc[4] = {0, 0, 0, 0};
        for (std::uint32_t k = 0; k < tx.count[x]; ++k, p += 4)
          for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
        for (int c = 0; c < 4; ++c) d[4 * x + c] = acc[c];
      }
    };

    RgbaImage out{new_width, new_height,
                  std::vector<std::uint8_t>(std::size_t{new_width} * new_height * 4)};
    std::vector<float> acc(row_floats);
    for (std::uint32_t y = 0; y < new_height; ++y) {
      const std::uint32_t lo = ty.first[y], n = ty.count[y];
      while (next < lo + n) filter_row(next++);
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::uint32_t k = 0; k < n; ++k) {
        const float w = ty.weights[std::size_t{y} * ty.stride + k];
        const float* src = rows.data() + ((lo + k) % ring) * row_floats;
        for (std::size_t i = 0; i < row_floats; ++i) acc[i] += w * src[i];
      }
      std::uint8_t* d = out.pixels.data() + std::size_t{y} * row_floats;
      for (std::uint32_t x = 0; x < new_width; ++x) {
        const float a = std::clamp(acc[4 * x + 3], 0.0f, 255.0f);
        const std::uint8_t a8 = numeric::sat_u8(numeric::redondear(a));
        if (a8 == 0) {
          d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = d[4 * x + 3] = 0;
          continue;
        }
        // The negative lobes can push a colour past its alpha; clamp before un-premultiplying.
        for (int c = 0; c < 3; ++c) {
          const float v = std::clamp(acc[4 * x + c], 0.0f, a) * 255.0f / a;
          d[4 * x + c] = numeric::sat_u8(numeric::redondear(v));
        }
        d[4 * x + 3] = a8;
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(error(Error::Kind::TooLarge, "sin memoria"));
  }
}

}  // namespace platform::codecs

// feConvolveMatrix: the kernel turned by 180° over each pixel's neighbourhood, with the three
// edge modes; premultiplied output in both alpha modes.
#include <algorithm>
#include <memory>

#include "nucleos.hpp"
#include "platform/numeric.hpp"

namespace foreign_svg_filtros::filtro::convolve_matrix {

namespace {

using u8 = std::uint8_t;

// v limited to [lo, hi]; NaN passes through (and becomes 0 as a byte).
inline float limitar(float v, float lo, float hi) { return v > hi ? hi : (v < lo ? lo : v); }

inline u8 a_byte(float v) { return platform::numeric::saturar<u8>(v * 255.0f + 0.5f); }

const std::array<float, 256>& normales() {
  static const std::array<float, 256> t = [] {
    std::array<float, 256> r{};
    for (int i = 0; i < 256; ++i) r[i] = static_cast<float>(i) / 255.0f;
    return r;
  }();
  return t;
}

// The kernel in visiting order: cell (ox, oy) takes value (cols − 1 − ox, rows − 1 − oy).
std::vector<float> girado(const fl::ConvolveMatrix& fe) {
  const std::int64_t cols = fe.columns, rows = fe.rows;
  std::vector<float> k(static_cast<std::size_t>(cols * rows));
  for (std::int64_t oy = 0; oy < rows; ++oy)
    for (std::int64_t ox = 0; ox < cols; ++ox)
      k[static_cast<std::size_t>(oy * cols + ox)] = fe.kernel[static_cast<std::size_t>((rows - 1 - oy) * cols + (cols - 1 - ox))];
  return k;
}

// The source pixel cell (tx, ty) reads under the edge mode; false when it reads none.
inline bool muestra(fl::EdgeMode modo, std::int64_t w, std::int64_t h, std::int64_t tx, std::int64_t ty,
                    std::int64_t& sx, std::int64_t& sy) {
  if (tx >= 0 && tx < w && ty >= 0 && ty < h) {
    sx = tx;
    sy = ty;
    return true;
  }
  switch (modo) {
    case fl::EdgeMode::None: return false;
    case fl::EdgeMode::Duplicate:
      sx = std::clamp<std::int64_t>(tx, 0, w - 1);
      sy = std::clamp<std::int64_t>(ty, 0, h - 1);
      return true;
    case fl::EdgeMode::Wrap:
      sx = ((tx % w) + w) % w;
      sy = ((ty % h) + h) % h;
      return true;
  }
  return false;
}

// What one pass reads: the filter, its kernel in visiting order, the source.
struct Pasada {
  const fl::ConvolveMatrix& fe;
  const std::vector<float>& k;
  const u8* src;
  std::int64_t w, h;
};

struct Suma {
  float r = 0, g = 0, b = 0, a = 0;
};

// The kernel's weighted sum of the neighbourhood of (x, y), in normalised channels.
inline Suma sumar(const Pasada& p, std::int64_t x, std::int64_t y) {
  const auto& n = normales();
  const fl::ConvolveMatrix& fe = p.fe;
  const std::int64_t cols = fe.columns, rows = fe.rows;
  const std::int64_t tx0 = fe.target_x, ty0 = fe.target_y;
  Suma s;
  const bool dentro = x - tx0 >= 0 && x - tx0 + cols <= p.w && y - ty0 >= 0 && y - ty0 + rows <= p.h;
  const float* kv = p.k.data();
  for (std::int64_t oy = 0; oy < rows; ++oy) {
    if (dentro) {
      // Wholly inside: the plain run of the row, no edge handling.
      const u8* q = p.src + static_cast<std::size_t>((y - ty0 + oy) * p.w + (x - tx0)) * 4;
      for (std::int64_t ox = 0; ox < cols; ++ox, q += 4, ++kv) {
        s.r += n[q[0]] * *kv;
        s.g += n[q[1]] * *kv;
        s.b += n[q[2]] * *kv;
        if (!fe.preserve_alpha) s.a += n[q[3]] * *kv;
      }
      continue;
    }
    for (std::int64_t ox = 0; ox < cols; ++ox, ++kv) {
      std::int64_t sx = 0, sy = 0;
      if (!muestra(fe.edge_mode, p.w, p.h, x - tx0 + ox, y - ty0 + oy, sx, sy)) continue;
      const u8* q = p.src + static_cast<std::size_t>(sy * p.w + sx) * 4;
      s.r += n[q[0]] * *kv;
      s.g += n[q[1]] * *kv;
      s.b += n[q[2]] * *kv;
      if (!fe.preserve_alpha) s.a += n[q[3]] * *kv;
    }
  }
  return s;
}

// The output pixel at byte i from its sum: divided, biased and limited, premultiplied.
inline void escribir(const fl::ConvolveMatrix& fe, const Suma& s, const u8* src, std::size_t i, u8* out) {
  const auto& n = normales();
  const float a = fe.preserve_alpha ? n[src[i + 3]] : s.a / fe.divisor + fe.bias;
  const float a_lim = limitar(a, 0.0f, 1.0f);
  auto color = [&](float c) {
    const float v = c / fe.divisor + fe.bias * a;
    return a_byte(fe.preserve_alpha ? limitar(v, 0.0f, 1.0f) * a_lim : limitar(v, 0.0f, a_lim));
  };
  out[i] = color(s.r);
  out[i + 1] = color(s.g);
  out[i + 2] = color(s.b);
  out[i + 3] = a_byte(a_lim);
}

}  // namespace

void apply(const fl::ConvolveMatrix& fe, RgbaViewMut image) {
  const std::int64_t w = image.width, h = image.height;
  // Every output byte is written below, so the buffer starts unset.
  std::unique_ptr<u8[]> out(new u8[image.data.size()]);
  const std::vector<float> k = girado(fe);
  const Pasada pasada{fe, k, image.data.data(), w, h};
  // Each output row reads only the source, so rows are split among threads (same bytes).
  auto filas = [&](std::size_t y0, std::size_t y1) {
    for (std::int64_t y = std::int64_t(y0); y < std::int64_t(y1); ++y)
      for (std::int64_t x = 0; x < w; ++x)
        escribir(fe, sumar(pasada, x, y), pasada.src, static_cast<std::size_t>(y * w + x) * 4, out.get());
  };
  if (vale_dividir(std::uint64_t(w) * std::uint64_t(h))) en_paralelo(std::size_t(h), 1, filas);
  else filas(0, std::size_t(h));
  std::copy(out.get(), out.get() + image.data.size(), image.data.begin());
}

}  // namespace foreign_svg_filtros::filtro::convolve_matrix

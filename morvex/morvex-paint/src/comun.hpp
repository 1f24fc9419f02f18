#pragma once
// What the painting, mask and geometry routines share: size checks, the area, the integer
// source-over, the disc's coverage, the stroke spacing and the gradient's walk.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "morvex_paint/bandas.hpp"
#include "morvex_paint/pintura.hpp"
#include "platform/numeric.hpp"

namespace morvex_paint::detalle {

using std::int64_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

// ancho × alto × bpp equals len, computed without overflow.
inline bool longitud_ok(std::size_t len, uint64_t ancho, uint64_t alto, uint64_t bpp) {
  const unsigned __int128 n = static_cast<unsigned __int128>(ancho) * alto * bpp;
  return n == len;
}

// The pixels a routine may touch, in 64-bit coordinates; x1 and y1 exclusive.
struct Area {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool vacia() const { return x0 >= x1 || y0 >= y1; }
  bool contiene(int64_t x, int64_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  int64_t ancho() const { return x1 - x0; }
};

inline Area area_de(uint32_t ancho, uint32_t alto, const std::optional<CajaPx>& r) {
  if (!r) return {0, 0, ancho, alto};
  return {r->x0, r->y0, std::min<int64_t>(ancho, r->x1), std::min<int64_t>(alto, r->y1)};
}

// ⌊√n⌋ exactly, for n < 2^63.
inline uint64_t raiz_entera(uint64_t n) {
  uint64_t x = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (x > 0 && x * x > n) --x;
  while ((x + 1) * (x + 1) <= n) ++x;
  return x;
}

// round(v) half away from zero, clamped to 0..255; NaN gives 0. Branch-light so that byte loops
// vectorise; equals sat_u8(redondear(v)) for every float and double.
template <class F>
inline uint8_t a_byte(F v) {
  v = v >= F(0) ? v : F(0);
  v = v <= F(255) ? v : F(255);
  int q = static_cast<int>(v);
  q += (v - static_cast<F>(q)) >= F(0.5);
  return static_cast<uint8_t>(q);
}

// 0..1, with NaN taken as 0.
inline float entre_0_y_1(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

// Calls f(y, x, t) for each pixel of the area, t running along the segment from 0 at the start
// line to 1 at the end line through the pixel's centre, clamped; 0 everywhere when the segment has
// no length (or a NaN one). The rows go out in bands on several threads (f must only touch its
// own pixel); each pixel's t is the same float operations in the same order whatever the split.
template <class F>
void recorrer_gradiente(const Area& a, float x0, float y0, float x1, float y1, F&& f) {
  if (a.vacia()) return;  // a zero width must not walk a huge height row by row
  const float dx = x1 - x0, dy = y1 - y0;
  const float l = dx * dx + dy * dy;
  const bool plano = !(l > 0.0f);
  const uint64_t filas = static_cast<uint64_t>(a.y1 - a.y0);
  en_bandas(filas, filas * static_cast<uint64_t>(a.ancho()), [&](uint64_t desde, uint64_t hasta) {
    for (int64_t y = a.y0 + static_cast<int64_t>(desde); y < a.y0 + static_cast<int64_t>(hasta); ++y) {
      const float ty = (static_cast<float>(y) + 0.5f - y0) * dy;
      for (int64_t x = a.x0; x < a.x1; ++x)
        f(y, x, plano ? 0.0f : entre_0_y_1(((static_cast<float>(x) + 0.5f - x0) * dx + ty) / l));
    }
  });
}

inline std::vector<uint8_t> copia(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

inline uint32_t leer_color(const uint8_t* p) {
  uint32_t c;
  std::memcpy(&c, p, 4);
  return c;
}
inline void escribir_color(uint8_t* p, uint32_t c) { std::memcpy(p, &c, 4); }

// Straight-alpha source-over of (r, g, b) with alpha a; the division by the output alpha goes
// through RECIPROCOS.
inline void sobre(uint8_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (a == 0) return;
  if (a == 255) {
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
    p[3] = 255;
    return;
  }
  const uint32_t e = (255 - a) * p[3] / 255;
  const uint32_t f = a + e;
  const uint64_t rec = RECIPROCOS[f];
  p[0] = static_cast<uint8_t>((uint64_t{r * a + p[0] * e} * rec) >> 32);
  p[1] = static_cast<uint8_t>((uint64_t{g * a + p[1] * e} * rec) >> 32);
  p[2] = static_cast<uint8_t>((uint64_t{b * a + p[2] * e} * rec) >> 32);
  p[3] = static_cast<uint8_t>(f);
}
inline void sobre_color(uint8_t* p, uint32_t color, uint32_t a) {
  sobre(p, color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, a);
}

// A disc's geometry and hardness, prepared once per stamp.
struct Disco {
  int64_t cx = 0, cy = 0, r = 0;
  int64_t r2 = 0;
  float rf = 0, ri = 0;
  bool duro = true;
};

inline Disco preparar_disco(int32_t cx, int32_t cy, int32_t radio, float dureza) {
  Disco d;
  d.cx = cx;
  d.cy = cy;
  d.r = radio;
  d.r2 = d.r * d.r;
  d.rf = static_cast<float>(radio);
  d.duro = dureza >= 1.0f || radio == 0;
  d.ri = dureza * d.rf;
  return d;
}

// Coverage of a pixel at squared distance s (s ≤ r²); not above 0 (or NaN) means untouched.
inline float cobertura(const Disco& d, int64_t s) {
  if (d.duro) return 1.0f;
  const float dist = std::sqrt(static_cast<float>(s));
  if (dist <= d.ri) return 1.0f;
  float c = (d.rf - dist) / (d.rf - d.ri);
  if (c < 0.0f) c = 0.0f;
  if (c > 1.0f) c = 1.0f;
  return c;
}

// Calls f(x, y, c) for each pixel of the disc inside the area with coverage above 0, visiting the
// square round the centre (cut to the area) pixel by pixel.
template <class F>
void visitar_disco(const Area& a, const Disco& d, F&& f) {
  if (d.r < 0 || a.vacia()) return;
  const int64_t ya = std::max(d.cy - d.r, a.y0), yb = std::min(d.cy + d.r, a.y1 - 1);
  const int64_t xa = std::max(d.cx - d.r, a.x0), xb = std::min(d.cx + d.r, a.x1 - 1);
  for (int64_t y = ya; y <= yb; ++y) {
    const int64_t dy = y - d.cy;
    for (int64_t x = xa; x <= xb; ++x) {
      const int64_t dx = x - d.cx;
      const int64_t s = dx * dx + dy * dy;
      if (s > d.r2) continue;
      const float c = cobertura(d, s);
      if (!(c > 0.0f)) continue;
      f(x, y, c);
    }
  }
}

// Position of stamp i of n along one axis: a0 + round(i / n × d), the step in f32. The sum is
// saturated to i32, not the step alone: a step saturated on its own would stop a segment from
// i32's minimum to its maximum at −1.
inline int32_t posicion_trazo(int64_t i, int64_t n, int32_t a0, int64_t d) {
  const float t = static_cast<float>(i) / static_cast<float>(n);
  const int64_t paso = platform::numeric::sat_i64(platform::numeric::redondear(t * static_cast<float>(d)));
  return static_cast<int32_t>(std::clamp<int64_t>(a0 + paso, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// First i in 0..n with pred(i), or n + 1; pred must turn from false to true once.
template <class P>
int64_t primer_indice(int64_t n, P&& pred) {
  int64_t lo = 0, hi = n + 1;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The stamps i (both ends included) whose position on one axis lies in lo..hi. Positions are
// monotone in i, so they form one run.
inline std::pair<int64_t, int64_t> tramo_de_indices(int64_t n, int32_t a0, int64_t d, int64_t lo, int64_t hi) {
  auto p = [&](int64_t i) { return static_cast<int64_t>(posicion_trazo(i, n, a0, d)); };
  if (d >= 0) {
    const int64_t ia = primer_indice(n, [&](int64_t i) { return p(i) >= lo; });
    const int64_t ib = primer_indice(n, [&](int64_t i) { return p(i) > hi; }) - 1;
    return {ia, ib};
  }
  const int64_t ia = primer_indice(n, [&](int64_t i) { return p(i) <= hi; });
  const int64_t ib = primer_indice(n, [&](int64_t i) { return p(i) < lo; }) - 1;
  return {ia, ib};
}

// Calls estampar(x, y) for the stamps of a segment that can reach the area (the others would
// change nothing): n = max(1, |dx|, |dy|), stamps 0..n at rounded positions along the segment.
template <class F>
void recorrer_trazo(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t radio, const Area& a,
                    F&& estampar) {
  if (radio < 0 || a.vacia()) return;
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  const int64_t n = std::max<int64_t>({1, dx < 0 ? -dx : dx, dy < 0 ? -dy : dy});
  const auto [iax, ibx] = tramo_de_indices(n, x0, dx, a.x0 - radio, a.x1 - 1 + radio);
  const auto [iay, iby] = tramo_de_indices(n, y0, dy, a.y0 - radio, a.y1 - 1 + radio);
  const int64_t desde = std::max(iax, iay), hasta = std::min(ibx, iby);
  for (int64_t i = desde; i <= hasta; ++i) estampar(posicion_trazo(i, n, x0, dx), posicion_trazo(i, n, y0, dy));
}

// Summed absolute differences of N channels against a reference pixel.
template <std::size_t N>
inline uint32_t distancia(const uint8_t* p, const uint8_t* ref) {
  uint32_t s = 0;
  for (std::size_t k = 0; k < N; ++k) s += static_cast<uint32_t>(std::abs(int{p[k]} - int{ref[k]}));
  return s;
}

}  // namespace morvex_paint::detalle

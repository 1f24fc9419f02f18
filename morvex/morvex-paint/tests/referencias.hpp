#pragma once
// Straightforward versions of the routines' rules, written for the tests only, against which
// the optimised code is compared on random inputs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "morvex_paint/pintura.hpp"

namespace prueba {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

inline std::uint32_t pixel(const Bytes& b, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  std::uint32_t c;
  std::memcpy(&c, b.data() + (std::size_t{y} * w + x) * 4, 4);
  return c;
}

// A w × h mask of 0 with the square x0 ≤ x < x1, y0 ≤ y < y1 at v.
inline Bytes cuadro(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1, std::uint8_t v) {
  Bytes m(std::size_t{w} * h, 0);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) m[std::size_t{y} * w + x] = v;
  return m;
}

inline Bytes aleatorios(std::mt19937& rng, std::size_t n, int valores = 256) {
  std::uniform_int_distribution<int> d(0, valores - 1);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(valores == 256 ? d(rng) : d(rng) * (255 / (valores - 1)));
  return b;
}

// Pixels drawn from a small palette, so that regions of equal or near colours form.
inline Bytes paleta(std::mt19937& rng, std::size_t pixeles, int colores) {
  std::vector<std::uint32_t> pal(colores);
  for (auto& c : pal) c = rng();
  std::uniform_int_distribution<int> d(0, colores - 1);
  Bytes b(pixeles * 4);
  for (std::size_t i = 0; i < pixeles; ++i) {
    const std::uint32_t c = pal[d(rng)];
    for (int k = 0; k < 4; ++k) b[i * 4 + k] = static_cast<std::uint8_t>(c >> (8 * k));
  }
  return b;
}

inline std::optional<morvex_paint::CajaPx> recorte_aleatorio(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
  if (rng() % 3 == 0) return std::nullopt;
  auto u = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % (n + 3)); };
  return morvex_paint::CajaPx{u(w), u(h), u(w), u(h)};
}

// The connected region by the explicit 4-way stack with a visited map, as the bucket fill is
// defined: pops, skips visited, tests, pushes right, left, below, above inside the area.
// Answers the region as a byte per buffer pixel (1 inside).
inline Bytes region_4_vecinos(std::uint32_t w, std::uint32_t h, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                              std::int64_t y1, std::uint32_t sx, std::uint32_t sy,
                              const std::function<bool(std::size_t)>& coincide) {
  Bytes visto(std::size_t{w} * h), region(std::size_t{w} * h);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pila{{sx, sy}};
  while (!pila.empty()) {
    auto [x, y] = pila.back();
    pila.pop_back();
    const std::size_t i = std::size_t{y} * w + x;
    if (visto[i]) continue;
    visto[i] = 1;
    if (!coincide(i)) continue;
    region[i] = 1;
    if (x + 1 < x1) pila.push_back({x + 1, y});
    if (x > x0) pila.push_back({x - 1, y});
    if (y + 1 < y1) pila.push_back({x, y + 1});
    if (y > y0) pila.push_back({x, y - 1});
  }
  return region;
}

// Layouts for the fills, one class a pixel: 0 the ground, 1 a wall, 2 an island (a hole in the
// ground's region), each class then given a little per-pixel noise (0..3) on top of its value.
enum class Trazado { liso, anillos, peine, islas, diagonal };

// anillos: square rings of wall one pixel apart, each with one gap, top and bottom in turn, so
// the ground between them is one winding corridor that runs up and down every row. peine: walls
// in every other column, open at the top and the bottom in turn. islas: a grid of one-pixel
// islands. diagonal: a wall along x = y, so the ground is two triangles touching nowhere.
inline std::uint8_t clase(Trazado t, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) {
  switch (t) {
    case Trazado::liso: return 0;
    case Trazado::anillos: {
      const std::uint32_t d = std::min({x, y, w - 1 - x, h - 1 - y});
      if (d % 2 == 0) return 0;
      const bool hueco = x == w / 2 && (d % 4 == 1 ? y == d : y == h - 1 - d);
      return hueco ? 0 : 1;
    }
    case Trazado::peine:
      if (x % 2 == 0) return 0;
      return (x % 4 == 1 ? y == 0 : y == h - 1) ? 0 : 1;
    case Trazado::islas: return x % 3 == 1 && y % 3 == 1 ? 2 : 0;
    case Trazado::diagonal: return x == y ? 1 : 0;
  }
  return 0;
}

inline std::uint8_t ruido(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x * 7 + y * 13) % 4); }

// An RGBA buffer in the layout: ground (10, 200, 30, 250), walls 60 away, islands 9 away, the
// noise added to green.
inline Bytes trazado_rgba(Trazado t, std::uint32_t w, std::uint32_t h) {
  constexpr std::uint8_t valores[3][4] = {{10, 200, 30, 250}, {30, 220, 50, 250}, {13, 200, 36, 250}};
  Bytes b(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = b.data() + (std::size_t{y} * w + x) * 4;
      std::memcpy(p, valores[clase(t, w, h, x, y)], 4);
      p[1] = static_cast<std::uint8_t>(p[1] + ruido(x, y));
    }
  return b;
}

// A mask in the layout: ground 100, walls 160, islands 109, plus the noise.
inline Bytes trazado_mascara(Trazado t, std::uint32_t w, std::uint32_t h) {
  constexpr std::uint8_t valores[3] = {100, 160, 109};
  Bytes b(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      b[std::size_t{y} * w + x] = static_cast<std::uint8_t>(valores[clase(t, w, h, x, y)] + ruido(x, y));
  return b;
}

// The smallest rectangle holding every byte where a and b differ (bpp bytes a pixel), or none.
inline std::optional<morvex_paint::CajaPx> caja_distinta(const Bytes& a, const Bytes& b, std::uint32_t w,
                                                              std::uint32_t bpp) {
  std::optional<morvex_paint::CajaPx> c;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    const auto x = static_cast<std::uint32_t>(i / bpp % w), y = static_cast<std::uint32_t>(i / bpp / w);
    if (!c) c = morvex_paint::CajaPx{x, y, x + 1, y + 1};
    c->x0 = std::min(c->x0, x), c->x1 = std::max(c->x1, x + 1);
    c->y0 = std::min(c->y0, y), c->y1 = std::max(c->y1, y + 1);
  }
  return c;
}

// Whether the box an in-place fill answered is right: none exactly when nothing changed, else
// holding every changed pixel and inside the clip.
inline bool caja_valida(const std::optional<morvex_paint::CajaPx>& caja,
                        const std::optional<morvex_paint::CajaPx>& cambios, std::uint32_t w, std::uint32_t h,
                        const std::optional<morvex_paint::CajaPx>& recorte) {
  if (!caja || !cambios) return !caja && !cambios;
  const morvex_paint::CajaPx area = recorte ? morvex_paint::CajaPx{recorte->x0, recorte->y0,
                                                                             std::min(recorte->x1, w),
                                                                             std::min(recorte->y1, h)}
                                                 : morvex_paint::CajaPx{0, 0, w, h};
  return caja->x0 <= cambios->x0 && caja->y0 <= cambios->y0 &&
         caja->x1 >= cambios->x1 && caja->y1 >= cambios->y1 && caja->x0 >= area.x0 &&
         caja->y0 >= area.y0 && caja->x1 <= area.x1 && caja->y1 <= area.y1;
}

// The sizes and seeds the fill tables walk: one-pixel-wide and -tall buffers, widths either side
// of the 16-pixel steps, odd sizes; seeds at the corners, on the edges and inside.
struct Tamano {
  std::uint32_t w, h;
};
inline constexpr Tamano kTamanosRelleno[] = {{1, 1}, {1, 37}, {37, 1}, {16, 1}, {17, 3}, {33, 19}, {64, 9}, {67, 41}};

inline std::vector<std::pair<std::uint32_t, std::uint32_t>> semillas(std::uint32_t w, std::uint32_t h) {
  return {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}, {0, h / 2}, {w - 1, h / 2}, {w / 2, h / 2}};
}

// No clip, one cutting the buffer, one reaching past it, an empty one.
inline std::vector<std::optional<morvex_paint::CajaPx>> recortes(std::uint32_t w, std::uint32_t h) {
  return {std::nullopt, morvex_paint::CajaPx{w / 4, h / 3, w - w / 5, h - h / 4},
          morvex_paint::CajaPx{w / 2, 0, w + 9, h + 9}, morvex_paint::CajaPx{w / 2, h / 2, w / 2, h}};
}

inline std::uint32_t distancia(const std::uint8_t* p, const std::uint8_t* q) {
  std::uint32_t s = 0;
  for (int k = 0; k < 4; ++k) s += static_cast<std::uint32_t>(std::abs(int{p[k]} - int{q[k]}));
  return s;
}

// The free transform as one plain pass over the output: each pixel's centre mapped back through
// the inverse of R(angulo) × diag(sx, sy) about the pivot, its four neighbours (transparent
// outside) blended bilinearly per straight channel in doubles, rounded half away from zero and
// saturated. Scales below 0.001 in magnitude count as ±0.001.
inline Bytes transformar_afin_referencia(const Bytes& buf, std::uint32_t ancho, std::uint32_t alto, double cx,
                                         double cy, double sx, double sy, double angulo, double tx, double ty) {
  Bytes out(buf.size());
  if (ancho == 0 || alto == 0 || buf.size() != std::size_t{ancho} * alto * 4) return out;
  auto limitar = [](double s) { return std::abs(s) < 0.001 ? (s < 0.0 ? -0.001 : 0.001) : s; };
  sx = limitar(sx);
  sy = limitar(sy);
  const double c = std::cos(angulo), s = std::sin(angulo);
  const std::int64_t w = ancho, h = alto;
  auto canal = [&](std::int64_t x, std::int64_t y, int k) -> double {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0;
    return buf[(static_cast<std::size_t>(y) * ancho + static_cast<std::size_t>(x)) * 4 + k];
  };
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      const double dx = static_cast<double>(x) + 0.5 - cx - tx;
      const double dy = static_cast<double>(y) + 0.5 - cy - ty;
      const double u = (c * dx + s * dy) / sx + cx - 0.5;
      const double v = (c * dy - s * dx) / sy + cy - 0.5;
      const double fu = std::floor(u), fv = std::floor(v);
      if (!(fu >= -1.0 && fu < static_cast<double>(w) && fv >= -1.0 && fv < static_cast<double>(h))) continue;
      const auto x0 = static_cast<std::int64_t>(fu), y0 = static_cast<std::int64_t>(fv);
      const double fx = u - fu, fy = v - fv;
      for (int k = 0; k < 4; ++k) {
        const double val = (1.0 - fy) * ((1.0 - fx) * canal(x0, y0, k) + fx * canal(x0 + 1, y0, k)) +
                           fy * ((1.0 - fx) * canal(x0, y0 + 1, k) + fx * canal(x0 + 1, y0 + 1, k));
        out[(static_cast<std::size_t>(y) * ancho + static_cast<std::size_t>(x)) * 4 + k] =
            std::isnan(val) ? 0 : static_cast<std::uint8_t>(std::clamp(std::round(val), 0.0, 255.0));
      }
    }
  return out;
}

}  // namespace prueba

// The paint tests use these unqualified.
using prueba::Bytes;
using prueba::kMax;
using prueba::kMin;
using prueba::pixel;
using prueba::rgba;
using prueba::Tamano;

// Carrying a filter through an affine map, and how far a filter reads beyond an area.
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include "morvex_core/filtro.hpp"

namespace morvex_core::filtro {

namespace {

// Holds the matrix with the scales derived from it: x and y are the lengths that the horizontal
// and vertical unit vectors get, and uniforme is the square root of the area factor, for values
// with no axis of their own. The matrix 2, 0, 0, 3, 0, 0 gives x = 2, y = 3 and uniforme = √6,
// about 2.45.
struct Escalas {
  std::array<float, 6> t;  // a, b, c, d, e, f
  float x, y, uniforme;

  explicit Escalas(const std::array<float, 6>& m)
      : t(m),
        x(std::hypot(m[0], m[1])),
        y(std::hypot(m[2], m[3])),
        uniforme(std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]))) {}

  std::pair<float, float> punto(float px, float py) const {
    return {t[0] * px + t[2] * py + t[4], t[1] * px + t[3] * py + t[5]};
  }
  // Offsets are directions, so the translation e, f is left out.
  std::pair<float, float> vector(float u, float v) const {
    return {t[0] * u + t[2] * v, t[1] * u + t[3] * v};
  }

  // Gives the axis-aligned box around the four mapped corners. Under a rotation that box is larger
  // than the mapped rectangle itself.
  Rectangulo rect(const Rectangulo& r) const {
    float minx = std::numeric_limits<float>::infinity(), miny = minx;
    float maxx = -minx, maxy = -minx;
    const std::pair<float, float> esquinas[] = {punto(r.x, r.y), punto(r.x + r.ancho, r.y),
                                                punto(r.x, r.y + r.alto),
                                                punto(r.x + r.ancho, r.y + r.alto)};
    for (auto [px, py] : esquinas) {
      // fmin/fmax skip a NaN operand, so one bad corner cannot poison the box.
      minx = std::fmin(minx, px);
      miny = std::fmin(miny, py);
      maxx = std::fmax(maxx, px);
      maxy = std::fmax(maxy, py);
    }
    return {minx, miny, maxx - minx, maxy - miny};
  }

  Luz luz(const Luz& l) const {
    if (auto* p = std::get_if<Luz::Punto>(&l)) {
      auto [x2, y2] = punto(p->x, p->y);
      // The matrix says nothing about height, so z grows by the uniform scale.
      return Luz::Punto{x2, y2, p->z * uniforme};
    }
    if (auto* f = std::get_if<Luz::Foco>(&l)) {
      Luz::Foco g = *f;
      std::tie(g.x, g.y) = punto(f->x, f->y);
      std::tie(g.apunta_x, g.apunta_y) = punto(f->apunta_x, f->apunta_y);
      g.z = f->z * uniforme;
      g.apunta_z = f->apunta_z * uniforme;
      return g;
    }
    // Other kinds of light have no position to map and pass through unchanged.
    return l;
  }

  Primitiva primitiva(const Primitiva& p) const {
    // Starts from a copy, so kinds without a branch below keep their parameters as they are.
    Primitiva q = p;
    if (p.subregion) q.subregion = rect(*p.subregion);
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, Clase::Desenfoque>) {
            c.desviacion_x *= x;
            c.desviacion_y *= y;
          } else if constexpr (std::is_same_v<T, Clase::Correr>) {
            std::tie(c.dx, c.dy) = vector(c.dx, c.dy);
          } else if constexpr (std::is_same_v<T, Clase::Morfologia>) {
            c.radio_x *= x;
            c.radio_y *= y;
          } else if constexpr (std::is_same_v<T, Clase::Desplazar>) {
            c.escala *= uniforme;
          } else if constexpr (std::is_same_v<T, Clase::Ruido>) {
            // Frequency is the inverse of size: drawing at double scale halves it, so the grain
            // grows with the picture. A collapsed axis keeps its frequency instead of dividing by
            // zero.
            if (x != 0.0f) c.frecuencia_x /= x;
            if (y != 0.0f) c.frecuencia_y /= y;
          } else if constexpr (std::is_same_v<T, Clase::LuzDifusa> || std::is_same_v<T, Clase::LuzEspecular>) {
            c.luz = luz(c.luz);
          } else if constexpr (std::is_same_v<T, Clase::Sombra>) {
            // The shadow's offset turns with the matrix, while its blur takes just the length of
            // each axis.
            std::tie(c.dx, c.dy) = vector(c.dx, c.dy);
            c.desviacion_x *= x;
            c.desviacion_y *= y;
          }
        },
        static_cast<Clase::variant&>(q.clase));
    return q;
  }
};

}  // namespace

Filtro Filtro::transformado(const std::array<float, 6>& matriz) const {
  const Escalas e(matriz);
  Filtro f;
  f.region = e.rect(region);
  f.primitivas.reserve(primitivas.size());
  for (const auto& p : primitivas) f.primitivas.push_back(e.primitiva(p));
  return f;
}

// Adds up the reach of all primitives, since in a chain each one reads beyond the area the next
// one needs. A blur with deviation 2 reaches 4 · 2 + 5 = 13, and an offset of 3 after it makes 16.
// The sum ignores how primitives are wired, so parallel branches are added as well. An empty
// filter gives zero margins.
std::optional<std::pair<float, float>> Filtro::margen() const {
  float mx = 0.0f, my = 0.0f;
  for (const auto& p : primitivas) {
    bool sin_limite = false;
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, Clase::Desenfoque>) {
            // Absolute values are needed because a negative term would shrink the total reached by
            // the other primitives.
            mx += 4.0f * std::fabs(c.desviacion_x) + 5.0f;
            my += 4.0f * std::fabs(c.desviacion_y) + 5.0f;
          } else if constexpr (std::is_same_v<T, Clase::Correr>) {
            mx += std::fabs(c.dx);
            my += std::fabs(c.dy);
          } else if constexpr (std::is_same_v<T, Clase::Morfologia>) {
            mx += std::fabs(c.radio_x);
            my += std::fabs(c.radio_y);
          } else if constexpr (std::is_same_v<T, Clase::Convolucion>) {
            // Counts the whole kernel order on each axis, not half of it.
            mx += static_cast<float>(c.orden_x);
            my += static_cast<float>(c.orden_y);
          } else if constexpr (std::is_same_v<T, Clase::Desplazar>) {
            mx += std::fabs(c.escala) * 0.5f;
            my += std::fabs(c.escala) * 0.5f;
          } else if constexpr (std::is_same_v<T, Clase::LuzDifusa> || std::is_same_v<T, Clase::LuzEspecular>) {
            mx += 1.0f;
            my += 1.0f;
          } else if constexpr (std::is_same_v<T, Clase::Sombra>) {
            mx += std::fabs(c.dx) + 4.0f * std::fabs(c.desviacion_x) + 5.0f;
            my += std::fabs(c.dy) + 4.0f * std::fabs(c.desviacion_y) + 5.0f;
          } else if constexpr (std::is_same_v<T, Clase::Embaldosar> || std::is_same_v<T, Clase::Imagen>) {
            // A picture reads no source pixels, but every window run on its own would decode it
            // again: it is run once, over the whole area.
            sin_limite = true;
          }
        },
        static_cast<const Clase::variant&>(p.clase));
    // One primitive without a bound is enough to make the whole filter unbounded, so the rest need
    // not be looked at.
    if (sin_limite) return std::nullopt;
  }
  return std::pair{mx, my};
}

}  // namespace morvex_core::filtro

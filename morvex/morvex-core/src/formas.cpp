/*
 * Builds vector shapes as lists of path commands and edits, measures and converts those lists. The
 * builders return a ParamsVector with its commands and paint set, and the editing functions change
 * one in place. Indices are positions in comandos, so those reported by segmento_mas_cercano,
 * puntos_ancla and puntos_control can be handed to the vertex editors until the list changes.
 * aplanar turns paths into rings of points and desde_anillos turns rings back into straight-sided
 * paths.
 */
#include "morvex_core/formas.hpp"

#include <cmath>

namespace morvex_core {

namespace {

using M = ComandoPath::MoverA;
using L = ComandoPath::LineaA;
using C = ComandoPath::CurvaA;
using Z = ComandoPath::Cerrar;

ParamsVector relleno(Color color) {
  ParamsVector p;
  p.relleno = color;
  p.regla = ReglaRelleno::NoCero;
  return p;
}

// End point of a drawing command; none for a close.
std::optional<std::array<float, 2>> fin(const ComandoPath& c) {
  if (auto* m = std::get_if<M>(&c)) return std::array{m->x, m->y};
  if (auto* l = std::get_if<L>(&c)) return std::array{l->x, l->y};
  if (auto* k = std::get_if<C>(&c)) return std::array{k->x, k->y};
  return std::nullopt;
}

// Evaluates a cubic Bézier with the Bernstein weights, which add up to 1. At u = 0.5 they are
// 0.125, 0.375, 0.375 and 0.125. The type is a parameter because the distance search works in
// float and the flattening in double.
template <typename T>
std::array<T, 2> bezier(const std::array<T, 2>& p0, const std::array<T, 2>& c1, const std::array<T, 2>& c2,
                        const std::array<T, 2>& p3, T u) {
  T v = 1 - u;
  T a = v * v * v, b = 3 * u * v * v, c = 3 * u * u * v, d = u * u * u;
  return {a * p0[0] + b * c1[0] + c * c2[0] + d * p3[0], a * p0[1] + b * c1[1] + c * c2[1] + d * p3[1]};
}

}  // namespace

ParamsVector rectangulo(float x, float y, float ancho, float alto, Color color) {
  ParamsVector p = relleno(color);
  p.comandos = {M{x, y}, L{x + ancho, y}, L{x + ancho, y + alto}, L{x, y + alto}, Z{}};
  return p;
}

ParamsVector rect_redondeado(float x, float y, float ancho, float alto, float radio, Color color) {
  // The radius is held to half the shorter side so that opposite corners cannot overlap: a 10 by 4
  // rectangle asked for radius 8 gets 2. A negative result becomes 0.
  float r = std::fmin(std::fmin(radio, ancho / 2.0f), alto / 2.0f);
  if (r < 0.0f) r = 0.0f;
  // k is the distance from the corner to a control point, 1 − 0.5523 of the radius. With r = 10
  // the control points lie about 4.48 from the corner and 5.52 from the ends of the arc.
  const float k = 0.44771522f * r;
  const float R = x + ancho, B = y + alto;
  ParamsVector p = relleno(color);
  p.comandos = {
      M{x + r, y},
      L{R - r, y},
      C{R - k, y, R, y + k, R, y + r},
      L{R, B - r},
      C{R, B - k, R - k, B, R - r, B},
      L{x + r, B},
      C{x + k, B, x, B - k, x, B - r},
      L{x, y + r},
      C{x, y + k, x + k, y, x + r, y},
      Z{},
  };
  return p;
}

ParamsVector elipse(float cx, float cy, float rx, float ry, Color color) {
  // 4/3 · (√2 − 1), the handle length with which a cubic comes very close to a quarter circle of
  // radius 1. Scaling it by rx and ry gives the ellipse.
  const float kappa = 0.5522848f;
  const float kx = kappa * rx, ky = kappa * ry;
  ParamsVector p = relleno(color);
  p.comandos = {
      M{cx + rx, cy},
      C{cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry},
      C{cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy},
      C{cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry},
      C{cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy},
      Z{},
  };
  return p;
}

// A line has a stroke and no fill set here, unlike the other builders, so it does not go through
// relleno.
ParamsVector linea(float x1, float y1, float x2, float y2, Color color, float ancho) {
  ParamsVector p;
  p.comandos = {M{x1, y1}, L{x2, y2}};
  p.regla = ReglaRelleno::NoCero;
  p.trazo = color;
  // Widths of 0.5 or less become 0.5, and so does NaN, since the comparison is then false.
  p.ancho_trazo = ancho > 0.5f ? ancho : 0.5f;
  return p;
}

ParamsVector poligono(std::span<const std::array<float, 2>> puntos, Color color) {
  ParamsVector p = relleno(color);
  // Without points there is no starting point to move to, so the result has its fill but no
  // commands.
  if (puntos.empty()) return p;
  p.comandos.reserve(puntos.size() + 1);
  p.comandos.push_back(M{puntos[0][0], puntos[0][1]});
  for (std::size_t i = 1; i < puntos.size(); ++i) p.comandos.push_back(L{puntos[i][0], puntos[i][1]});
  p.comandos.push_back(Z{});
  return p;
}

namespace {
// Places n vertices around the centre, paso radians apart, with one radius for even positions and
// another for odd ones. The quarter turn taken off puts the first vertex at (cx, cy − r_par).
ParamsVector en_circulo(float cx, float cy, std::uint32_t n, float paso, float r_par, float r_impar,
                        Color color) {
  std::vector<std::array<float, 2>> v;
  v.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    float th = paso * static_cast<float>(i) - 1.5707964f;
    float r = i % 2 == 0 ? r_par : r_impar;
    v.push_back({cx + std::cos(th) * r, cy + std::sin(th) * r});
  }
  return poligono(v, color);
}
}  // namespace

ParamsVector poligono_regular(float cx, float cy, float radio, std::uint32_t lados, Color color) {
  // Fewer than three sides enclose no area, so the count is raised to 3.
  const std::uint32_t n = lados < 3 ? 3 : lados;
  return en_circulo(cx, cy, n, 6.2831855f / static_cast<float>(n), radio, radio, color);
}

ParamsVector estrella(float cx, float cy, float radio_exterior, float radio_interior, std::uint32_t puntas,
                      Color color) {
  const std::uint32_t p = puntas < 2 ? 2 : puntas;
  // Outer and inner vertices alternate, so p points need 2p vertices at half the angle: five
  // points give ten vertices, 36 degrees apart.
  return en_circulo(cx, cy, 2 * p, 3.1415927f / static_cast<float>(p), radio_exterior, radio_interior, color);
}

// An empty path and one that already ends in a close stay as they are, so calling it twice adds
// nothing.
void cerrar_path(ParamsVector& p) {
  if (!p.comandos.empty() && !std::holds_alternative<Z>(p.comandos.back())) p.comandos.push_back(Z{});
}

// Appends a vertex to the end of the outline. The first drawing command has to be a MoverA, so a
// path that is empty or holds just closes gets that and any other gets a line. A trailing close
// stays last: M, L, Z becomes M, L, L, Z.
void agregar_vertice(ParamsVector& p, float x, float y) {
  bool dibuja = false;
  for (const auto& c : p.comandos)
    if (!std::holds_alternative<Z>(c)) dibuja = true;
  ComandoPath nuevo = dibuja ? ComandoPath{L{x, y}} : ComandoPath{M{x, y}};
  if (!p.comandos.empty() && std::holds_alternative<Z>(p.comandos.back()))
    p.comandos.insert(p.comandos.end() - 1, nuevo);
  else
    p.comandos.push_back(nuevo);
}

// An index past the end or one naming a close is ignored.
void eliminar_vertice(ParamsVector& p, std::size_t indice) {
  if (indice < p.comandos.size() && !std::holds_alternative<Z>(p.comandos[indice]))
    p.comandos.erase(p.comandos.begin() + static_cast<std::ptrdiff_t>(indice));
}

// Splits the segment that ends at command indice, starting from the end of the command before it.
// The comparison is written in the negative so that a NaN t is turned away along with 0 and 1,
// which would create a segment of no length.
void insertar_vertice_en_segmento(ParamsVector& p, std::size_t indice, float t) {
  if (indice < 1 || !(t > 0.0f && t < 1.0f) || indice >= p.comandos.size()) return;
  auto p0 = fin(p.comandos[indice - 1]);
  // The previous command is a close, which carries no end point to start from.
  if (!p0) return;
  auto lerp = [t](std::array<float, 2> a, std::array<float, 2> b) {
    return std::array{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
  };
  if (auto* l = std::get_if<L>(&p.comandos[indice])) {
    auto m = lerp(*p0, {l->x, l->y});
    // The new line goes in front and ends at the split, while the old command keeps its end point
    // and becomes the second part.
    p.comandos.insert(p.comandos.begin() + static_cast<std::ptrdiff_t>(indice), L{m[0], m[1]});
  } else if (auto* k = std::get_if<C>(&p.comandos[indice])) {
    const std::array<float, 2> c1{k->x1, k->y1}, c2{k->x2, k->y2}, e{k->x, k->y};
    // De Casteljau's construction, which splits the curve without changing its shape: q0, r0 and s
    // finish the first half, and r1, q2 and e make the second. The points were copied above
    // because *k is overwritten next, and that must happen before the insertion, which can move
    // the vector's storage and leave k dangling.
    auto q0 = lerp(*p0, c1), q1 = lerp(c1, c2), q2 = lerp(c2, e);
    auto r0 = lerp(q0, q1), r1 = lerp(q1, q2);
    auto s = lerp(r0, r1);
    *k = C{q0[0], q0[1], r0[0], r0[1], s[0], s[1]};
    p.comandos.insert(p.comandos.begin() + static_cast<std::ptrdiff_t>(indice) + 1,
                      C{r1[0], r1[1], q2[0], q2[1], e[0], e[1]});
  }
}

// Control points move along with the end points, or the curves would change shape.
void trasladar(ParamsVector& p, float dx, float dy) {
  for (auto& c : p.comandos) {
    if (auto* m = std::get_if<M>(&c)) {
      m->x += dx;
      m->y += dy;
    } else if (auto* l = std::get_if<L>(&c)) {
      l->x += dx;
      l->y += dy;
    } else if (auto* k = std::get_if<C>(&c)) {
      k->x1 += dx;
      k->y1 += dy;
      k->x2 += dx;
      k->y2 += dy;
      k->x += dx;
      k->y += dy;
    }
  }
}

// Reverses the drawing direction of each subpath, keeping the subpaths in their order. M A, L B, L
// C, Z becomes M C, L B, L A, Z. Under the non-zero rule direction decides how overlapping
// subpaths add up or cancel.
void invertir_orientacion(ParamsVector& p) {
  std::vector<ComandoPath> out;
  out.reserve(p.comandos.size());
  std::size_t i = 0;
  const std::size_t n = p.comandos.size();
  while (i < n && !std::holds_alternative<M>(p.comandos[i])) out.push_back(p.comandos[i++]);
  while (i < n) {
    // One subpath: its MoverA and every command up to the next MoverA.
    std::size_t j = i + 1;
    while (j < n && !std::holds_alternative<M>(p.comandos[j])) ++j;
    const auto& m = std::get<M>(p.comandos[i]);
    std::vector<std::array<float, 2>> puntos{{m.x, m.y}};
    // Points into p.comandos, which therefore stays untouched until the result is moved in at the
    // end.
    std::vector<const ComandoPath*> tramos;
    bool cerrado = false;
    for (std::size_t k = i + 1; k < j; ++k) {
      const auto& c = p.comandos[k];
      if (std::holds_alternative<Z>(c)) {
        cerrado = true;  // a close in the middle counts as closing the subpath
        continue;
      }
      tramos.push_back(&c);
      // Closes were skipped above, so the command has an end point here.
      puntos.push_back(*fin(c));
    }
    out.push_back(M{puntos.back()[0], puntos.back()[1]});
    for (std::size_t s = tramos.size(); s-- > 0;) {
      // puntos has one entry more than tramos, so puntos[s] is where segment s began and where its
      // reverse must end. A reversed curve also swaps its two control points.
      const auto& prev = puntos[s];
      if (auto* k = std::get_if<C>(tramos[s]))
        out.push_back(C{k->x2, k->y2, k->x1, k->y1, prev[0], prev[1]});
      else
        out.push_back(L{prev[0], prev[1]});
    }
    if (cerrado) out.push_back(Z{});
    i = j;
  }
  p.comandos = std::move(out);
}

// Finds the segment nearest to (x, y). The index it reports is that of the command ending the
// segment, and with t it matches what insertar_vertice_en_segmento takes.
std::optional<SegmentoCercano> segmento_mas_cercano(const ParamsVector& p, float x, float y) {
  std::optional<SegmentoCercano> mejor;
  std::optional<std::array<float, 2>> actual;
  auto proponer = [&](std::size_t i, float t, float d) {
    // The strict comparison keeps the earlier segment on a tie.
    if (!mejor || d < mejor->distancia) mejor = SegmentoCercano{i, t, d};
  };
  for (std::size_t i = 0; i < p.comandos.size(); ++i) {
    const auto& c = p.comandos[i];
    if (auto* m = std::get_if<M>(&c)) {
      actual = std::array{m->x, m->y};
    } else if (auto* l = std::get_if<L>(&c)) {
      if (actual) {
        const auto p0 = *actual;
        const float dx = l->x - p0[0], dy = l->y - p0[1];
        const float len = dx * dx + dy * dy;
        float t = 0.0f;
        // len is the squared length. A line whose ends coincide keeps t = 0 and avoids the
        // division.
        if (len > 1e-12f) {
          t = ((x - p0[0]) * dx + (y - p0[1]) * dy) / len;
          // Clamping holds the projection to the segment: beyond either end, the nearest point is
          // that end.
          t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        }
        proponer(i, t, std::hypot(x - (p0[0] + t * dx), y - (p0[1] + t * dy)));
      }
      actual = std::array{l->x, l->y};
    } else if (auto* k = std::get_if<C>(&c)) {
      if (actual) {
        float mejor_t = 0.0f, mejor_d = 0.0f;
        // Curves are sampled at 33 points, so t is a multiple of 1/32 and the distance is an
        // approximation that can come out slightly large.
        for (int s = 0; s <= 32; ++s) {
          const float u = static_cast<float>(s) / 32.0f;
          auto b = bezier<float>(*actual, {k->x1, k->y1}, {k->x2, k->y2}, {k->x, k->y}, u);
          const float d = std::hypot(x - b[0], y - b[1]);
          if (s == 0 || d < mejor_d) {
            mejor_d = d;
            mejor_t = u;
          }
        }
        proponer(i, mejor_t, mejor_d);
      }
      actual = std::array{k->x, k->y};
    }
  }
  return mejor;
}

// Closes have no anchor, so the reported indices can have gaps.
std::vector<PuntoAncla> puntos_ancla(const ParamsVector& p) {
  std::vector<PuntoAncla> out;
  for (std::size_t i = 0; i < p.comandos.size(); ++i)
    if (auto e = fin(p.comandos[i])) out.push_back({i, (*e)[0], (*e)[1]});
  return out;
}

std::vector<PuntoControl> puntos_control(const ParamsVector& p) {
  std::vector<PuntoControl> out;
  for (std::size_t i = 0; i < p.comandos.size(); ++i)
    if (auto* k = std::get_if<C>(&p.comandos[i])) {
      // The flag tells the first control point, the one near the curve's start, from the second.
      out.push_back({i, true, k->x1, k->y1});
      out.push_back({i, false, k->x2, k->y2});
    }
  return out;
}

// Turns the path into rings of points, replacing each curve by n straight pieces. Its start is
// already in the ring, so i runs from 1 to n and a curve with 8 pieces adds 8 points. Zero pieces
// are raised to 1, which leaves just the chord.
std::vector<Anillo> aplanar(const ParamsVector& p, std::uint32_t segmentos) {
  const std::uint32_t n = segmentos < 1 ? 1 : segmentos;
  std::vector<Anillo> anillos;
  Anillo anillo;
  std::array<double, 2> actual{0, 0}, inicio{0, 0};
  auto emitir = [&] {
    // Rings of one or two points enclose nothing and are dropped. The clear after the move puts
    // the vector back into a known empty state for the next subpath.
    if (anillo.size() > 2) anillos.push_back(std::move(anillo));
    anillo.clear();
  };
  for (const auto& c : p.comandos) {
    if (auto* m = std::get_if<M>(&c)) {
      emitir();
      actual = inicio = {m->x, m->y};
      anillo.push_back(actual);
    } else if (auto* l = std::get_if<L>(&c)) {
      actual = {l->x, l->y};
      anillo.push_back(actual);
    } else if (auto* k = std::get_if<C>(&c)) {
      const std::array<double, 2> c1{k->x1, k->y1}, c2{k->x2, k->y2}, e{k->x, k->y};
      for (std::uint32_t i = 1; i <= n; ++i)
        anillo.push_back(bezier<double>(actual, c1, c2, e, static_cast<double>(i) / static_cast<double>(n)));
      actual = e;
    } else {
      emitir();
      actual = inicio;
    }
  }
  // The last subpath may have no close after it, so its ring is still waiting.
  emitir();
  return anillos;
}

// Takes the paint from estilo and replaces its commands and fill rule.
ParamsVector desde_anillos(std::span<const Anillo> anillos, const ParamsVector& estilo) {
  ParamsVector p = estilo;
  p.comandos.clear();
  p.regla = ReglaRelleno::ParImpar;  // holes left by a boolean operation stay empty
  for (const auto& a : anillos) {
    // Shorter rings would give subpaths without area.
    if (a.size() < 3) continue;
    p.comandos.push_back(M{static_cast<float>(a[0][0]), static_cast<float>(a[0][1])});
    for (std::size_t i = 1; i < a.size(); ++i)
      p.comandos.push_back(L{static_cast<float>(a[i][0]), static_cast<float>(a[i][1])});
    p.comandos.push_back(Z{});
  }
  return p;
}

// Joins the command lists without computing any geometry; the fill rule does the combining. Under
// even-odd, an area covered by both shapes is left empty. The paint is that of p.
ParamsVector combinar_con(const ParamsVector& p, const ParamsVector& otro, bool excluir) {
  ParamsVector r = p;
  r.comandos.insert(r.comandos.end(), otro.comandos.begin(), otro.comandos.end());
  r.regla = excluir ? ReglaRelleno::ParImpar : ReglaRelleno::NoCero;
  return r;
}

}  // namespace morvex_core

/*
 * Clips one set of vector outlines by another. Each input is flattened to rings, the rings are
 * sorted into polygons with holes by how deeply they nest, and the polygon library intersects or
 * subtracts the two. The result goes back to a flat list of rings, from which the returned
 * parameters are built. No state is kept between calls.
 */
#include "morvex_ops/recorte_vectorial.hpp"

namespace morvex_ops {

namespace pg = platform::polygon;
using morvex_core::Anillo;

namespace {

// Even-odd crossing test of the sample point against ring r, edges taken from
// (previous, current) starting with the edge from the last point to the first.
bool contiene(const Anillo& r, const std::array<double, 2>& s) {
  bool dentro = false;
  std::size_t prev = r.size() - 1;
  for (std::size_t i = 0; i < r.size(); prev = i++) {
    const auto& a = r[prev];
    const auto& b = r[i];
    // One strict and one non-strict side make a vertex level with the sample count for only one of
    // two edges passing through it. Horizontal edges never pass, so the division below cannot be
    // by zero.
    if ((a[1] > s[1]) != (b[1] > s[1])) {
      double x = a[0] + (s[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      if (s[0] < x) dentro = !dentro;
    }
  }
  return dentro;
}

pg::Ring a_ring(const Anillo& a) {
  pg::Ring r;
  r.reserve(a.size() + 1);
  for (const auto& p : a) r.push_back({p[0], p[1]});
  return r;
}

}  // namespace

// Ring direction is ignored: a ring inside an even number of others is an exterior, inside an odd
// number a hole. Three concentric squares have depths 0, 1 and 2, giving a holed polygon and a
// separate island. Rings under three points are dropped.
pg::MultiPolygon anillos_a_multipolygon(const std::vector<Anillo>& entrada) {
  std::vector<const Anillo*> anillos;
  for (const auto& a : entrada)
    if (a.size() > 2) anillos.push_back(&a);
  const std::size_t n = anillos.size();
  if (n == 0) return {};

  // contenedores[i]: the rings that contain ring i's first point.
  std::vector<std::vector<std::size_t>> contenedores(n);
  std::vector<std::size_t> profundidad(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (j != i && contiene(*anillos[j], (*anillos[i])[0])) contenedores[i].push_back(j);
  for (std::size_t i = 0; i < n; ++i) profundidad[i] = contenedores[i].size();

  // Index into both exteriores and huecos, or -1 for a hole. Exteriors are all numbered first, so
  // a hole listed before its parent still finds it.
  std::vector<std::ptrdiff_t> poligono_de(n, -1);
  std::vector<pg::Ring> exteriores;
  std::vector<std::vector<pg::Ring>> huecos;
  for (std::size_t i = 0; i < n; ++i)
    if (profundidad[i] % 2 == 0) {
      poligono_de[i] = static_cast<std::ptrdiff_t>(exteriores.size());
      exteriores.push_back(a_ring(*anillos[i]));
      huecos.emplace_back();
    }
  for (std::size_t i = 0; i < n; ++i) {
    if (profundidad[i] % 2 == 0) continue;
    // The parent is the deepest container; among equals, the one that comes last.
    std::ptrdiff_t padre = -1;
    for (std::size_t j : contenedores[i])
      if (padre < 0 || profundidad[j] >= profundidad[static_cast<std::size_t>(padre)])
        padre = static_cast<std::ptrdiff_t>(j);
    if (padre >= 0 && poligono_de[static_cast<std::size_t>(padre)] >= 0)
      huecos[static_cast<std::size_t>(poligono_de[static_cast<std::size_t>(padre)])].push_back(a_ring(*anillos[i]));
  }
  pg::MultiPolygon mp;
  mp.reserve(exteriores.size());
  for (std::size_t k = 0; k < exteriores.size(); ++k)
    mp.push_back(pg::make_polygon(std::move(exteriores[k]), std::move(huecos[k])));
  return mp;
}

std::vector<Anillo> multipolygon_a_anillos(const pg::MultiPolygon& mp) {
  std::vector<Anillo> out;
  auto agregar = [&](const pg::Ring& r) {
    Anillo a;
    a.reserve(r.size());
    for (const auto& p : r) a.push_back({p.x, p.y});
    // Rings here leave the closing edge implicit, so a repeated last point is removed.
    if (a.size() >= 2 && a.front() == a.back()) a.pop_back();
    out.push_back(std::move(a));
  };
  for (const auto& p : mp) {
    agregar(p.exterior);
    for (const auto& h : p.holes) agregar(h);
  }
  return out;
}

// With dentro true the part of sujeto inside clip is kept, otherwise the part outside it.
morvex_core::ParamsVector clip_vectorial(const morvex_core::ParamsVector& sujeto,
                                         const morvex_core::ParamsVector& clip, bool dentro) {
  auto a = anillos_a_multipolygon(morvex_core::aplanar(sujeto, 24));
  auto b = anillos_a_multipolygon(morvex_core::aplanar(clip, 24));
  auto r = dentro ? pg::intersection(a, b) : pg::difference(a, b);
  return morvex_core::desde_anillos(multipolygon_a_anillos(r), sujeto);
}

}  // namespace morvex_ops

/*
 * These tests fix the exact path commands that the shape builders, pen edits and path queries
 * produce. Builders turn sizes and a colour into a list of move, line, curve and close commands;
 * the edits change such a list in place, and the queries read it by command index. The last test
 * flattens paths into rings of points and builds paths from them again. Many checks concern
 * limits: radii, side counts, indices and curve parameters outside the useful range are either
 * clamped or ignored.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "morvex_core/formas.hpp"

using namespace morvex_core;
using M = ComandoPath::MoverA;
using L = ComandoPath::LineaA;
using C = ComandoPath::CurvaA;
using Z = ComandoPath::Cerrar;

namespace {
const Color kRojo{255, 0, 0, 255};
// The tag is the position of the alternative in the command variant; the rounded rectangle below
// relies on 2 being the curve.
int cuenta_de(const ParamsVector& p, std::size_t tag) {
  int n = 0;
  for (const auto& c : p.comandos) n += c.index() == tag;
  return n;
}
}  // namespace

TEST(Formas, BuildersCommandsAndPaint) {
  auto r = rectangulo(1, 2, 10, 20, kRojo);
  EXPECT_EQ(r.comandos, (std::vector<ComandoPath>{M{1, 2}, L{11, 2}, L{11, 22}, L{1, 22}, Z{}}));
  EXPECT_EQ(r.relleno, kRojo);
  EXPECT_EQ(r.regla, ReglaRelleno::NoCero);
  EXPECT_FALSE(r.trazo.has_value());

  // Half the shorter side, 4 / 2, is the largest radius that fits. The ten commands are one move,
  // four lines, four curves and a close.
  auto rr = rect_redondeado(0, 0, 10, 4, 100, kRojo);  // radius capped at 2
  ASSERT_EQ(rr.comandos.size(), 10u);
  EXPECT_EQ(rr.comandos[0], (ComandoPath{M{2, 0}}));
  EXPECT_EQ(cuenta_de(rr, 2), 4);
  // The control points sit 0.44771522 of the radius away from the corner, which is 1 - 0.5522848,
  // the usual factor for a quarter circle. With radius 2 they are about (9.1, 0) and (10, 0.9).
  EXPECT_EQ(rr.comandos[2], (ComandoPath{C{10 - 0.44771522f * 2, 0, 10, 0.44771522f * 2, 10, 2}}));
  // A negative radius counts as zero, and the path keeps its ten commands, with curves that have
  // shrunk to the corners.
  auto sq = rect_redondeado(0, 0, 10, 4, -3, kRojo);
  EXPECT_EQ(sq.comandos.size(), 10u);
  EXPECT_EQ(sq.comandos[0], (ComandoPath{M{0, 0}}));

  auto e = elipse(10, 10, 4, 2, kRojo);
  ASSERT_EQ(e.comandos.size(), 6u);
  // The first quarter runs from (14, 10) to (10, 12), each control offset being 0.5522848 times
  // the radius along its own axis.
  EXPECT_EQ(e.comandos[1], (ComandoPath{C{14, 10 + 0.5522848f * 2, 10 + 0.5522848f * 4, 12, 10, 12}}));

  auto l = linea(0, 0, 5, 5, kRojo, 0.1f);
  EXPECT_EQ(l.comandos.size(), 2u);
  EXPECT_FALSE(l.relleno.has_value());
  EXPECT_EQ(l.trazo, kRojo);
  // Stroke widths have a floor of 0.5, so 0.1 is raised while 3 below stays as given.
  EXPECT_FLOAT_EQ(l.ancho_trazo, 0.5f);
  EXPECT_FLOAT_EQ(linea(0, 0, 1, 1, kRojo, 3).ancho_trazo, 3);

  struct Caso { std::uint32_t lados; std::size_t vertices; };
  // Fewer than three sides become three. The extra command in the count is the close.
  for (auto c : {Caso{0, 3}, Caso{1, 3}, Caso{2, 3}, Caso{3, 3}, Caso{6, 6}}) {
    auto p = poligono_regular(0, 0, 10, c.lados, kRojo);
    EXPECT_EQ(p.comandos.size(), c.vertices + 1) << c.lados;
    auto& m = std::get<M>(p.comandos[0]);
    // The x needs a tolerance because the vertex comes from an angle, and the cosine of a quarter
    // turn is not exactly zero in floating point.
    EXPECT_NEAR(m.x, 0, 1e-5);
    EXPECT_FLOAT_EQ(m.y, -10);  // first vertex straight above the centre
  }
  // Fewer than two points become two: four alternating vertices and a close.
  for (std::uint32_t pts : {0u, 1u, 2u}) EXPECT_EQ(estrella(0, 0, 10, 5, pts, kRojo).comandos.size(), 5u);
  auto st = estrella(0, 0, 10, 5, 5, kRojo);
  EXPECT_EQ(st.comandos.size(), 11u);
  // The vertex after the outer tip lies on the inner radius, 5.
  auto& v1 = std::get<L>(st.comandos[1]);
  EXPECT_NEAR(std::hypot(v1.x, v1.y), 5, 1e-5);

  EXPECT_TRUE(poligono({}, kRojo).comandos.empty());
  std::array<float, 2> uno[] = {{3, 4}};
  EXPECT_EQ(poligono(uno, kRojo).comandos, (std::vector<ComandoPath>{M{3, 4}, Z{}}));
}

TEST(Formas, PenEdits) {
  ParamsVector p;
  cerrar_path(p);
  EXPECT_TRUE(p.comandos.empty());
  agregar_vertice(p, 1, 1);
  agregar_vertice(p, 2, 2);
  EXPECT_EQ(p.comandos, (std::vector<ComandoPath>{M{1, 1}, L{2, 2}}));
  // The second close adds nothing, and a vertex added to a closed path goes in before the close,
  // so the path stays closed.
  cerrar_path(p);
  cerrar_path(p);
  agregar_vertice(p, 3, 3);
  EXPECT_EQ(p.comandos, (std::vector<ComandoPath>{M{1, 1}, L{2, 2}, L{3, 3}, Z{}}));
  ParamsVector solo_cierre;
  // With no point yet, the new vertex has to be a move, since a line would have nowhere to start.
  solo_cierre.comandos = {Z{}};
  agregar_vertice(solo_cierre, 5, 5);
  EXPECT_EQ(solo_cierre.comandos, (std::vector<ComandoPath>{M{5, 5}, Z{}}));

  auto q = p;
  eliminar_vertice(q, 3);   // the close
  eliminar_vertice(q, 99);  // past the end
  EXPECT_EQ(q.comandos, p.comandos);
  eliminar_vertice(q, 1);
  EXPECT_EQ(q.comandos, (std::vector<ComandoPath>{M{1, 1}, L{3, 3}, Z{}}));

  ParamsVector s;
  s.comandos = {M{0, 0}, L{10, 0}, C{10, 10, 0, 10, 0, 0}, Z{}, L{4, 4}};
  auto antes = s;
  // None of these may change the path: a move or a close has no segment to split, 0 and 1 would
  // only duplicate an end, the line at 4 directly follows a close, and 9 is past the end.
  for (auto [i, t] : {std::pair<std::size_t, float>{0, 0.5f}, {1, 0.f}, {1, 1.f}, {4, 0.5f}, {9, 0.5f}, {3, 0.5f}}) {
    insertar_vertice_en_segmento(s, i, t);
    EXPECT_EQ(s.comandos, antes.comandos) << i << " " << t;
  }
  insertar_vertice_en_segmento(s, 1, 0.25f);
  EXPECT_EQ(s.comandos[1], (ComandoPath{L{2.5f, 0}}));
  auto curva = antes;
  // The curve is replaced by two that meet at the split point, the second keeping the original
  // end, so five commands become six.
  insertar_vertice_en_segmento(curva, 2, 0.5f);
  ASSERT_EQ(curva.comandos.size(), 6u);
  auto& a = std::get<C>(curva.comandos[2]);
  auto& b = std::get<C>(curva.comandos[3]);
  // B(0.5) of (10,0) (10,10) (0,10) (0,0) is (5, 7.5).
  EXPECT_FLOAT_EQ(a.x, 5);
  EXPECT_FLOAT_EQ(a.y, 7.5f);
  EXPECT_FLOAT_EQ(b.x, 0);
  EXPECT_FLOAT_EQ(b.y, 0);

  trasladar(curva, 1, -1);
  EXPECT_EQ(curva.comandos[0], (ComandoPath{M{1, -1}}));
  // Splitting at 0.5 put the first control halfway between (10, 0) and (10, 10), at x 10; the
  // shift by 1 makes it 11, so controls move along with the end points.
  EXPECT_FLOAT_EQ(std::get<C>(curva.comandos[2]).x1, 11);
}

TEST(Formas, ReversalTwiceRestores) {
  ParamsVector p;
  p.comandos = {M{0, 0}, L{10, 0}, C{12, 2, 12, 8, 10, 10}, L{0, 10}, Z{}, M{20, 20}, L{30, 20}};
  auto q = p;
  // Each subpath is reversed in its own place: it starts at its former last point, a curve swaps
  // its two controls, and the close stays last. Points are moved and not recomputed, so a second
  // reversal restores them exactly.
  invertir_orientacion(q);
  EXPECT_EQ(q.comandos[0], (ComandoPath{M{0, 10}}));
  EXPECT_EQ(q.comandos[1], (ComandoPath{L{10, 10}}));
  EXPECT_EQ(q.comandos[2], (ComandoPath{C{12, 8, 12, 2, 10, 0}}));
  EXPECT_EQ(q.comandos[4], (ComandoPath{Z{}}));
  EXPECT_EQ(q.comandos[5], (ComandoPath{M{30, 20}}));
  invertir_orientacion(q);
  EXPECT_EQ(q.comandos, p.comandos);
}

TEST(Formas, NearestSegment) {
  ParamsVector vacio;
  EXPECT_FALSE(segmento_mas_cercano(vacio, 0, 0).has_value());
  ParamsVector movs;
  movs.comandos = {M{0, 0}, M{5, 5}};
  EXPECT_FALSE(segmento_mas_cercano(movs, 0, 0).has_value());
  ParamsVector cero;
  // A line of zero length has no direction to project on; the answer is its start, with t 0 and
  // the distance from (0, 0) to (3, 4).
  cero.comandos = {M{3, 4}, L{3, 4}};
  auto z = segmento_mas_cercano(cero, 0, 0);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->t, 0);
  EXPECT_FLOAT_EQ(z->distancia, 5);

  ParamsVector tri;
  tri.comandos = {M{0, 0}, L{10, 0}, L{10, 10}, Z{}};
  // The closing edge is only about 0.71 away, but the answer is the first line, 3 away at t = 2 /
  // 10.
  auto s = segmento_mas_cercano(tri, 2, 3);  // nearest to the closing edge, which is not measured
  ASSERT_TRUE(s);
  EXPECT_EQ(s->indice, 1u);
  EXPECT_FLOAT_EQ(s->t, 0.2f);
  auto corner = segmento_mas_cercano(tri, 11, -1);  // tie between both edges: the earlier wins
  EXPECT_EQ(corner->indice, 1u);
  ParamsVector curva;
  curva.comandos = {M{0, 0}, C{0, 10, 10, 10, 10, 0}};
  // The middle of the curve is (5, 7.5), so the distance is 20 - 7.5.
  auto c = segmento_mas_cercano(curva, 5, 20);
  EXPECT_EQ(c->indice, 1u);
  EXPECT_FLOAT_EQ(c->t, 0.5f);
  EXPECT_FLOAT_EQ(c->distancia, 12.5f);

  auto anclas = puntos_ancla(curva);
  ASSERT_EQ(anclas.size(), 2u);
  EXPECT_EQ(anclas[1].indice, 1u);
  EXPECT_EQ(anclas[1].x, 10);
  auto ctrl = puntos_control(curva);
  ASSERT_EQ(ctrl.size(), 2u);
  EXPECT_TRUE(ctrl[0].primero);
  EXPECT_EQ(ctrl[0].y, 10);
  EXPECT_FALSE(ctrl[1].primero);
  EXPECT_EQ(ctrl[1].x, 10);
}

TEST(Formas, RingsRoundTrip) {
  auto r = rectangulo(0, 0, 4, 2, kRojo);
  auto anillos = aplanar(r, 24);
  ASSERT_EQ(anillos.size(), 1u);
  // The ring does not repeat its first point; the closing is implied.
  EXPECT_EQ(anillos[0].size(), 4u);
  auto back = desde_anillos(anillos, r);
  EXPECT_EQ(back.comandos, r.comandos);
  // Colours come from the model path, but the rule becomes even-odd whatever the model had, which
  // makes the direction of the rings irrelevant to the fill.
  EXPECT_EQ(back.regla, ReglaRelleno::ParImpar);
  EXPECT_EQ(back.relleno, kRojo);

  ParamsVector corto;
  corto.comandos = {M{0, 0}, L{1, 1}, Z{}};
  // Two points enclose no area, so the ring is dropped.
  EXPECT_TRUE(aplanar(corto, 8).empty());
  ParamsVector curva;
  curva.comandos = {M{0, 0}, C{0, 10, 10, 10, 10, 0}, L{5, -5}};
  EXPECT_EQ(aplanar(curva, 0)[0].size(), 3u);   // each curve one straight piece
  // The start, 24 points along the curve and the end of the line make 26; with 0 above, the curve
  // still gives one piece.
  EXPECT_EQ(aplanar(curva, 24)[0].size(), 26u);
  auto a = aplanar(curva, 2)[0];
  EXPECT_DOUBLE_EQ(a[1][0], 5);
  EXPECT_DOUBLE_EQ(a[1][1], 7.5);

  ParamsVector dos;
  dos.comandos = {M{0, 0}, L{1, 0}, L{1, 1}, Z{}, L{5, 5}, L{6, 5}, L{6, 6}};
  auto d = aplanar(dos, 1);
  ASSERT_EQ(d.size(), 2u);  // after the close, the next ring starts at the next point
  EXPECT_EQ(d[1][0], (std::array<double, 2>{5, 5}));

  // Combining joins the raw commands, 5 + 3, and so keeps the short path that flattening drops;
  // the flag only chooses the fill rule.
  auto comb = combinar_con(r, corto, true);
  EXPECT_EQ(comb.comandos.size(), 8u);
  EXPECT_EQ(comb.regla, ReglaRelleno::ParImpar);
  EXPECT_EQ(combinar_con(r, corto, false).regla, ReglaRelleno::NoCero);
}

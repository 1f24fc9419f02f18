/*
 * Checks that loose rings are sorted into polygons with holes by how deeply they nest, and that
 * one vector shape can be cut by another. Results are judged mostly by area: a shape is flattened
 * to rings, the rings are nested into a multipolygon, and its area is compared with one worked out
 * by hand. The clipping checks therefore rely on the nesting that the earlier tests establish.
 * Malformed coordinates are tested only for not throwing.
 */
#include <gtest/gtest.h>

#include "morvex_ops/recorte_vectorial.hpp"

using namespace morvex_ops;
using namespace morvex_core;
namespace pg = platform::polygon;

namespace {
// Four corners without repeating the first, so closing the ring is left to the conversion under
// test.
Anillo cuadro(double x, double y, double s) { return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}; }
// Nesting is decided from the rings alone and v.regla is not passed on, so a matching area says
// nothing about the fill rule.
double area_de(const ParamsVector& v) { return pg::area(anillos_a_multipolygon(aplanar(v, 24))); }
// Also true for a path with no commands.
bool solo_rectas(const ParamsVector& v) {
  for (const auto& c : v.comandos)
    if (std::holds_alternative<ComandoPath::CurvaA>(c)) return false;
  return true;
}
}  // namespace

TEST(AnillosAMultipolygon, EvenOddNesting) {
  struct Caso {
    const char* nombre;
    std::vector<Anillo> anillos;
    // Its length is the expected polygon count, and entry i the holes of polygon i: {1, 0} is two
    // polygons, the first with one hole.
    std::vector<std::size_t> huecos_por_poligono;
  };
  const Caso casos[] = {
      {"three nested: outer with hole, inner island", {cuadro(0, 0, 10), cuadro(2, 2, 6), cuadro(4, 4, 2)}, {1, 0}},
      {"inside two overlapping outers is a polygon",
       {cuadro(0, 0, 10), {{15, 2}, {15, 12}, {5, 12}, {5, 2}}, cuadro(6, 6, 2)}, {0, 0, 0}},
      {"four nested: two polygons with a hole each",
       {cuadro(0, 0, 20), cuadro(1, 1, 18), cuadro(2, 2, 16), cuadro(3, 3, 2)}, {1, 1}},
      // The middle ring starts inside the outer one but reaches beyond it; the last ring lies
      // only in the middle one, so its one container is a hole and it is dropped.
      {"a hole whose deepest container is a hole is dropped",
       {cuadro(0, 0, 10), {{5, 5}, {20, 5}, {20, 20}, {5, 20}}, cuadro(15, 15, 2)}, {1}},
      {"two-point ring ignored", {{{0, 0}, {1, 1}}, cuadro(0, 0, 1)}, {0}},
      {"nothing", {}, {}},
  };
  for (const auto& c : casos) {
    auto mp = anillos_a_multipolygon(c.anillos);
    // Must stop here on a mismatch, because the loop indexes the expected list by polygon.
    ASSERT_EQ(mp.size(), c.huecos_por_poligono.size()) << c.nombre;
    for (std::size_t i = 0; i < mp.size(); ++i) {
      EXPECT_EQ(mp[i].holes.size(), c.huecos_por_poligono[i]) << c.nombre << " polygon " << i;
      EXPECT_EQ(mp[i].exterior.front(), mp[i].exterior.back()) << "closed by construction";
    }
  }
  // The hole in the first case is the middle ring.
  auto mp = anillos_a_multipolygon(casos[0].anillos);
  EXPECT_DOUBLE_EQ(pg::area(mp), 100 - 36 + 4);
}

TEST(AnillosAMultipolygon, BackToRingsDropsTheRepeatedPoint) {
  auto rings = multipolygon_a_anillos(anillos_a_multipolygon({cuadro(0, 0, 10), cuadro(2, 2, 6)}));
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0].size(), 4u);
  EXPECT_EQ(rings[1].size(), 4u);
}

TEST(ClipVectorial, InsideOutsideCurvesAndEmpties) {
  const Color azul{0, 0, 255, 255};
  auto sujeto = rectangulo(0, 0, 10, 10, azul);
  sujeto.trazo = Color{1, 2, 3, 4};
  sujeto.ancho_trazo = 2;
  // Covers x from 5 to 25 and y from -5 to 15, so it splits the 10 by 10 subject into two halves
  // of 50. Its colour differs from the subject's, which shows whose paint the result keeps.
  auto mitad = rectangulo(5, -5, 20, 20, Color{9, 9, 9, 9});

  auto dentro = clip_vectorial(sujeto, mitad, true);
  auto fuera = clip_vectorial(sujeto, mitad, false);
  EXPECT_NEAR(area_de(dentro), 50, 1e-4);
  EXPECT_NEAR(area_de(fuera), 50, 1e-4);
  for (const auto* r : {&dentro, &fuera}) {
    EXPECT_TRUE(solo_rectas(*r));
    EXPECT_EQ(r->relleno, azul);
    EXPECT_EQ(r->trazo, (Color{1, 2, 3, 4}));
    EXPECT_EQ(r->ancho_trazo, 2);
  }

  auto circulo = elipse(5, 5, 5, 5, azul);
  auto c = clip_vectorial(circulo, rectangulo(-10, -10, 40, 40, azul), true);
  EXPECT_TRUE(solo_rectas(c));
  // Compared with the circle's own flattened area, since the clipped outline is made of straight
  // segments too.
  EXPECT_NEAR(area_de(c), area_de(circulo), 1e-3);

  EXPECT_NEAR(area_de(clip_vectorial(sujeto, sujeto, true)), 100, 1e-4);
  EXPECT_TRUE(clip_vectorial(sujeto, sujeto, false).comandos.empty());
  ParamsVector vacio;
  EXPECT_TRUE(clip_vectorial(vacio, sujeto, true).comandos.empty());
  EXPECT_TRUE(clip_vectorial(sujeto, vacio, true).comandos.empty());
  // Subtracting nothing leaves the whole subject.
  EXPECT_NEAR(area_de(clip_vectorial(sujeto, vacio, false)), 100, 1e-4);

  // A hole made by the boolean stays empty: the result uses the even-odd rule.
  auto agujero = clip_vectorial(rectangulo(0, 0, 10, 10, azul), rectangulo(3, 3, 4, 4, azul), false);
  // Checked apart from the area, which would be 100 - 16 = 84 under either rule.
  EXPECT_EQ(agujero.regla, ReglaRelleno::ParImpar);
  EXPECT_NEAR(area_de(agujero), 84, 1e-4);
}

TEST(ClipVectorial, HostileNumbersDoNotThrow) {
  ParamsVector raro;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  raro.comandos = {ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{nan, 5}, ComandoPath::LineaA{1e30f, 1e30f},
                   ComandoPath::LineaA{0, 10}, ComandoPath::Cerrar{}};
  EXPECT_NO_THROW(clip_vectorial(raro, rectangulo(0, 0, 10, 10, {}), true));
  EXPECT_NO_THROW(clip_vectorial(rectangulo(0, 0, 10, 10, {}), raro, false));
}

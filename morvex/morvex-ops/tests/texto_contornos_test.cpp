/*
 * Tests turning text into vector path commands, laid out straight or along a path. Expected values
 * come mostly from the font's own outline and advance, or from a second conversion of the same
 * text, so two results are compared point by point. The helpers reduce a command list to its
 * coordinates or to its number of contours.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "morvex_core/formas.hpp"
#include "morvex_ops/texto_contornos.hpp"
#include "platform/font.hpp"

using namespace morvex_ops;
using namespace morvex_core;

namespace {
const auto kInter = platform::font::inter_regular();
const auto kDejaVu = platform::font::dejavu_sans();

// A curve adds its two control points before its end point, and a close adds nothing, so lists
// with the same commands line up index by index.
std::vector<std::array<float, 2>> puntos(const ParamsVector& v) {
  std::vector<std::array<float, 2>> out;
  for (const auto& c : v.comandos) {
    if (auto* m = std::get_if<ComandoPath::MoverA>(&c)) out.push_back({m->x, m->y});
    if (auto* l = std::get_if<ComandoPath::LineaA>(&c)) out.push_back({l->x, l->y});
    if (auto* k = std::get_if<ComandoPath::CurvaA>(&c)) {
      out.push_back({k->x1, k->y1});
      out.push_back({k->x2, k->y2});
      out.push_back({k->x, k->y});
    }
  }
  return out;
}
int movimientos(const ParamsVector& v) {
  int n = 0;
  for (const auto& c : v.comandos) n += std::holds_alternative<ComandoPath::MoverA>(c);
  return n;
}
}  // namespace

TEST(TextoAVector, StyleEmptyAndNonFonts) {
  auto v = texto_a_vector("", 40, kInter);
  EXPECT_TRUE(v.comandos.empty());
  EXPECT_EQ(v.relleno, (Color{20, 20, 20, 255}));
  EXPECT_EQ(v.regla, ReglaRelleno::NoCero);
  EXPECT_FALSE(v.trazo.has_value());
  EXPECT_FALSE(v.gradiente.has_value());
  const std::uint8_t basura[] = {0, 1, 2, 3};
  EXPECT_TRUE(texto_a_vector("abc", 40, basura).comandos.empty());
}

TEST(TextoAVector, ScaleOneMapsFontUnitsToTheBaseline) {
  // At size 2816 the scale is 1: a glyph point (x, y) lands at (x, 2816 − y).
  auto v = texto_a_vector("l", 2816, kInter);
  ASSERT_FALSE(v.comandos.empty());
  auto face = platform::font::Face::parse(kInter);
  struct Primero : platform::font::OutlineSink {
    std::optional<std::array<float, 2>> p;
    // Keeps the first move only, the one to match against the first command of the converted text.
    void move_to(float x, float y) override { if (!p) p = std::array{x, y}; }
    void line_to(float, float) override {}
    void quad_to(float, float, float, float) override {}
    void cubic_to(float, float, float, float, float, float) override {}
    void close() override {}
  } primero;
  face->outline(*face->glyph(U'l'), primero);
  // `std::get` throws unless the first command is a move, so the kind of command is checked too.
  auto& m = std::get<ComandoPath::MoverA>(v.comandos[0]);
  EXPECT_FLOAT_EQ(m.x, (*primero.p)[0]);
  EXPECT_FLOAT_EQ(m.y, 2816 - (*primero.p)[1]);
  EXPECT_TRUE(std::holds_alternative<ComandoPath::Cerrar>(v.comandos.back()));
}

TEST(TextoAVector, MissingGlyphLeavesAGapAndQuadraticsBecomeCubics) {
  auto a = texto_a_vector("a", 100, kInter);
  auto gap = texto_a_vector("\U0010FFFDa", 100, kInter);
  auto pa = puntos(a), pg = puntos(gap);
  ASSERT_EQ(pa.size(), pg.size());
  // Equal sizes show that the missing glyph drew nothing; it only moves the pen by 0.3 of the
  // size, here 0.3 × 100 = 30.
  for (std::size_t i = 0; i < pa.size(); ++i) EXPECT_NEAR(pg[i][0], pa[i][0] + 30, 1e-3);

  // DejaVu has quadratic outlines: each becomes a cubic with controls at 2/3 towards Q.
  auto o = texto_a_vector("o", 2048, kDejaVu);  // DejaVu: 2048 units per em, scale 1
  bool curvas = false;
  for (const auto& c : o.comandos) curvas |= std::holds_alternative<ComandoPath::CurvaA>(c);
  EXPECT_TRUE(curvas);
}

TEST(TextoSobrePath, HorizontalLineMatchesStraightTextShifted) {
  const float size = 50;
  auto recto = texto_a_vector("Hi", size, kInter);
  // The path starts at x = 0 and is horizontal, so distance along it equals x.
  auto sobre = texto_sobre_path("Hi", size, kInter, {ComandoPath::MoverA{0, 100}, ComandoPath::LineaA{1000, 100}});
  auto pr = puntos(recto), ps = puntos(sobre);
  ASSERT_EQ(pr.size(), ps.size());
  for (std::size_t i = 0; i < pr.size(); ++i) {
    if (pr[i][0] < 0 || pr[i][0] > 1000) continue;
    EXPECT_NEAR(ps[i][0], pr[i][0], 1e-3);
    // Straight text has its baseline at y = size. A point at y = 20 is 30 above it, so on the path
    // it lands at 20 − 50 + 100 = 70.
    EXPECT_NEAR(ps[i][1], pr[i][1] - size + 100, 1e-3);
  }
}

TEST(TextoSobrePath, CutAtThePathsEndAndEmptyPath) {
  // Path length 50 at size 40: "ii" fits (narrow), the rest starts beyond the end.
  auto corto = texto_sobre_path("iiiiiiii", 40, kInter, {ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{50, 0}});
  auto face = platform::font::Face::parse(kInter);
  const float adv = face->advance(*face->glyph(U'i')) * 40.0f / 2816.0f;
  int esperados = 0;
  // Counts the characters whose pen starts at or before the path's end. With an advance of 10 the
  // pens 0 to 50 would give 6.
  for (float pen = 0; pen <= 50 && esperados < 8; pen += adv) ++esperados;
  EXPECT_EQ(movimientos(corto), esperados * 2);  // 'i' has two contours

  auto vacio = texto_sobre_path("ii", 40, kInter, {});
  EXPECT_EQ(movimientos(vacio), 2);  // only the first character (pen 0 ≤ length 0)
  for (auto p : puntos(vacio)) EXPECT_EQ(p[0], 0);
}

TEST(TextoSobrePath, BendsAlongACurve) {
  auto arco = texto_sobre_path("ooo", 30, kInter, elipse(100, 100, 80, 80, {}).comandos);
  // Three letters with two contours each: none was cut off.
  EXPECT_EQ(movimientos(arco), 6);
  for (auto p : puntos(arco)) {
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    // Distance from the circle of radius 80: a point at (100, 10) is 90 from the centre, so 10
    // off. The limit of 40 leaves room for letters of size 30.
    EXPECT_LT(std::abs(std::hypot(p[0] - 100, p[1] - 100) - 80), 40);
  }
}

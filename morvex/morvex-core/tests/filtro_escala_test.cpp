/*
 * Checks two operations on a filter description: rewriting its parameters under an affine
 * transform, and computing how far it reaches beyond its input. No pixels are filtered. Small
 * helpers wrap primitives into a filter, and each test reads the numbers back from the variant of
 * the matching primitive. The transform returns a new filter, while the margin is a pair of x and
 * y extents, or nothing when it has no bound.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "morvex_core/filtro.hpp"

using namespace morvex_core;
using namespace morvex_core::filtro;

namespace {
Primitiva prim(Clase c, std::optional<Rectangulo> sub = {}) {
  Primitiva p;
  p.clase = std::move(c);
  p.subregion = sub;
  return p;
}
Filtro de(std::vector<Primitiva> ps, Rectangulo r = {0, 0, 10, 10}) {
  Filtro f;
  f.region = r;
  f.primitivas = std::move(ps);
  return f;
}
void rect_eq(const Rectangulo& a, Rectangulo b) {
  EXPECT_FLOAT_EQ(a.x, b.x);
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_FLOAT_EQ(a.ancho, b.ancho);
  EXPECT_FLOAT_EQ(a.alto, b.alto);
}
}  // namespace

TEST(FiltroTransformado, ScaleTwoThree) {
  // Values with no axis of their own, the displacement scale and a light's height, grow by the
  // geometric mean of both factors, √(2·3).
  const float r6 = std::sqrt(6.0f);
  Filtro f = de({prim(Clase::Desenfoque{{}, 1, 1}, Rectangulo{1, 1, 2, 2}), prim(Clase::Morfologia{{}, false, 1, 1}),
                 prim(Clase::Ruido{0.05f, 0.05f, 2, 7, true, false}), prim(Clase::Desplazar{{}, {}, 10}),
                 prim(Clase::LuzDifusa{{}, 1, 1, {}, Luz::Punto{5, 5, 10}})},
                {10, 10, 100, 50});
  // The six numbers are a, b, c, d, e, f, with x' = a·x + c·y + e and y' = b·x + d·y + f. The
  // region, subregion, deviations and radii scale per axis.
  Filtro g = f.transformado({2, 0, 0, 3, 0, 0});
  rect_eq(g.region, {20, 30, 200, 150});
  rect_eq(*g.primitivas[0].subregion, {2, 3, 4, 6});
  auto& d = std::get<Clase::Desenfoque>(g.primitivas[0].clase);
  EXPECT_FLOAT_EQ(d.desviacion_x, 2);
  EXPECT_FLOAT_EQ(d.desviacion_y, 3);
  auto& m = std::get<Clase::Morfologia>(g.primitivas[1].clase);
  EXPECT_FLOAT_EQ(m.radio_x, 2);
  EXPECT_FLOAT_EQ(m.radio_y, 3);
  auto& r = std::get<Clase::Ruido>(g.primitivas[2].clase);
  // Frequency is the inverse of a length, so it is divided: 0.05 / 2 and 0.05 / 3. The octave
  // count and the seed stay as they are.
  EXPECT_FLOAT_EQ(r.frecuencia_x, 0.025f);
  EXPECT_FLOAT_EQ(r.frecuencia_y, 0.05f / 3);
  EXPECT_EQ(r.octavas, 2u);
  EXPECT_EQ(r.semilla, 7);
  EXPECT_FLOAT_EQ(std::get<Clase::Desplazar>(g.primitivas[3].clase).escala, 10 * r6);
  auto luz = std::get<Luz::Punto>(std::get<Clase::LuzDifusa>(g.primitivas[4].clase).luz);
  EXPECT_FLOAT_EQ(luz.x, 10);
  EXPECT_FLOAT_EQ(luz.y, 15);
  EXPECT_FLOAT_EQ(luz.z, 10 * r6);
  // The argument is not changed.
  EXPECT_FLOAT_EQ(std::get<Clase::Desenfoque>(f.primitivas[0].clase).desviacion_x, 1);
}

TEST(FiltroTransformado, RotationTranslationAndDegenerate) {
  Filtro f = de({prim(Clase::Correr{{}, 5, 0}), prim(Clase::Desenfoque{{}, 2, 3})}, {0, 0, 10, 20});
  Filtro rot = f.transformado({0, 1, -1, 0, 0, 0});
  // A quarter turn maps (x, y) to (−y, x). The 10×20 region covers x from −20 to 0 and y from 0 to
  // 10, and the result is again an upright rectangle with a positive size.
  rect_eq(rot.region, {-20, 0, 20, 10});
  auto& c = std::get<Clase::Correr>(rot.primitivas[0].clase);
  // The offset (5, 0) turns into (0, 5). An absolute tolerance is used because a relative one
  // leaves almost no room near zero.
  EXPECT_NEAR(c.dx, 0, 1e-6);
  EXPECT_FLOAT_EQ(c.dy, 5);
  // The turn has scale 1 on both axes, so the x deviation stays 2 and is not swapped with the 3 of
  // y.
  EXPECT_FLOAT_EQ(std::get<Clase::Desenfoque>(rot.primitivas[1].clase).desviacion_x, 2);

  Filtro t = de({prim(Clase::Correr{{}, 5, 1}), prim(Clase::Sombra{{}, 2, 3, 1, 1, {}}),
                 prim(Clase::LuzEspecular{{}, 1, 1, 1, {}, Luz::Foco{1, 2, 3, 4, 5, 6, 7, 30.f}})},
                {1, 1, 5, 5});
  // A translation moves points but not offsets: the light goes from x 1 to 8 and its target from y
  // 5 to 14, while the shift stays 5 and the shadow 3.
  Filtro tt = t.transformado({1, 0, 0, 1, 7, 9});
  rect_eq(tt.region, {8, 10, 5, 5});
  EXPECT_FLOAT_EQ(std::get<Clase::Correr>(tt.primitivas[0].clase).dx, 5);
  EXPECT_FLOAT_EQ(std::get<Clase::Sombra>(tt.primitivas[1].clase).dy, 3);
  auto foco = std::get<Luz::Foco>(std::get<Clase::LuzEspecular>(tt.primitivas[2].clase).luz);
  EXPECT_FLOAT_EQ(foco.x, 8);
  EXPECT_FLOAT_EQ(foco.apunta_y, 14);
  EXPECT_FLOAT_EQ(foco.z, 3);
  EXPECT_FLOAT_EQ(*foco.angulo_limite, 30);

  Filtro n = de({prim(Clase::Ruido{0.5f, 0.5f, 1, 0, false, false}), prim(Clase::Desenfoque{{}, 2, 2})});
  // The x factor is zero. Dividing the frequency by it would give infinity, so the frequency is
  // kept, whereas the deviation is multiplied and becomes 0.
  Filtro nn = n.transformado({0, 0, 0, 1, 0, 0});
  EXPECT_FLOAT_EQ(std::get<Clase::Ruido>(nn.primitivas[0].clase).frecuencia_x, 0.5f);
  EXPECT_FLOAT_EQ(std::get<Clase::Ruido>(nn.primitivas[0].clase).frecuencia_y, 0.5f);
  EXPECT_FLOAT_EQ(std::get<Clase::Desenfoque>(nn.primitivas[1].clase).desviacion_x, 0);

  Filtro id = n.transformado({1, 0, 0, 1, 0, 0});
  rect_eq(id.region, n.region);
}

TEST(FiltroMargen, SumsContributionsAndTileIsUnbounded) {
  struct Caso {
    const char* nombre;
    std::vector<Primitiva> ps;
    std::optional<std::pair<float, float>> esperado;
  };
  // Contributions add up per axis, and signs are dropped. Deviations of 0, 1 and 2 add 5, 9 and
  // 13, so blur (2, 1) with offset (3, −4) gives 13 + 3 and 9 + 4. A shadow adds its offset to its
  // blur: 2 + 9 and 2 + 5. A convolution adds its full size, a displacement half its scale, and
  // lighting 1. A single tile primitive removes the bound whatever else is present.
  const Caso casos[] = {
      {"empty", {}, std::pair{0.f, 0.f}},
      {"blur + offset", {prim(Clase::Desenfoque{{}, 2, 1}), prim(Clase::Correr{{}, 3, -4})}, std::pair{16.f, 13.f}},
      {"shadow", {prim(Clase::Sombra{{}, -2, 2, 1, 0, {}})}, std::pair{11.f, 7.f}},
      {"negative deviation counts its size", {prim(Clase::Desenfoque{{}, -1, -2})}, std::pair{9.f, 13.f}},
      {"morphology, convolution, displacement, lighting",
       {prim(Clase::Morfologia{{}, true, -3, 2}), prim(Clase::Convolucion{{}, 3, 5, {}, 0, 0, 0, 0, {}, false}),
        prim(Clase::Desplazar{{}, {}, -8}), prim(Clase::LuzDifusa{})},
       std::pair{3.f + 3 + 4 + 1, 2.f + 5 + 4 + 1}},
      {"tile anywhere", {prim(Clase::Desenfoque{{}, 1, 1}), prim(Clase::Embaldosar{})}, std::nullopt},
      {"flood, noise, matrix add nothing",
       {prim(Clase::Inundar{}), prim(Clase::Ruido{}), prim(Clase::Matriz{}), prim(Clase::Apilar{})},
       std::pair{0.f, 0.f}},
  };
  for (const auto& c : casos) EXPECT_EQ(de(c.ps).margen(), c.esperado) << c.nombre;
}

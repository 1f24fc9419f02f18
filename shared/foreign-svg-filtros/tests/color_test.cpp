// Colour matrix, component transfer and the arithmetic composite.
#include <gtest/gtest.h>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

// Runs the matrix in place on a single pixel and returns what it became.
Px matriz(const fl::ColorMatrixKind& k, Px entrada) {
  Pixmap p = lleno(1, 1, entrada);
  color_matrix::apply(k, RgbaViewMut::of(p));
  return p.pixel(0, 0);
}

// The values are four rows of five, one row per output channel, with the constant in the last
// column. Index 4 is thus red's constant, 18 the weight of alpha in alpha and 19 alpha's constant.
fl::MatrixValues identidad_con(int i, float v) {
  fl::MatrixValues m;
  m.values = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  m.values[i] = v;
  return m;
}

TEST(ColorMatrix, Cases) {
  struct Caso {
    const char* nombre;
    fl::ColorMatrixKind kind;
    Px entrada, salida;
  };
  // Results are clamped and then truncated. Saturation 0 on (200, 30, 90) gives 42.6 + 21.45 +
  // 6.48 = 70.53, stored as 70, and a red constant of 0.5 gives 10 + 127.5, stored as 137. Red
  // with alpha 10 still yields luminance 54, so colour is not weighted by alpha.
  const Caso casos[] = {
      // The three coefficients sum to just under 1 and the result is truncated.
      {"luminancia de blanco", fl::LuminanceToAlpha{}, {255, 255, 255, 255}, {0, 0, 0, 254}},
      {"luminancia de rojo", fl::LuminanceToAlpha{}, {255, 0, 0, 10}, {0, 0, 0, 54}},
      {"saturar 1", fl::Saturate{1}, {200, 30, 90, 77}, {200, 30, 90, 77}},
      // 0.213·R + 0.715·G + 0.072·B on every channel, alpha untouched.
      {"saturar 0", fl::Saturate{0}, {200, 30, 90, 77}, {70, 70, 70, 77}},
      {"saturar negativo", fl::Saturate{-4}, {200, 30, 90, 77}, {70, 70, 70, 77}},
      {"saturar 2", fl::Saturate{2}, {200, 30, 90, 77}, {255, 0, 109, 77}},
      {"tono 0", fl::HueRotate{0}, {200, 30, 90, 77}, {200, 30, 90, 77}},
      {"tono 180", fl::HueRotate{180}, {255, 0, 0, 255}, {0, 108, 108, 255}},
      {"alfa constante", identidad_con(18, 0), {10, 20, 30, 40}, {10, 20, 30, 0}},
      {"alfa 1", [] {
         auto m = identidad_con(18, 0);
         m.values[19] = 1;
         return m;
       }(), {10, 20, 30, 40}, {10, 20, 30, 255}},
      {"constante roja", identidad_con(4, 0.5f), {10, 20, 30, 40}, {137, 20, 30, 40}},
  };
  for (const Caso& c : casos) EXPECT_EQ(matriz(c.kind, c.entrada), c.salida) << c.nombre;
}

TEST(ComponentTransfer, TransferPerFunction) {
  struct Caso {
    const char* nombre;
    fl::TransferFunction f;
    std::uint8_t entrada, salida;
  };
  // A table interpolates between its values: with three of them, 191 lies at 1.498, almost halfway
  // along the second segment, giving 127. A discrete function picks a step: with two values, 127
  // scales to 0.996 and takes the first, 128 to 1.004 and takes the second. Input 255 would index
  // one past the end, so it takes the last value, 0.6 · 255 = 153.
  const Caso casos[] = {
      {"tabla identidad", fl::Table{{0, 1}}, 65, 65},
      // Inverting through a table truncates: 255 − 65 would be 190.
      {"tabla inversa", fl::Table{{1, 0}}, 65, 189},
      {"tabla de un valor", fl::Table{{0.5f}}, 3, 127},
      {"tabla tres, tramo alto", fl::Table{{0, 0, 1}}, 255, 255},
      {"tabla tres, mitad", fl::Table{{0, 0, 1}}, 191, 127},
      {"discreta baja", fl::Discrete{{0, 1}}, 127, 0},
      {"discreta alta", fl::Discrete{{0, 1}}, 128, 255},
      {"discreta al tope", fl::Discrete{{0.2f, 0.4f, 0.6f}}, 255, 153},
      {"lineal", fl::Linear{0.5f, 0.25f}, 100, 113},
      {"lineal fuera", fl::Linear{-1, 0}, 100, 0},
      {"gamma", fl::Gamma{1, 2, 0}, 128, 64},
      {"identidad", fl::Identity{}, 77, 77},
  };
  for (const Caso& c : casos) EXPECT_EQ(component_transfer::transfer(c.f, c.entrada), c.salida) << c.nombre;
}

TEST(ComponentTransfer, UnchangingFunctionsLeaveTheirChannelAsItIs) {
  fl::ComponentTransfer fe;
  // An empty table or discrete list has no value to pick and must act as the identity. Alpha alone
  // gets a real function, so a mix-up between channels would show.
  fe.func_r = fl::Table{};
  fe.func_g = fl::Discrete{};
  fe.func_b = fl::Identity{};
  fe.func_a = fl::Table{{1, 0}};
  Pixmap p = prueba::ruido(16, 16, 9);
  const Pixmap antes = p;
  component_transfer::apply(fe, RgbaViewMut::of(p));
  for (std::size_t i = 0; i < p.data().size(); i += 4) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.data()[i + k], antes.data()[i + k]);
    EXPECT_EQ(p.data()[i + 3], component_transfer::transfer(fe.func_a, antes.data()[i + 3]));
  }
}

TEST(Arithmetic, Cases) {
  struct Caso {
    const char* nombre;
    std::array<float, 4> k;
    Px a, b, salida;
  };
  // The formula is k1·a·b + k2·a + k3·b + k4 on values from 0 to 1, with colour capped at the
  // resulting alpha. In the capped case alpha is 200 + 30 = 230, so red stops at 230 instead of
  // 300.
  const Caso casos[] = {
      {"copia de in", {0, 1, 0, 0}, {12, 100, 200, 200}, {50, 50, 50, 50}, {12, 100, 200, 200}},
      {"copia de in2", {0, 0, 1, 0}, {12, 100, 200, 200}, {50, 40, 30, 60}, {50, 40, 30, 60}},
      {"constante", {0, 0, 0, 0.5f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {127, 127, 127, 127}},
      // Alpha zero: the destination stays transparent although the colour formula is positive.
      {"alfa cero", {0, 1, 0, -1}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"color limitado al alfa", {0, 1, 1, 0}, {200, 0, 0, 200}, {100, 0, 0, 30}, {230, 0, 0, 230}},
      {"producto", {1, 0, 0, 0}, {255, 128, 0, 255}, {128, 255, 9, 255}, {128, 128, 0, 255}},
  };
  for (const Caso& c : casos) {
    // Two pixels are used and the second is read, so a loop that stops after the first would fail.
    Pixmap a = lleno(2, 1, c.a), b = lleno(2, 1, c.b), out = lleno(2, 1);
    composite::arithmetic(c.k[0], c.k[1], c.k[2], c.k[3], RgbaView::of(a), RgbaView::of(b), RgbaViewMut::of(out));
    EXPECT_EQ(out.pixel(1, 0), c.salida) << c.nombre;
  }
}

TEST(Arithmetic, CopiesEveryByteExactly) {
  // The inputs use different seeds, so that a contribution from b would show in the comparison.
  const Pixmap a = prueba::ruido(64, 64, 4), b = prueba::ruido(64, 64, 5);
  Pixmap out = lleno(64, 64);
  composite::arithmetic(0, 1, 0, 0, RgbaView::of(a), RgbaView::of(b), RgbaViewMut::of(out));
  // A transparent pixel of a stays (0, 0, 0, 0) whatever it held: there are none in
  // well-formed noise with alpha 0 but colour.
  EXPECT_EQ(out, a);
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro

// Colour-space conversions, alpha (de)multiplication and the pixmap helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

TEST(TablasSrgb, FirstEntriesAndEnds) {
  const auto& lin = srgb_to_linear_table();
  const auto& srgb = linear_to_srgb_table();
  const std::array<std::uint8_t, 8> lin0{0, 0, 0, 0, 0, 0, 0, 1}, srgb0{0, 13, 22, 28, 34, 38, 42, 46};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(lin[i], lin0[i]) << i;
    EXPECT_EQ(srgb[i], srgb0[i]) << i;
  }
  EXPECT_EQ(lin[255], 255);
  EXPECT_EQ(srgb[255], 255);
  EXPECT_EQ(lin[128], 55);
  EXPECT_EQ(srgb[55], 128);
}

struct CasoConversion {
  Px entrada;
  bool a_lineal;
  Px salida;
};

class Conversion : public ::testing::TestWithParam<CasoConversion> {};

TEST_P(Conversion, MapsThroughTheTables) {
  const auto& c = GetParam();
  Pixmap p = lleno(1, 1, c.entrada);
  if (c.a_lineal) into_linear_rgb(p);
  else into_srgb(p);
  EXPECT_EQ(p.pixel(0, 0), c.salida);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Conversion,
    ::testing::Values(CasoConversion{{0, 0, 0, 0}, true, {0, 0, 0, 0}},
                      CasoConversion{{0, 0, 0, 0}, false, {0, 0, 0, 0}},
                      CasoConversion{{128, 64, 10, 255}, true, {55, 13, 1, 255}},
                      CasoConversion{{55, 13, 1, 255}, false, {128, 64, 13, 255}},
                      // Demultiplied (199, 100, 50), mapped (146, 32, 8), premultiplied again.
                      CasoConversion{{100, 50, 25, 128}, true, {73, 16, 4, 128}},
                      // The darkest sRGB values become black in linear RGB.
                      CasoConversion{{6, 1, 3, 255}, true, {0, 0, 0, 255}}));

// Each pixel goes through three steps; the folded table must give what the steps give.
TEST(Conversion, FoldedTableEqualsTheThreeSteps) {
  Pixmap todos = lleno(256, 256);
  for (std::uint32_t a = 0; a < 256; ++a)
    for (std::uint32_t c = 0; c < 256; ++c)
      prueba::poner(todos, c, a, {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2), std::uint8_t(a)});
  for (bool a_lineal : {true, false}) {
    Pixmap doblado = todos, pasos = todos;
    if (a_lineal) into_linear_rgb(doblado);
    else into_srgb(doblado);
    demultiply_pixels(pasos.data());
    const auto& t = a_lineal ? srgb_to_linear_table() : linear_to_srgb_table();
    auto d = pasos.data();
    for (std::size_t i = 0; i < d.size(); i += 4)
      for (int k = 0; k < 3; ++k) d[i + k] = t[d[i + k]];
    premultiply_pixels(pasos.data());
    EXPECT_EQ(doblado, pasos) << a_lineal;
  }
}

TEST(Multiplicacion, FormulasPerByte) {
  struct Caso {
    Px entrada, demultiplicado;
  };
  for (const Caso& c : {Caso{{0, 10, 0, 0}, {0, 255, 0, 0}},  // 0 / 0 gives 0, c / 0 gives 255
                        Caso{{60, 128, 1, 128}, {120, 255, 2, 128}},
                        Caso{{3, 2, 1, 255}, {3, 2, 1, 255}}}) {
    Pixmap p = lleno(1, 1, c.entrada);
    demultiply_pixels(p.data());
    EXPECT_EQ(p.pixel(0, 0), c.demultiplicado);
  }
  Pixmap p = lleno(1, 1, {255, 128, 1, 128});
  premultiply_pixels(p.data());
  EXPECT_EQ(p.pixel(0, 0), (Px{128, 64, 1, 128}));
}

TEST(CopyRegion, TakesTheOverlap) {
  Pixmap p = prueba::ruido(20, 20, 3);
  auto esquina = copy_region(p, {-5, -5, 10, 10});
  ASSERT_TRUE(esquina);
  EXPECT_EQ(esquina->width(), 5u);
  EXPECT_EQ(esquina->height(), 5u);
  EXPECT_EQ(esquina->pixel(4, 4), p.pixel(4, 4));
  auto medio = copy_region(p, {7, 3, 4, 2});
  ASSERT_TRUE(medio);
  EXPECT_EQ(medio->pixel(0, 0), p.pixel(7, 3));
  EXPECT_EQ(medio->pixel(3, 1), p.pixel(10, 4));

  for (IntRect r : {IntRect{30, 0, 5, 5}, IntRect{-10, 0, 10, 5}, IntRect{0, 0, 0x80000000u, 5},
                    IntRect{0x7fffffff, 0, 2, 5}})
    EXPECT_EQ(copy_region(p, r).error(), FilterFailure::BadRegion) << r.x << " " << r.width;
}

TEST(TryCreate, RefusesWhatTheRasteriserRefuses) {
  EXPECT_EQ(try_create(0, 10).error(), FilterFailure::BadRegion);
  EXPECT_EQ(try_create(10, 0).error(), FilterFailure::BadRegion);
  EXPECT_EQ(try_create(1u << 29, 1).error(), FilterFailure::BadRegion);
  auto p = try_create(3, 2);
  ASSERT_TRUE(p);
  EXPECT_TRUE(prueba::transparente(*p));
}

TEST(Presupuesto, RefusesPixmapsBeyondTheLimitWhileAnEvaluationRuns) {
  {
    PresupuestoActivo activo(1000);
    EXPECT_TRUE(try_create(10, 10));  // 400 bytes, not kept
    Image a = Image::from_image(try_create(10, 10).value(), ColorSpace::SRGB);
    Image b = Image::from_image(try_create(10, 10).value(), ColorSpace::SRGB);
    EXPECT_EQ(activo.presupuesto().vivos(), 800u);
    EXPECT_EQ(try_create(10, 10).error(), FilterFailure::BadRegion);
    EXPECT_EQ(copy_pixmap(a.pix()).error(), FilterFailure::BadRegion);
    b = Image{};
    EXPECT_EQ(activo.presupuesto().vivos(), 400u);
    EXPECT_TRUE(copy_pixmap(a.pix()));
    // Taking the only holder's pixels releases its share.
    Pixmap suelto = take(std::move(a)).value();
    EXPECT_EQ(activo.presupuesto().vivos(), 0u);
  }
  EXPECT_TRUE(try_create(100, 100));  // no evaluation, no limit
}

TEST(Take, MovesTheOnlyHolderAndCopiesAShared) {
  Image a = Image::from_image(prueba::ruido(4, 4, 1), ColorSpace::LinearRGB);
  const Pixmap* pixeles = a.pixmap.get();
  const auto antes = a.pix().data().data();
  Image b = a;
  Pixmap copia = take(std::move(b)).value();
  EXPECT_NE(copia.data().data(), antes);
  EXPECT_EQ(copia, *pixeles);
  Pixmap propio = take(std::move(a)).value();
  EXPECT_EQ(propio.data().data(), antes);
}

TEST(IntoColorSpace, KeepsTheImageWhenTheSpaceMatches) {
  Image a = Image::with_region(lleno(2, 2, {128, 64, 10, 255}), {3, 4, 5, 6}, ColorSpace::SRGB);
  const Pixmap* antes = a.pixmap.get();
  Image same = into_color_space(a, ColorSpace::SRGB).value();
  EXPECT_EQ(same.pixmap.get(), antes);
  Image lin = into_color_space(a, ColorSpace::LinearRGB).value();
  EXPECT_EQ(lin.region, (IntRect{3, 4, 5, 6}));
  EXPECT_EQ(lin.color_space, ColorSpace::LinearRGB);
  EXPECT_EQ(lin.pix().pixel(1, 1), (Px{55, 13, 1, 255}));
  EXPECT_EQ(a.pix().pixel(1, 1), (Px{128, 64, 10, 255}));  // a shared image is copied
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro

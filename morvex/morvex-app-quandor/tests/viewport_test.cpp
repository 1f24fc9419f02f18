// The canvas view's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "gesto.hpp"
#include "viewport.hpp"

namespace {

using namespace morvex;
using quandor_compositor::PaintRect;

TEST(Viewport, AjusteZoomYPan) {
  struct Caso {
    float zoom, px, py;
    double s, ox, oy;
  };
  const Caso casos[] = {
      {1, 0, 0, 4, 0, 100},
      {2, 10, -20, 8, -190, -20},
  };
  for (const auto& c : casos) {
    const auto t = viewport::transform_lienzo(100, 50, 400, 400, c.zoom, c.px, c.py);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->s, c.s);
    EXPECT_DOUBLE_EQ(t->ox, c.ox);
    EXPECT_DOUBLE_EQ(t->oy, c.oy);
  }
  const auto p = viewport::local_a_imagen(200, 200, 400, 400, 100, 50, 1, 0, 0);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ((*p)[0], 50);
  EXPECT_DOUBLE_EQ((*p)[1], 25);
  // Left of the image: a negative coordinate, not none.
  const auto fuera = viewport::local_a_imagen(-40, 200, 400, 400, 100, 50, 1, 0, 0);
  ASSERT_TRUE(fuera);
  EXPECT_DOUBLE_EQ((*fuera)[0], -10);
}

TEST(Viewport, SinGeometriaNoHayTransformacion) {
  EXPECT_FALSE(viewport::transform_lienzo(0, 50, 400, 400, 1, 0, 0));
  EXPECT_FALSE(viewport::transform_lienzo(100, 50, 0, 400, 1, 0, 0));
  EXPECT_FALSE(viewport::transform_lienzo(100, 50, 400, std::nanf(""), 1, 0, 0));
  // The scale is the caller's to test, but the point mapping refuses it.
  const auto t = viewport::transform_lienzo(100, 50, 400, 400, 0, 0, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->s, 0);
  EXPECT_FALSE(viewport::local_a_imagen(1, 1, 400, 400, 100, 50, 0, 0, 0));
}

TEST(Viewport, Cuentagotas) {
  // 4 × 2 at s = 100 in a 400 × 200 view: pixel (i, j) holds (i, j, 7, 255).
  std::vector<std::uint8_t> px;
  for (std::uint8_t j = 0; j < 2; ++j)
    for (std::uint8_t i = 0; i < 4; ++i) px.insert(px.end(), {i, j, 7, 255});
  struct Caso {
    float x, y;
    std::size_t largo;
    std::optional<std::array<std::uint8_t, 4>> color;
  };
  const Caso casos[] = {
      {0, 0, px.size(), std::array<std::uint8_t, 4>{0, 0, 7, 255}},
      {399, 199, px.size(), std::array<std::uint8_t, 4>{3, 1, 7, 255}},  // one view pixel inside the corner
      {400, 200, px.size(), std::nullopt},                               // the bottom-right corner is outside
      {-0.5f, 10, px.size(), std::nullopt},
      {399, 199, px.size() - 1, std::nullopt},  // a short slice is never read past its end
      {1e30f, 10, px.size(), std::nullopt},     // far right: no wrap into the image
      {4.294967296e11f + 50, 50, px.size(), std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " len " << c.largo);
    EXPECT_EQ(viewport::recoger_color_en({px.data(), c.largo}, 4, 2, c.x, c.y, 400, 200, 1, 0, 0), c.color);
  }
}

TEST(Viewport, ZoomAlCursorConservaElPuntoBajoElPuntero) {
  const PaintRect r{30, 40, 400, 300};
  struct Caso {
    float cx, cy, z0, z1, px, py;
  };
  const Caso casos[] = {{130, 90, 1, 2, 0, 0}, {400, 300, 1.5f, 0.25f, 12, -7}, {30, 40, 4, 32, -100, 50}};
  for (const auto& c : casos) {
    const auto antes = viewport::local_a_imagen(c.cx - r.x, c.cy - r.y, r.w, r.h, 200, 100, c.z0, c.px, c.py);
    const auto pan = viewport::pan_para_zoom_a_cursor(200, 100, r, c.cx, c.cy, c.z0, c.z1, c.px, c.py);
    const auto despues =
        viewport::local_a_imagen(c.cx - r.x, c.cy - r.y, r.w, r.h, 200, 100, c.z1, pan.first, pan.second);
    ASSERT_TRUE(antes && despues);
    EXPECT_NEAR((*antes)[0], (*despues)[0], 1e-3);
    EXPECT_NEAR((*antes)[1], (*despues)[1], 1e-3);
  }
  // About the centre of a centred image, and at an unchanged zoom, the pan stays.
  auto p = viewport::pan_para_zoom_a_cursor(200, 100, r, 230, 190, 1, 2, 0, 0);
  EXPECT_NEAR(p.first, 0, 1e-4);
  EXPECT_NEAR(p.second, 0, 1e-4);
  p = viewport::pan_para_zoom_a_cursor(200, 100, r, 70, 90, 3, 3, 5, 6);
  EXPECT_NEAR(p.first, 5, 1e-4);
  EXPECT_NEAR(p.second, 6, 1e-4);
  // Nothing to compute: the pan as it was.
  EXPECT_EQ(viewport::pan_para_zoom_a_cursor(0, 100, r, 70, 90, 1, 2, 5, 6), std::make_pair(5.0f, 6.0f));
  EXPECT_EQ(viewport::pan_para_zoom_a_cursor(200, 100, {0, 0, 0, 10}, 70, 90, 1, 2, 5, 6), std::make_pair(5.0f, 6.0f));
  EXPECT_EQ(viewport::pan_para_zoom_a_cursor(200, 100, r, 70, 90, 0, 2, 5, 6), std::make_pair(5.0f, 6.0f));
}

TEST(Viewport, RectanguloDelMarco) {
  // A 100 × 100 image in a 100 × 100 view: view-local points are image points.
  struct Caso {
    float lx, ly;
    std::optional<model::CajaPx> rect;
  };
  const Caso casos[] = {
      {12.3f, 11.0f, model::CajaPx{10, 10, 13, 11}},
      {7.6f, 4.2f, model::CajaPx{7, 4, 10, 10}},
      {10.0f, 15.0f, std::nullopt},  // a = b on one axis
      {10.5f, 15.0f, model::CajaPx{10, 10, 11, 15}},
      {500.0f, -300.0f, model::CajaPx{10, 0, 100, 10}},  // clamped to the image's edges
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.lx << "," << c.ly);
    const model::ArrastreMarco a{{10, 10}, {c.lx, c.ly}, {100, 100}};
    EXPECT_EQ(viewport::rect_imagen_desde_drag(a, 100, 100, 1, 0, 0), c.rect);
  }
  EXPECT_FALSE(viewport::rect_imagen_desde_drag({{10, 10}, {20, 20}, {0, 100}}, 100, 100, 1, 0, 0));
  EXPECT_FALSE(viewport::rect_imagen_desde_drag({{10, 10}, {20, 20}, {100, 100}}, 100, 100, -1, 0, 0));
}

TEST(Viewport, CeldaDelLienzo) {
  // Empty until the first paint: seen in a fresh run of this binary (the threadsafe style execs
  // it anew), since the other tests of this one may have painted a canvas already.
  const std::string estilo = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(viewport::lienzo_rect() ? 1 : 0), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, estilo);
  viewport::lienzo_rect_set({1, 2, 3, 4});
  viewport::lienzo_rect_set({5, 6, 7, 8});
  EXPECT_EQ(viewport::lienzo_rect(), (PaintRect{5, 6, 7, 8}));
}

// The tools' one mapping to pixels keeps the edges the four copies it replaced had: the floor,
// not the truncation (−0.5 is column −1), the ends of the range beyond it, NaN as 0; the
// unsigned form puts a point left of or above the canvas on column or row 0.
TEST(Gesto, PixelesDeUnPuntoEnLosBordes) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr std::int32_t imin = std::numeric_limits<std::int32_t>::min(), imax = std::numeric_limits<std::int32_t>::max();
  constexpr std::uint32_t umax = std::numeric_limits<std::uint32_t>::max();
  struct Caso {
    double v;
    std::int32_t con;
    std::uint32_t sin;
  };
  const Caso casos[] = {{0.0, 0, 0},       {-0.0, 0, 0},        {0.99, 0, 0},         {-0.5, -1, 0},
                        {7.5, 7, 7},       {-1e12, imin, 0},    {1e12, imax, umax},   {inf, imax, umax},
                        {-inf, imin, 0},   {nan, 0, 0},         {4294967295.5, imax, umax}};
  for (const Caso& c : casos) {
    EXPECT_EQ(gesto::con_signo({c.v, c.v}), (model::PuntoPx{c.con, c.con})) << c.v;
    EXPECT_EQ(gesto::sin_signo({c.v, c.v}), (std::array<std::uint32_t, 2>{c.sin, c.sin})) << c.v;
  }
  model::Model m;
  m.lienzo.ancho = 100;
  m.lienzo.alto = 50;
  EXPECT_FALSE(gesto::pixel(m, 1, 1, 0, 10));
  EXPECT_FALSE(gesto::pixel(m, 1, 1, 10, nan));
  // A 400-wide view of a 100-wide canvas: four view pixels to one image pixel.
  EXPECT_EQ(gesto::pixel(m, 5, 105, 400, 400), (model::PuntoPx{1, 1}));
}

}  // namespace

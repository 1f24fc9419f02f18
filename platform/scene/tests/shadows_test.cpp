// Kept shadows against blurring every time, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../src/shadows.hpp"
#include "platform/scene.hpp"
#include "platform/scene_raster.hpp"

using namespace platform::scene;
using platform::geometry::Affine;
using platform::geometry::Rect;

namespace {

// A target of w × h at (ox, oy) inside a buffer whose rows are wider than it, so that a fill
// that wrote past its rows or read its stride wrong shows.
struct Lienzo {
  int w, h, ox, oy;
  std::vector<std::uint32_t> px;
  static constexpr int kMargen = 3;
  Lienzo(int w_, int h_, int ox_, int oy_)
      : w(w_), h(h_), ox(ox_), oy(oy_), px(std::size_t(w_ + 2 * kMargen) * std::size_t(h_ + 2 * kMargen), 0xA5A5A5A5u) {}
  detail::Target target() {
    return {px.data() + std::size_t(kMargen) * std::size_t(w + 2 * kMargen) + kMargen, w + 2 * kMargen, w, h, ox, oy};
  }
};

struct Sombra {
  Affine m;
  Rect r;
  double radius, sigma;
  Color color;
};

}  // namespace

// One blurred rectangle drawn through the cache at many places, after it was kept at one of
// them, gives each time what blurring it there gives: moved by whole pixels (the kept pixels),
// by quarters and by thirds of a pixel (a grid the cache refuses, so blurred again), scaled,
// mirrored, turned, with edges whose corner reach ends on a whole pixel, in targets cut to a
// part of its box.
TEST(Shadows, AKeptShadowIsThePixelsOfBlurringItWhereItIsDrawn) {
  const Sombra casos[] = {
      {Affine::identity(), Rect{10, 10.5, 210, 36.5}, 3, 5, {0, 0, 0, 38 / 255.0f}},      // a button's
      {Affine::identity(), Rect{4, 4, 30, 30}, 6, 2.5, {0.2f, 0.1f, 0.7f, 0.8f}},
      {Affine::identity(), Rect{4.25, 3.75, 40.125, 21.5}, 0, 4, {1, 0.5f, 0, 1}},        // square corners
      {Affine::identity(), Rect{0, 0, 50, 12}, 20, 1.5, {0, 0, 0, 1}},                    // radius past half
      {Affine::scale(2, 2), Rect{3, 3, 20, 12}, 4, 3, {0.3f, 0.3f, 0.3f, 0.5f}},
      {Affine::scale(-1.25, 1), Rect{-60, 2, -10, 30}, 5, 2, {0, 0.4f, 0, 0.9f}},        // mirrored
      {Affine::translate(40, 30) * Affine::rotate(0.3), Rect{-20, -8, 20, 8}, 4, 3, {0, 0, 0, 0.6f}},
      // Edge 6 less the tail 3.2 × 2.5 = 8 ends on a whole pixel, exactly.
      {Affine::identity(), Rect{6, 6, 40, 40}, 4, 2.5, {0, 0, 0, 0.7f}},
  };
  struct Lugar {
    double dx, dy;  // the rectangle moved
    int cx0, cy0, cx1, cy1;  // the target cut from the box's sides
  };
  const Lugar lugares[] = {{0, 0, 0, 0, 0, 0},    {40, 0, 0, 0, 0, 0},   {-7, 113, 0, 0, 0, 0},
                           {0, 0, 5, 0, 0, 9},    {40, -30, 5, 0, 0, 9}, {0.25, 0, 0, 0, 0, 0},
                           {1.0 / 3, 2, 0, 0, 0, 0}, {0, 0.5, 2, 3, 4, 1}, {1000, 3000, 0, 0, 0, 0}};
  for (const Sombra& c : casos) {
    detail::ShadowCache cache;
    detail::BlurScratch sc1, sc2;
    for (int vuelta = 0; vuelta < 2; ++vuelta)  // the second round finds every eligible one kept
      for (const Lugar& l : lugares) {
        SCOPED_TRACE(testing::Message() << "rect " << c.r.x0 << "," << c.r.y0 << " moved " << l.dx << "," << l.dy
                                        << " round " << vuelta);
        const Affine m = Affine::translate(l.dx, l.dy) * c.m;
        const Rect caja = m.transform_rect_bbox(c.r.inflate(3.2 * c.sigma, 3.2 * c.sigma));
        const int x0 = int(std::floor(caja.x0)) + l.cx0, y0 = int(std::floor(caja.y0)) + l.cy0;
        const int x1 = int(std::ceil(caja.x1)) - l.cx1, y1 = int(std::ceil(caja.y1)) - l.cy1;
        Lienzo a(x1 - x0, y1 - y0, x0, y0), b(x1 - x0, y1 - y0, x0, y0);
        cache.fill(a.target(), m, c.r, c.radius, c.sigma, c.color, sc1);
        detail::blur_fill(b.target(), m, c.r, c.radius, c.sigma, c.color, sc2);
        ASSERT_EQ(a.px, b.px);
      }
  }
}

// Frames of a scrolled column of buttons' shadows, drawn whole and over a strip, by a
// rasteriser that keeps shadows and one that blurs every time: the same bytes frame by frame,
// though the first reuses what it kept (steps of whole pixels, of half a pixel, of a third).
TEST(Shadows, FramesWithKeptShadowsAreTheFramesThatBlurEveryShadow) {
  constexpr std::uint32_t kW = 240, kH = 200;
  Rasterizer guarda, sin;
  sin.keep_shadows(false);
  std::vector<std::uint8_t> a(std::size_t{kW} * kH * 4, 0), b = a;
  const std::vector<PixelRect> franja{{0, 40, 200, kH}};
  std::mt19937 azar(113);
  double desde = 0;
  const double pasos[] = {40, 40, -40, 13, 0.5, 1.0 / 3, -40, 7, 0, 40};
  for (int cuadro = 0; cuadro < 10; ++cuadro) {
    SCOPED_TRACE(testing::Message() << "frame " << cuadro);
    desde += pasos[cuadro];
    Scene s;
    s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(22, 26, 36), std::nullopt, Rect{0, 0, kW, kH});
    for (int fila = 0; fila < 12; ++fila) {
      const double y = 30 * fila - desde + 50;
      const Rect nombre{36, y + 2, 190, y + 28}, ojo{194, y + 2, 222, y + 30};
      for (const Rect& r : {nombre, ojo}) {
        const Rect sombra{r.x0 + 1, r.y0 + 1.5 + 1, r.x1 - 1, r.y1 + 1.5 - 1};
        s.draw_blurred_rounded_rect(Affine::identity(), sombra, {0, 0, 0, 38 / 255.0f}, 3, 5);
        s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(40, 48, 64), std::nullopt, r);
      }
    }
    // A shadow of its own each frame, turned or not.
    const double giro = std::uniform_real_distribution<double>(0, 1)(azar) < 0.5 ? 0 : 0.2;
    s.draw_blurred_rounded_rect(Affine::translate(120, 100) * Affine::rotate(giro), Rect{-30, -10, 30, 10},
                                {0.5f, 0.2f, 0, 0.7f}, 6, 4);
    const bool parcial = cuadro % 3 != 0;
    const auto ra = parcial ? guarda.render(s, kW, kH, {0, 0, 0, 1}, a, std::size_t{kW} * 4, franja)
                            : guarda.render(s, kW, kH, {0, 0, 0, 1}, a, std::size_t{kW} * 4);
    const auto rb = parcial ? sin.render(s, kW, kH, {0, 0, 0, 1}, b, std::size_t{kW} * 4, franja)
                            : sin.render(s, kW, kH, {0, 0, 0, 1}, b, std::size_t{kW} * 4);
    ASSERT_TRUE(ra.has_value() && rb.has_value());
    ASSERT_EQ(a, b);
  }
  EXPECT_GT(guarda.kept_shadows(), 0u);
  EXPECT_EQ(sin.kept_shadows(), 0u);
}

// The two Gaussian blurs and the rule that picks one.
#include <gtest/gtest.h>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

using Anchos = std::array<std::int32_t, 5>;

TEST(CreateBoxGauss, WidthsPerDeviation) {
  struct Caso {
    float sigma;
    Anchos anchos;
  };
  for (const Caso& c : {Caso{0.5f, {1, 1, 1, 1, 1}}, Caso{1, {1, 1, 1, 1, 3}}, Caso{2, {3, 3, 3, 3, 3}},
                        Caso{2.5f, {3, 3, 3, 5, 5}}, Caso{3, {5, 5, 5, 5, 5}}, Caso{5, {7, 7, 7, 9, 9}},
                        Caso{10, {15, 15, 15, 15, 17}}, Caso{20, {31, 31, 31, 31, 31}},
                        Caso{0, {1, 1, 1, 1, 1}}, Caso{-3, {1, 1, 1, 1, 1}}, Caso{NAN, {1, 1, 1, 1, 1}}})
    EXPECT_EQ(box_blur::create_box_gauss(c.sigma), c.anchos) << c.sigma;
}

TEST(CreateBoxGauss, HugeDeviationsStayOddAndInRange) {
  for (float s : {1e9f, 1e20f, INFINITY}) {
    const Anchos a = box_blur::create_box_gauss(s);
    for (std::int32_t w : a) {
      EXPECT_GE(w, 1) << s;
      EXPECT_EQ(w % 2, 1) << s;
    }
  }
  // And the blur itself copes: every line is shorter than the box.
  Pixmap p = prueba::ruido(7, 5, 2);
  box_blur::apply(1e30, 1e30, RgbaViewMut::of(p));
  EXPECT_TRUE(prueba::transparente(p));
}

// One row blurred only vertically: every pass divides each sample by 2r + 1, rounded to even.
TEST(BoxBlur, OneRowBlurredVertically) {
  Pixmap p = lleno(3, 1, {200, 100, 30, 255});
  box_blur::apply(0, 2.0, RgbaViewMut::of(p));  // five boxes of width 3: r = 1
  // 255 → 85 → 28.33 → 9.44 → 3.15 → 1.05; 200 → 66.67 ... rounded at every pass.
  Px esperado{};
  const Px base{200, 100, 30, 255};
  for (int k = 0; k < 4; ++k) {
    float v = base[k];
    for (int i = 0; i < 5; ++i) v = std::nearbyint(std::nearbyint(v) * (1.0f / 3.0f));
    esperado[k] = static_cast<std::uint8_t>(v);
  }
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(p.pixel(x, 0), esperado);
  EXPECT_EQ(esperado, (Px{1, 0, 0, 1}));
}

// A line no longer than r + 1: each output is the sum of the line over 2r + 1.
TEST(BoxBlur, ShortLineIsItsSumOverTheBox) {
  Pixmap p = lleno(3, 1);
  poner(p, 0, 0, {0, 0, 0, 255});
  poner(p, 1, 0, {0, 0, 0, 250});
  poner(p, 2, 0, {0, 0, 0, 240});
  // σ = 5 gives widths 7, 7, 7, 9, 9: r = 3 ≥ the line; only the first pass matters here.
  box_blur::apply(5, 0, RgbaViewMut::of(p));
  float v = 745.0f;  // sum of the line
  for (float w : {7.0f, 7.0f, 7.0f, 9.0f, 9.0f}) v = std::nearbyint(v * (1.0f / w)) * 3.0f;
  const auto a = static_cast<std::uint8_t>(v / 3.0f);
  EXPECT_EQ(a, 2);
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(p.pixel(x, 0)[3], a);
}

// Opaque pixel in the middle: the alpha spreads symmetrically and colour never exceeds alpha.
TEST(Desenfoques, SinglePixelSpreadsSymmetrically) {
  for (bool caja : {true, false}) {
    Pixmap p = lleno(41, 41);
    poner(p, 20, 20, {255, 128, 40, 255});
    if (caja) box_blur::apply(3.0, 3.0, RgbaViewMut::of(p));
    else iir_blur::apply(1.5, 1.5, RgbaViewMut::of(p));
    for (std::uint32_t y = 0; y < 41; ++y)
      for (std::uint32_t x = 0; x < 41; ++x) {
        const Px v = p.pixel(x, y);
        EXPECT_EQ(v, p.pixel(40 - x, y)) << caja << " " << x << "," << y;
        EXPECT_EQ(v, p.pixel(x, 40 - y)) << caja << " " << x << "," << y;
        EXPECT_LE(v[0], v[3]);
      }
    EXPECT_GT(p.pixel(20, 20)[3], 0);
    EXPECT_LT(p.pixel(20, 20)[3], 255);
    EXPECT_GT(p.pixel(23, 20)[3], 0) << caja;
  }
}

TEST(Desenfoques, OpaqueImageKeepsItsInteriorAndFadesAtTheEdges) {
  Pixmap caja = lleno(40, 40, {255, 255, 255, 255});
  box_blur::apply(2.0, 2.0, RgbaViewMut::of(caja));
  EXPECT_EQ(caja.pixel(20, 20), (Px{255, 255, 255, 255}));
  EXPECT_LT(caja.pixel(0, 20)[3], 255);
  EXPECT_LT(caja.pixel(0, 0)[3], caja.pixel(0, 20)[3]);

  // The recursive approximation is not exactly normalised and the store truncates.
  Pixmap iir = lleno(40, 40, {255, 255, 255, 255});
  iir_blur::apply(1.5, 1.5, RgbaViewMut::of(iir));
  EXPECT_EQ(iir.pixel(20, 20)[3], 254);
  EXPECT_LT(iir.pixel(0, 0)[3], iir.pixel(0, 20)[3]);
}

TEST(IirBlur, WidthOneColumnIsStillScaled) {
  Pixmap p = lleno(1, 10, {0, 0, 0, 200});
  iir_blur::apply(1.0, 0.0, RgbaViewMut::of(p));
  // No horizontal neighbours to sweep, but the x factor of the post-scale applies.
  const double lambda = 1.0 / 8.0, nu = (1 + 2 * lambda - std::sqrt(1 + 4 * lambda)) / (2 * lambda);
  double f = std::sqrt(nu) / std::sqrt(lambda);
  f = f * f, f = f * f, f = f * f;
  const auto esperado = static_cast<std::uint8_t>(200 / 255.0 * f * 255.0);
  EXPECT_LT(esperado, 200);
  for (std::uint32_t y = 0; y < 10; ++y) EXPECT_EQ(p.pixel(0, y)[3], esperado);
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro

namespace foreign_svg_filtros::filtro {
namespace {

// The box blur by its definition: every output the windowed sum times the reciprocal, one
// pass at a time, vertical before horizontal.
Pixmap caja_directa(Pixmap p, const Anchos& ax, const Anchos& ay) {
  const std::int64_t w = p.width(), h = p.height();
  auto pasada = [&](const Pixmap& src, bool vertical, std::int32_t ancho) {
    Pixmap dst = src;
    const std::int64_t r = (ancho - 1) / 2;
    if (r == 0) return dst;
    const float recip = 1.0f / static_cast<float>(2 * r + 1);
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          std::int64_t s = 0;
          for (std::int64_t j = -r; j <= r; ++j) {
            const std::int64_t xx = vertical ? x : x + j, yy = vertical ? y + j : y;
            if (xx >= 0 && xx < w && yy >= 0 && yy < h) s += src.data()[(yy * w + xx) * 4 + c];
          }
          float v = std::nearbyint(static_cast<float>(s) * recip);
          dst.data()[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
    return dst;
  };
  for (int i = 0; i < 5; ++i) p = pasada(pasada(p, true, ay[i]), false, ax[i]);
  return p;
}

// The vector passes (eight columns or one pixel's four channels a step, with scalar tails) and
// the thread split must give the definition's bytes: odd widths leave tails, the large case is
// cut into strips and bands, and lines shorter than a box keep the full divisor.
TEST(BoxBlur, RunningSumsEqualTheWindowedSums) {
  struct Caso {
    std::uint32_t w, h;
    double sx, sy;
  };
  for (const Caso& c : {Caso{23, 17, 2.5, 3.0}, Caso{9, 30, 10.0, 0.0}, Caso{5, 4, 20.0, 7.0}, Caso{1, 12, 3.0, 2.0},
                        Caso{37, 29, 4.0, 4.0}, Caso{64, 3, 30.0, 0.0}, Caso{3, 64, 0.0, 30.0}, Caso{2, 2, 2.0, 2.0},
                        Caso{521, 263, 4.0, 4.0}, Caso{517, 261, 1.0, 6.5}}) {
    const Pixmap fuente = prueba::ruido(c.w, c.h, c.w * 31 + c.h);
    const Pixmap esperado = caja_directa(fuente, box_blur::create_box_gauss(static_cast<float>(c.sx)),
                                         box_blur::create_box_gauss(static_cast<float>(c.sy)));
    for (unsigned hilos : {1u, 3u, 8u}) {
      const HilosEnEsteHilo limite(hilos);
      Pixmap p = fuente;
      box_blur::apply(c.sx, c.sy, RgbaViewMut::of(p));
      EXPECT_EQ(p, esperado) << c.w << "x" << c.h << " σ " << c.sx << "," << c.sy << ", " << hilos << " threads";
    }
  }
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro

// The reference noise: generator, tables, seeds, octaves and stitching.
#include <gtest/gtest.h>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

Pixmap ruido_turbulento(std::uint32_t w, std::uint32_t h, double fx, double fy, std::uint32_t octavas,
                        std::int32_t semilla, bool coser, bool fractal, double ox = 0, double oy = 0) {
  Pixmap p = lleno(w, h);
  turbulence::apply(ox, oy, 1, 1, fx, fy, octavas, semilla, coser, fractal, RgbaViewMut::of(p));
  return p;
}

TEST(Turbulence, TablesFollowTheMinimalStandardGenerator) {
  // Seed 1 draws 16807 and 282475249 first: (423 − 256) / 256 and (241 − 256) / 256.
  const auto t = turbulence::init(1);
  const double x = 167.0 / 256, y = -15.0 / 256, l = std::sqrt(x * x + y * y);
  EXPECT_DOUBLE_EQ(t.gradient[0][0][0], x / l);
  EXPECT_DOUBLE_EQ(t.gradient[0][0][1], y / l);
  // The lattice is a permutation of 0 … 255, repeated.
  std::array<int, 256> vistos{};
  for (int i = 0; i < 256; ++i) ++vistos[t.lattice[i]];
  for (int v : vistos) EXPECT_EQ(v, 1);
  for (int i = 0; i < 258; ++i) {
    EXPECT_EQ(t.lattice[256 + i], t.lattice[i]);
    EXPECT_EQ(t.gradient[3][256 + i], t.gradient[3][i]);
  }
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i)
      EXPECT_NEAR(std::hypot(t.gradient[k][i][0], t.gradient[k][i][1]), 1.0, 1e-12);
}

TEST(Turbulence, EquivalentSeeds) {
  const auto base = ruido_turbulento(16, 12, 0.1, 0.07, 2, 1, false, true);
  EXPECT_EQ(ruido_turbulento(16, 12, 0.1, 0.07, 2, 0, false, true), base);
  EXPECT_EQ(ruido_turbulento(16, 12, 0.1, 0.07, 2, -5, false, true), ruido_turbulento(16, 12, 0.1, 0.07, 2, 6, false, true));
  EXPECT_NE(ruido_turbulento(16, 12, 0.1, 0.07, 2, 2, false, true), base);
  EXPECT_EQ(ruido_turbulento(16, 12, 0.1, 0.07, 2, 1, false, true), base);
  // The extremes of the seed range are usable.
  for (std::int32_t s : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    const auto t = turbulence::init(s);
    EXPECT_TRUE(std::isfinite(t.gradient[2][100][0])) << s;
  }
}

TEST(Turbulence, WithoutOctavesOrFrequency) {
  for (auto [octavas, f] : {std::pair{0u, 0.1}, std::pair{3u, 0.0}}) {
    const auto fractal = ruido_turbulento(5, 4, f, f, octavas, 3, false, true);
    for (auto b : fractal.data()) ASSERT_EQ(b, 128);
    EXPECT_TRUE(prueba::transparente(ruido_turbulento(5, 4, f, f, octavas, 3, false, false)));
  }
}

TEST(Turbulence, TurbulenceIsNeverBelowFractalZero) {
  // The same noise: fractal maps n to (n + 1) / 2, turbulence takes |n|.
  const auto fractal = ruido_turbulento(32, 32, 0.05, 0.05, 1, 7, false, true);
  const auto turb = ruido_turbulento(32, 32, 0.05, 0.05, 1, 7, false, false);
  bool bajo = false;
  for (std::size_t i = 0; i < fractal.data().size(); ++i) {
    const double n = (fractal.data()[i] * 2.0 - 255.0) / 255.0;
    EXPECT_NEAR(turb.data()[i] / 255.0, std::fabs(n), 2.5 / 255) << i;
    bajo = bajo || fractal.data()[i] < 100;
  }
  EXPECT_TRUE(bajo);
}

TEST(Turbulence, StitchingKeepsWholeFrequencies) {
  // 20 × 0.25 is a whole number of cells: stitching changes no frequency, and with one
  // octave inside the first tile it changes nothing at all.
  EXPECT_EQ(ruido_turbulento(20, 20, 0.25, 0.25, 1, 4, true, true), ruido_turbulento(20, 20, 0.25, 0.25, 1, 4, false, true));
  // 20 × 0.23 = 4.6 cells: the frequency moves to 0.25.
  EXPECT_EQ(ruido_turbulento(20, 20, 0.23, 0.23, 1, 4, true, true), ruido_turbulento(20, 20, 0.25, 0.25, 1, 4, true, true));
  EXPECT_NE(ruido_turbulento(20, 20, 0.23, 0.23, 1, 4, false, true), ruido_turbulento(20, 20, 0.25, 0.25, 1, 4, false, true));
}

TEST(Turbulence, OctavesAreCappedAndHostileValuesStayFinite) {
  // Four thousand million octaves would never end; past the cap no byte changes.
  EXPECT_EQ(ruido_turbulento(8, 8, 0.05, 0.05, 4'000'000'000u, 2, true, true),
            ruido_turbulento(8, 8, 0.05, 0.05, turbulence::kMaxOctaves, 2, true, true));
  EXPECT_EQ(ruido_turbulento(8, 8, 0.05, 0.05, turbulence::kMaxOctaves + 1, 2, false, false),
            ruido_turbulento(8, 8, 0.05, 0.05, turbulence::kMaxOctaves, 2, false, false));
  for (double f : {1e300, double(INFINITY), 3e38}) {
    const auto p = ruido_turbulento(6, 6, f, 0.1, 5, 2, true, true, 1e300, -1e300);
    EXPECT_EQ(p.data().size(), 6u * 6 * 4);
  }
}

TEST(Noise2, IsZeroOnLatticePoints) {
  const auto t = turbulence::init(9);
  for (double x : {0.0, 3.0, -7.0, 1e20})
    for (int k = 0; k < 4; ++k) EXPECT_EQ(turbulence::noise2(k, x, 2.0, t, nullptr), 0.0) << x;
  EXPECT_NE(turbulence::noise2(0, 0.3, 0.6, t, nullptr), 0.0);
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro

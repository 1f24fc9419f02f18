#include "platform/numeric.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace platform::numeric;

TEST(Saturar, ClampsTruncatesAndMapsNaNToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sat_u8(nan), 0);
  EXPECT_EQ(sat_u8(-3.7f), 0);
  EXPECT_EQ(sat_u8(255.9f), 255);
  EXPECT_EQ(sat_u8(1000.f), 255);
  EXPECT_EQ(sat_u8(12.99f), 12);
  EXPECT_EQ(sat_i32(-2.9f), -2);
  EXPECT_EQ(sat_i32(inf), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(sat_i32(-inf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(sat_i32(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(sat_i64(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(sat_u64(1.8446744073709552e19), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(sat_u64(-1.0), 0u);
  EXPECT_EQ(sat_u32(nan), 0u);
}

TEST(Redondeo, HalfAwayAndTiesToEven) {
  struct Caso { double v, lejos, par; };
  const Caso casos[] = {
      {0.5, 1, 0}, {1.5, 2, 2}, {2.5, 3, 2}, {-0.5, -1, -0.0}, {-2.5, -3, -2},
      {2.4999, 2, 2}, {3.5, 4, 4}, {-3.5, -4, -4}, {7.0, 7, 7},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(redondear(c.v), c.lejos) << c.v;
    EXPECT_EQ(redondear_par(c.v), c.par) << c.v;
    EXPECT_EQ(redondear(static_cast<float>(c.v)), static_cast<float>(c.lejos)) << c.v;
    EXPECT_EQ(redondear_par(static_cast<float>(c.v)), static_cast<float>(c.par)) << c.v;
  }
}

TEST(Texto, ShortestRoundTripWithoutExponent) {
  struct Caso { double v; const char* esperado; };
  const Caso casos[] = {
      {0.0, "0"}, {-0.0, "-0"}, {1.0, "1"}, {1.5, "1.5"}, {0.1, "0.1"}, {100.0, "100"},
      {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}, {-12.25, "-12.25"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : casos) EXPECT_EQ(texto(c.v), c.esperado);
  // f32 uses its own shortest digits, not those of the widened double.
  EXPECT_EQ(texto(0.1f), "0.1");
  EXPECT_EQ(texto(16777216.f), "16777216");
  EXPECT_EQ(texto(3.4028235e38f), "340282350000000000000000000000000000000");
}

TEST(Fijo, RoundsTheExactBinaryValue) {
  EXPECT_EQ(fijo(1.25, 1), "1.2");   // 1.25 is exact: tie goes to even
  EXPECT_EQ(fijo(0.05, 1), "0.1");   // 0.05 is slightly above
  EXPECT_EQ(fijo(-0.04, 1), "-0.0");
  EXPECT_EQ(fijo(12.0, 0), "12");
  EXPECT_EQ(fijo(std::numeric_limits<double>::quiet_NaN(), 1), "NaN");
}

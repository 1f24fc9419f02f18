#include "platform/traza.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace platform::numeric;

TEST(Traza, PlainIsShortestDebugKeepsAFraction) {
  struct Caso { double v; const char* plana; const char* depuracion; };
  const Caso casos[] = {
      {64.0, "64", "64.0"},
      {100.0, "100", "100.0"},
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {12.5, "12.5", "12.5"},
      {-3.0, "-3", "-3.0"},
      {0.0001, "0.0001", "0.0001"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {1e16, "10000000000000000", "1e16"},
      {123456789012345.0, "123456789012345", "123456789012345.0"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(traza(c.v, FormaTraza::plana), c.plana) << c.v;
    EXPECT_EQ(traza(c.v, FormaTraza::depuracion), c.depuracion) << c.v;
  }
}

TEST(Traza, FloatUsesItsOwnShortestDigits) {
  EXPECT_EQ(traza(0.1f, FormaTraza::depuracion), "0.1");
  EXPECT_EQ(traza(20.0f, FormaTraza::depuracion), "20.0");
  EXPECT_EQ(traza(16777216.f, FormaTraza::plana), "16777216");
  EXPECT_EQ(traza(3.4028235e38f, FormaTraza::depuracion), "3.4028235e38");
}

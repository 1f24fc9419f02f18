/*
 * Tests the pixel box CajaPx: its sides, which points it contains, intersection and union, and
 * cutting to an image. Boxes run from an included corner to an excluded one, and an inverted box
 * counts as empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "morvex_core/caja_px.hpp"

namespace morvex_core {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

TEST(CajaPx, SidesOfAnInvertedBoxAreZeroNotWrapped) {
  // Unsigned 2 - 5 would wrap to 4294967293, so the side must be tested before subtracting.
  EXPECT_EQ((CajaPx{5, 5, 2, 9}.ancho()), 0u);
  EXPECT_EQ((CajaPx{5, 9, 8, 2}.alto()), 0u);
  EXPECT_TRUE((CajaPx{5, 5, 2, 9}.vacia()));
  EXPECT_EQ((CajaPx{0, 0, kMax, 1}.ancho()), kMax);
}

TEST(CajaPx, ContainsIsHalfOpenAndTakesCoordinatesOffTheImage) {
  const CajaPx c{2, 3, 5, 7};
  EXPECT_TRUE(c.contiene(2, 3));
  EXPECT_TRUE(c.contiene(4, 6));
  EXPECT_FALSE(c.contiene(5, 3));
  EXPECT_FALSE(c.contiene(2, 7));
  EXPECT_FALSE(c.contiene(-1, 4));
  // kMax + 3 cut to 32 bits would be 2, which lies inside the box, so this fails if the coordinate
  // is narrowed before the comparison.
  EXPECT_FALSE(c.contiene(std::int64_t{kMax} + 3, 4));
}

struct CasoDos {
  const char* nombre;
  CajaPx a, b, interseccion, union_;
};

// Each row is tried in both orders, since neither operation may depend on which box comes first.
TEST(CajaPx, IntersectionAndUnionTable) {
  const CasoDos casos[] = {
      {"overlap", {0, 0, 4, 4}, {2, 1, 6, 3}, {2, 1, 4, 3}, {0, 0, 6, 4}},
      {"disjoint: empty intersection, union spans both", {0, 0, 2, 2}, {5, 5, 7, 9}, {}, {0, 0, 7, 9}},
      {"touching edges share no pixel", {0, 0, 2, 2}, {2, 0, 4, 2}, {}, {0, 0, 4, 2}},
      {"an empty box adds nothing, wherever it sits", {3, 3, 5, 5}, {90, 90, 10, 10}, {}, {3, 3, 5, 5}},
      {"empty on the left", {90, 90, 90, 95}, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
      {"nested", {0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}, {0, 0, 10, 10}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(c.a.interseccion(c.b), c.interseccion);
    EXPECT_EQ(c.b.interseccion(c.a), c.interseccion);
    EXPECT_EQ(c.a.unida(c.b), c.union_);
    EXPECT_EQ(c.b.unida(c.a), c.union_);
  }
}

struct CasoCorte {
  const char* nombre;
  std::int64_t x0, y0, x1, y1;
  CajaPx esperado;  // cut to 10 × 6
};

// The row far below would shrink to y 0..1 if cut to 32 bits and would wrongly give pixels. The
// halved limits still fit a signed 64-bit value when subtracted from each other.
TEST(CajaPx, CuttingToAnImageTable) {
  const CasoCorte casos[] = {
      {"inside", 1, 2, 4, 5, {1, 2, 4, 5}},
      {"past the left and top", -3, -9, 4, 5, {0, 0, 4, 5}},
      {"past the right and bottom", 7, 3, 40, 60, {7, 3, 10, 6}},
      {"wholly left", -8, 0, -2, 6, {}},
      {"wholly right", 10, 0, 12, 6, {}},
      {"wholly below, far off", 0, std::int64_t{1} << 40, 5, (std::int64_t{1} << 40) + 1, {}},
      {"covers everything", INT64_MIN / 2, INT64_MIN / 2, INT64_MAX / 2, INT64_MAX / 2, {0, 0, 10, 6}},
      {"inverted", 5, 5, 2, 2, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(CajaPx::cortar(c.x0, c.y0, c.x1, c.y1, 10, 6), c.esperado);
    // The unsigned cut agrees wherever the box can be held unsigned.
    if (c.x0 >= 0 && c.y0 >= 0 && c.x1 >= 0 && c.y1 >= 0 && c.x1 <= kMax && c.y1 <= kMax) {
      EXPECT_EQ((CajaPx{static_cast<std::uint32_t>(c.x0), static_cast<std::uint32_t>(c.y0),
                        static_cast<std::uint32_t>(c.x1), static_cast<std::uint32_t>(c.y1)}
                     .recortada(10, 6)),
                c.esperado);
    }
  }
}

}  // namespace
}  // namespace morvex_core

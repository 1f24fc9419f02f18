#include "platform/polygon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace platform::polygon;

namespace {
Ring square(double x, double y, double s, bool ccw = true) {
  Ring r{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  if (!ccw) std::reverse(r.begin(), r.end());
  return r;
}
MultiPolygon mp(std::initializer_list<Polygon> ps) { return MultiPolygon(ps); }
}  // namespace

TEST(Polygon, ConstructionClosesRings) {
  auto p = make_polygon(square(0, 0, 1), {square(0.2, 0.2, 0.5)});
  EXPECT_EQ(p.exterior.size(), 5u);
  EXPECT_EQ(p.exterior.front(), p.exterior.back());
  EXPECT_EQ(p.holes[0].size(), 5u);
  auto q = make_polygon(p.exterior);
  EXPECT_EQ(q.exterior.size(), 5u);  // already closed: left alone
}

TEST(Polygon, BooleanAreas) {
  const auto a = mp({make_polygon(square(0, 0, 10))});
  const auto b = mp({make_polygon(square(5, 0, 10, false))});  // winding does not matter
  const auto holed = mp({make_polygon(square(0, 0, 10), {square(2, 2, 6)})});
  const auto two = mp({make_polygon(square(0, 0, 10)), make_polygon(square(5, 5, 10))});
  struct Caso {
    const char* nombre;
    MultiPolygon r;
    double area;
    std::size_t polygons;
  };
  const Caso casos[] = {
      {"half overlap inside", intersection(a, b), 50, 1},
      {"half overlap outside", difference(a, b), 50, 1},
      {"hole survives intersection", intersection(holed, a), 64, 1},
      {"difference removes the hole area too", difference(a, holed), 36, 1},
      {"overlapping exteriors read as union", intersection(two, mp({make_polygon(square(-100, -100, 300))})),
       175, 1},
      {"self minus self", difference(a, a), 0, 0},
      {"self with self", intersection(a, a), 100, 1},
      {"union", union_of(a, b), 150, 1},
      {"empty clip", intersection(a, {}), 0, 0},
  };
  for (const auto& c : casos) {
    EXPECT_NEAR(area(c.r), c.area, 1e-6) << c.nombre;
    EXPECT_EQ(c.r.size(), c.polygons) << c.nombre;
  }
  auto h = intersection(holed, a);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].holes.size(), 1u);
}

TEST(Polygon, IslandInsideAHoleIsASecondPolygon) {
  const auto island = mp({make_polygon(square(0, 0, 10), {square(2, 2, 6)}), make_polygon(square(4, 4, 2))});
  auto r = intersection(island, mp({make_polygon(square(-1, -1, 20))}));
  EXPECT_EQ(r.size(), 2u);
  EXPECT_NEAR(area(r), 100 - 36 + 4, 1e-6);
}

TEST(Polygon, HostileCoordinatesNeverThrow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Ring bad{{0, 0}, {nan, 1}, {10, 0}, {inf, 5}, {10, 10}, {0, 10}};
  auto r = intersection(mp({make_polygon(bad)}), mp({make_polygon(square(0, 0, 10))}));
  EXPECT_NEAR(area(r), 100, 1e-6);
  Ring huge{{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}};
  auto big = intersection(mp({make_polygon(huge)}), mp({make_polygon(square(0, 0, 10))}));
  EXPECT_NEAR(area(big), 100, 1e-6);
  Ring two_points{{0, 0}, {1, 1}};
  EXPECT_TRUE(intersection(mp({make_polygon(two_points)}), mp({make_polygon(square(0, 0, 10))})).empty());
}

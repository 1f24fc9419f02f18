// The estimate of a path's scan conversion: the rows its edges pass through and the crossings
// within rows, against counts made by hand and by brute force.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/pixmap.hpp"

using namespace platform::pixmap;
using platform::geometry::Point;

namespace {

struct Seg {
  Point a, b;
};

ScanCost of(std::uint32_t rows, std::initializer_list<Seg> segs) {
  ScanCost sc(rows);
  for (const Seg& s : segs) sc.move_to(s.a), sc.line_to(s.b);
  return sc;
}

TEST(ScanCost, EdgeRowsAndCrossingsOfSmallPaths) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Caso {
    const char* name;
    std::initializer_list<Seg> segs;
    std::uint64_t rows, crossings;
  };
  const Caso casos[] = {
      {"vertical over rows 0..3", {{{5, 0.5}, {5, 3.5}}}, 4, 0},
      {"upwards counts as downwards", {{{5, 3.5}, {5, 0.5}}}, 4, 0},
      {"within one row", {{{1, 2.2}, {9, 2.7}}}, 1, 0},
      {"horizontal: no edge", {{{0, 3}, {9, 3}}}, 0, 0},
      {"cut to the rows", {{{0, -50}, {0, 150}}}, 10, 0},
      {"beyond the rows", {{{0, 11}, {0, 20}}, {{0, -5}, {3, -1}}}, 0, 0},
      {"not a number, or infinite", {{{nan, 0}, {1, 5}}, {{0, 0}, {1, nan}}, {{0, -inf}, {1, 5}}, {{0, 1}, {inf, 5}}}, 0, 0},
      {"an X across the rows", {{{0, 0}, {10, 10}}, {{10, 0}, {0, 10}}}, 20, 1},
      {"parallel slants", {{{0, 0}, {10, 10}}, {{2, 0}, {12, 10}}}, 20, 0},
      {"meeting at an end, not crossing", {{{0, 0}, {5, 5}}, {{5, 5}, {0, 10}}}, 10, 0},
      {"three across one another", {{{0, 0}, {9, 9}}, {{9, 0}, {0, 9}}, {{4.5, 0}, {4.6, 9}}}, 27, 3},
      {"crossing beyond the rows is not counted", {{{0, 0}, {10, 20}}, {{10, 0}, {0, 20}}}, 20, 0},
      {"ends at the far ends of doubles", {{{-1e308, 0}, {1e308, 10}}, {{1e308, 0}, {-1e308, 10}}}, 20, 1},
  };
  for (const Caso& c : casos) {
    const ScanCost sc = of(10, c.segs);
    EXPECT_EQ(sc.edge_rows(), c.rows) << c.name;
    EXPECT_EQ(sc.crossings(std::numeric_limits<std::uint64_t>::max()), c.crossings) << c.name;
  }
  // A close is the edge back to the subpath's start.
  ScanCost closed(10);
  closed.move_to({0, 0}), closed.line_to({4, 0}), closed.line_to({4, 6}), closed.close();
  EXPECT_EQ(closed.edge_rows(), 12u);
}

// Long random segments with their ends on row boundaries cross within the rows exactly when
// they cross: the count is the brute-force one, and stops early past a limit.
TEST(ScanCost, CrossingsOfLongSegmentsAreEveryPairThatCrosses) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(0, 100);
  std::uniform_int_distribution<int> y(0, 40);
  std::vector<Seg> segs;
  for (int i = 0; i < 300; ++i) {
    int y0 = y(rng), y1 = y(rng);
    if (y0 == y1) y1 = y0 + 1;
    segs.push_back({{x(rng), double(y0)}, {x(rng), double(y1)}});
  }
  auto side = [](Point a, Point b, Point p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  std::uint64_t brute = 0;
  for (std::size_t i = 0; i < segs.size(); ++i)
    for (std::size_t j = i + 1; j < segs.size(); ++j) {
      const Seg& s = segs[i];
      const Seg& t = segs[j];
      if (side(s.a, s.b, t.a) * side(s.a, s.b, t.b) < 0 && side(t.a, t.b, s.a) * side(t.a, t.b, s.b) < 0) ++brute;
    }
  ScanCost sc(40);
  for (const Seg& s : segs) sc.move_to(s.a), sc.line_to(s.b);
  ASSERT_GT(brute, 1000u);
  EXPECT_EQ(sc.crossings(std::numeric_limits<std::uint64_t>::max()), brute);
  EXPECT_GT(sc.crossings(100), 100u);
  // The same segments further down a taller drawing, and cut by its bottom: the rows above
  // and below them count for nothing.
  for (const auto& [dy, rows] : {std::pair{1000.0, 5000u}, {4970.0, 5000u}}) {
    ScanCost lower(rows), cut(5000 - 4970);
    for (const Seg& s : segs) {
      lower.move_to({s.a.x, s.a.y + dy}), lower.line_to({s.b.x, s.b.y + dy});
      cut.move_to(s.a), cut.line_to(s.b);
    }
    const ScanCost& same = dy == 1000.0 ? sc : cut;
    EXPECT_EQ(lower.crossings(std::numeric_limits<std::uint64_t>::max()),
              same.crossings(std::numeric_limits<std::uint64_t>::max()))
        << dy;
    EXPECT_EQ(lower.edge_rows(), same.edge_rows()) << dy;
  }
}

// A fill's edges are the segments, a stroke's outline two beside each; a crossing weighs a
// 128th of a row; past the limit the figure is above it without counting on.
TEST(ScanCost, CostWeighsFillsStrokesAndCrossings) {
  // 16 segments from one side of 32 rows to the other, each crossing every other: 120 pairs.
  ScanCost sc(32);
  for (int i = 0; i < 16; ++i) sc.move_to({double(i), 0}), sc.line_to({double(15 - i), 32});
  ASSERT_EQ(sc.edge_rows(), 16u * 32);
  ASSERT_EQ(sc.crossings(std::numeric_limits<std::uint64_t>::max()), 120u);
  constexpr std::uint64_t big = std::uint64_t{1} << 40;
  ASSERT_EQ(sc.edges(), 16u);
  // Each edge weighs a row more than its rows.
  EXPECT_EQ(sc.cost(false, false, big), 0u);
  EXPECT_EQ(sc.cost(true, false, big), 528u + 120 / 128);
  EXPECT_EQ(sc.cost(false, true, big), 2 * 528u + 4 * 120 / 128);
  EXPECT_EQ(sc.cost(true, true, big), 3 * 528u + 5 * 120 / 128);
  EXPECT_GT(sc.cost(false, true, 1050), 1050u);  // the rows alone pass it
  EXPECT_GT(sc.cost(false, true, 1058), 1058u);  // the crossings take it past
  EXPECT_EQ(sc.cost(false, true, 1059), 1059u);
}

// A curve counts as the lines cairo flattens it into (halved until within a tenth of a pixel):
// a straight one is one line, a quarter circle many more than its control polygon's three,
// a larger one more again, and the pieces beyond the rows are not cut at all.
TEST(ScanCost, CurvesCountTheirFlattenedLines) {
  auto quarter = [](double r, double y0) {
    ScanCost sc(1000);
    constexpr double k = 0.5522847498;
    sc.move_to({0, y0});
    sc.curve_to({r * k, y0}, {r, y0 + r * (1 - k)}, {r, y0 + r});
    return sc;
  };
  ScanCost straight(1000);
  straight.move_to({0, 0});
  straight.curve_to({10, 10}, {20, 20}, {30, 30});
  EXPECT_EQ(straight.segments(), 1u);
  EXPECT_EQ(straight.edge_rows(), 30u);
  const ScanCost small = quarter(100, 0), large = quarter(400, 0);
  EXPECT_GE(small.segments(), 16u);
  EXPECT_LE(small.segments(), 64u);
  EXPECT_GE(large.segments(), 2 * small.segments() - 2);
  EXPECT_EQ(small.edges(), small.segments());
  // The lines' rows add up to the curve's height (each at least one).
  EXPECT_GE(small.edge_rows(), 100u);
  EXPECT_LE(small.edge_rows(), 100u + small.segments());
  const ScanCost away = quarter(400, -2000);
  EXPECT_EQ(away.segments(), 1u);
  EXPECT_EQ(away.edge_rows(), 0u);
}

}  // namespace

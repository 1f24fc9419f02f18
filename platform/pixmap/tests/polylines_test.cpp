// The polylines the dashing and cutting walk must be those of the path's own flattening,
// point for point: the dash phase and the cut outlines follow every last bit of them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "polylines.hpp"

namespace {

using namespace platform::geometry;
using platform::pixmap::detail::flat_polylines;
using platform::pixmap::detail::Poly;

// The full path: flatten, then read the subpaths off the flat path's elements.
std::vector<Poly> reference(const BezPath& path, double tolerance) {
  std::vector<Poly> out;
  const BezPath flat = path.flatten(tolerance);
  for (const auto& el : flat.elements()) {
    if (auto* m = std::get_if<MoveTo>(&el)) out.push_back({{m->p}, false});
    else if (auto* l = std::get_if<LineTo>(&el)) out.back().pts.push_back(l->p);
    else if (std::holds_alternative<ClosePath>(el)) out.back().closed = true;
  }
  return out;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FlatPolylines, MatchTheFlattenedPathBitForBit) {
  const struct {
    const char* name;
    BezPath path;
    double tolerance;
  } cases[] = {
      {"svg curves, arcs and closes", parse_svg_path("M1 2C10 0 10 10 5 10S-3 4 0 0ZM20 20Q30 5 40 20T45 39A8 5 30 1 0 3 30Z").path, 0.05},
      {"far curves cut at the piece limit", parse_svg_path("M0 0C1e12 0 -1e12 3e11 5 10Q7e11 -2e12 40 30L24 20Z").path, 0.05},
      {"broken tolerances", parse_svg_path("M0 0Q50 90 100 0").path, -1},
      {"a first element that is no move", BezPath({LineTo{{3, 4}}, QuadTo{{9, 9}, {1, 8}}, ClosePath{}}), 0.05},
      {"lines and curves straight after a close",
       BezPath({MoveTo{{5, 5}}, LineTo{{9, 1}}, ClosePath{}, LineTo{{2, 7}}, ClosePath{},
                CurveTo{{1, 1}, {30, 2}, {4, 4}}, ClosePath{}, QuadTo{{0, 9}, {7, 7}}}),
       0.05},
      {"closes of nothing and in a row",
       BezPath({ClosePath{}, MoveTo{{1, 1}}, ClosePath{}, ClosePath{}, LineTo{{4, 4}}, MoveTo{{8, 8}},
                MoveTo{{6, 2}}, QuadTo{{6, 2}, {6, 2}}}),
       0.05},
      {"a close before any move, then a line", BezPath({ClosePath{}, LineTo{{3, 3}}}), 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto want = reference(c.path, c.tolerance);
    const auto got = flat_polylines(c.path, c.tolerance);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].closed, want[i].closed) << "subpath " << i;
      ASSERT_EQ(got[i].pts.size(), want[i].pts.size()) << "subpath " << i;
      for (std::size_t k = 0; k < want[i].pts.size(); ++k)
        ASSERT_TRUE(same_bits(got[i].pts[k].x, want[i].pts[k].x) && same_bits(got[i].pts[k].y, want[i].pts[k].y))
            << "subpath " << i << " point " << k;
    }
  }
}

}  // namespace

// The polylines the dashing and cutting walk must be those of the path's own flattening,
// point for point: the dash phase and the cut outlines follow every last bit of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "polylines.hpp"

namespace {

using namespace platform::pixmap;
using platform::geometry::BezPath;
using platform::geometry::ClosePath;
using platform::geometry::CurveTo;
using platform::geometry::LineTo;
using platform::geometry::MoveTo;
using platform::geometry::parse_svg_path;
using platform::geometry::Point;
using platform::geometry::QuadTo;
using platform::geometry::Rect;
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

namespace {

enum class Side { Left, Right, Above, Below, None };

// Where the cutting to r drops a point: by its columns first, then its rows.
Side side(Point p, const Rect& r) {
  if (p.x < r.x0) return Side::Left;
  if (p.x > r.x1) return Side::Right;
  if (p.y < r.y0) return Side::Above;
  if (p.y > r.y1) return Side::Below;
  return Side::None;
}

bool same_point(Point a, Point b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// With a clip, a far curve gives only some of its points: each left out must lie, with the
// points kept on either side of it, on one side of the clip (which is what keeps the cuts the
// same), and those kept are the whole outline's, in order, bit for bit.
TEST(FlatPolylines, AClipLeavesOutOnlyPointsThatLieWithTheirNeighboursOnOneSide) {
  const Rect clip{-3, -3, 51, 43};
  const struct {
    const char* name;
    const char* d;
    std::size_t most;  // points the clipped walk may give at most; 0: all of them
  } cases[] = {
      {"to the left", "M5 5C-1e12 0 -1e12 40 5 35Z", 64},
      {"to the right", "M40 5C1e12 0 1e12 40 40 35Z", 64},
      {"above, within the columns", "M10 10C20 -1e12 30 -1e12 40 10Z", 64},
      {"below, within the columns", "M10 30C20 1e12 30 1e12 40 30", 64},
      {"across the pixmap", "M-1e12 20C1e12 -5e11 -1e12 5e11 1e12 20", 64},
      {"round about", "M24 20C1e12 -1e12 -1e12 -1e12 24 20C1e12 1e12 -1e12 1e12 24 20Z", 256},
      {"quadratics", "M0 0Q9e11 -3e12 40 30T-2e12 5e11 20 20Z", 128},
      {"at 1e100", "M5 5C-1e100 0 1e100 -1e100 5 35Q1e100 1e100 30 30Z", 192},
      {"at 1e200", "M5 5C-1e200 0 1e200 -1e200 5 35Z", 192},
      {"too large to bound: every point", "M5 5C-1e301 0 1e301 -1e301 5 35Z", 0},
      {"near curves: every point", "M1 2C10 0 10 10 5 10S-3 4 0 0ZM20 20Q30 5 40 20T45 39A8 5 30 1 0 3 30Z", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BezPath path = parse_svg_path(c.d).path;
    const auto all = flat_polylines(path, 0.05);
    const auto some = platform::pixmap::detail::flat_polylines(path, 0.05, clip);
    ASSERT_EQ(some.size(), all.size());
    std::size_t given = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto& a = all[i].pts;
      const auto& s = some[i].pts;
      EXPECT_EQ(some[i].closed, all[i].closed);
      ASSERT_FALSE(s.empty());
      EXPECT_TRUE(same_point(s.front(), a.front()));
      EXPECT_TRUE(same_point(s.back(), a.back()));
      given += s.size();
      // Walk the whole outline; k is the next kept point to meet.
      std::size_t k = 0;
      for (std::size_t j = 0; j < a.size(); ++j) {
        if (k < s.size() && same_point(s[k], a[j])) {
          ++k;
          continue;
        }
        ASSERT_GT(k, 0u) << "point " << j;
        ASSERT_LT(k, s.size()) << "point " << j << " past the last kept";
        const Side here = side(a[j], clip);
        EXPECT_NE(here, Side::None) << "point " << j;
        EXPECT_EQ(side(s[k - 1], clip), here) << "point " << j;
        EXPECT_EQ(side(s[k], clip), here) << "point " << j;
      }
      EXPECT_EQ(k, s.size()) << "kept points out of order";
    }
    std::size_t every = 0;
    for (const auto& p : all) every += p.pts.size();
    if (c.most) EXPECT_LE(given, c.most);
    else EXPECT_EQ(given, every);
  }
}

// For the dashes each subpath may end early, after its last segment that meets the area:
// what is kept must be the start of the whole outline's subpath, bit for bit, and nothing
// past it may meet the area.
TEST(FlatPolylines, DashedOutlinesEndAfterTheirLastSegmentThatMeetsTheArea) {
  using platform::pixmap::detail::clip_segment;
  using platform::pixmap::detail::flat_polylines_until;
  const Rect area{-4, -4, 52, 44};
  const struct {
    const char* name;
    const char* d;
    std::size_t most;  // points kept at most; 0: all of them
  } cases[] = {
      {"leaving for good", "M20 20C1e12 0 1e12 1e12 1e12 1e12", 64},
      {"leaving for good, closed far away", "M1e12 0L20 20C1e12 0 1e12 1e12 1e12 1e12Z", 64},
      {"a subpath that never comes near", "M1e12 1e12C2e12 0 0 2e12 1e12 1e12ZM10 10L30 30", 8},
      {"coming from far: every point", "M1e12 1e12C1e12 0 0 1e12 20 20", 0},
      {"out and back: every point", "M5 5C-1e12 0 -1e12 40 5 35Z", 0},
      {"closing across the area: every point", "M-1e12 20C-1e12 -1e12 1e12 -1e12 1e12 20Z", 0},
      {"near: every point", "M1 2C10 0 10 10 5 10S-3 4 0 0ZM20 20Q30 5 40 20T45 39Z", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BezPath path = parse_svg_path(c.d).path;
    const auto all = flat_polylines(path, 0.05);
    const auto kept = flat_polylines_until(path, 0.05, area);
    ASSERT_EQ(kept.size(), all.size());
    std::size_t given = 0, every = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto& a = all[i].pts;
      const auto& k = kept[i].pts;
      given += k.size(), every += a.size();
      ASSERT_FALSE(k.empty());
      ASSERT_LE(k.size(), a.size());
      for (std::size_t j = 0; j < k.size(); ++j) ASSERT_TRUE(same_point(k[j], a[j])) << "point " << j;
      const bool whole = k.size() == a.size() && kept[i].closed == all[i].closed;
      if (whole) continue;
      EXPECT_FALSE(kept[i].closed);
      // The whole outline's segments from the last one kept on, the closing one included.
      for (std::size_t j = k.size() - 1; j + 1 < a.size(); ++j)
        EXPECT_FALSE(clip_segment(a[j], a[j + 1], area)) << "segment " << j;
      if (all[i].closed) {
        EXPECT_FALSE(clip_segment(a.back(), a.front(), area)) << "the closing segment";
      }
      if (k.size() > 1) {
        EXPECT_TRUE(clip_segment(k[k.size() - 2], k.back(), area)) << "the last kept";
      }
    }
    if (c.most) EXPECT_LE(given, c.most);
    else EXPECT_EQ(given, every);
  }
}

// The dash phase across a far piece: fmod's value, bit for bit, for quotients up to 2^2000.
TEST(RemainderOf, IsFmodBitForBit) {
  using platform::pixmap::detail::remainder_of;
  const double max = std::numeric_limits<double>::max();
  const double least = std::numeric_limits<double>::denorm_min();
  std::vector<std::pair<double, double>> cases = {
      {0, 6},          {5.5, 6},          {6, 6},          {1e12, 6},        {9.507814921870e11 * 1.5, 6.000001907},
      {1e187, 6},      {9.5078149e187, 6}, {1e300, 0.1},   {max, 3},         {max, least},
      {1, least},      {1e-300, 1e-310},  {0x1p52 * 3, 3}, {0x1p52 * 3 + 4, 3}, {0x1p53 * 7 - 8, 7},
      {1e21, 1e-5},    {5.5e21, 2.0},     {1e16, 0.3},     {1e-320, least},  {max, max / 3},
  };
  // And a spread of magnitudes from a fixed generator.
  std::uint64_t s = 0x9e3779b97f4a7c15u;
  auto next = [&] {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const double x = std::ldexp(1 + double(next() >> 12) * 0x1p-52, int(next() % 2000) - 1000);
    const double p = std::ldexp(1 + double(next() >> 12) * 0x1p-52, int(next() % 600) - 300);
    cases.push_back({x, p});
  }
  for (const auto& [x, p] : cases) {
    const double want = std::fmod(x, p), got = remainder_of(x, p);
    ASSERT_EQ(std::memcmp(&want, &got, sizeof got), 0) << x << " mod " << p << ": " << got << " for " << want;
  }
}

/*
 * Checks affine maps, rectangles, Bézier paths, SVG path data and shape outlines against results
 * worked out by hand or reached by a second route. Many tests build a path from SVG text and
 * compare its written form, so the parser and the writer vouch for each other and a change in
 * number formatting shows up in several tests at once. Curves are checked by sampling points on
 * them, with the helper that pairs every element with its start point supplying the missing first
 * control. Flattening is checked twice: by distance to the true curve, and bit for bit against a
 * plain reference built from drawing calls. The tests share no mutable state and can run in any
 * order.
 */
#include "platform/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using namespace platform::geometry;

namespace {

constexpr double kPi = std::numbers::pi;

// The tolerance holds for each coordinate on its own, so two points may lie up to eps times the
// square root of 2 apart and still pass.
void expect_near(Point a, Point b, double eps, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
}

// Every end point and cubic control of a path, with the start point of each segment.
struct Seg {
  // Pen position before the element is drawn. For a MoveTo this is where the previous element
  // ended, not the point moved to.
  Point p0;
  PathEl el;
};
// Replays the path with a pen position and the first point of the current subpath. Elements store
// only their own points, so a curve can't be evaluated without the position found here. A path
// whose first element is no move is taken to start at (0, 0).
std::vector<Seg> segments(const BezPath& p) {
  std::vector<Seg> out;
  Point cur{}, start{};
  for (const auto& el : p.elements()) {
    out.push_back({cur, el});
    // A move sets both values, because a later ClosePath takes the pen back to this point and
    // whatever follows the close starts from there.
    if (auto* m = std::get_if<MoveTo>(&el)) cur = start = m->p;
    if (auto* l = std::get_if<LineTo>(&el)) cur = l->p;
    if (auto* q = std::get_if<QuadTo>(&el)) cur = q->p2;
    if (auto* c = std::get_if<CurveTo>(&el)) cur = c->p3;
    if (std::holds_alternative<ClosePath>(el)) cur = start;
  }
  return out;
}

}  // namespace

TEST(Affine, ComposesInSvgOrderAndInverts) {
  // matrix(a b c d e f): x' = a·x + c·y + e, y' = b·x + d·y + f.
  const Affine m{1, 2, 3, 4, 5, 6};
  // x' = 1 + 3 + 5 = 9 and y' = 2 + 4 + 6 = 12. The linear form on the next line leaves out e and
  // f, giving (4, 6).
  EXPECT_EQ((m * Point{1, 1}), (Point{9, 12}));
  EXPECT_EQ(m.apply_linear({1, 1}), (Vec2{4, 6}));

  const Affine t = Affine::translate(10, 0), s = Affine::scale(2);
  EXPECT_EQ(((t * s) * Point{1, 1}), (Point{12, 2}));  // scale first
  // The two spellings read in opposite directions: then() names the maps in the order they act,
  // the product puts the first one to act on the right. Swapping them would send (1, 1) to (22, 2)
  // instead of (12, 2).
  EXPECT_EQ(s.then(t), t * s);

  const Affine r = Affine::rotate(kPi / 2);
  // kPi / 2 is rounded, so its cosine is a tiny non-zero number and exact comparison would fail.
  expect_near(r * Point{1, 0}, {0, 1}, 1e-15, "rotation turns +x to +y");
  expect_near(Affine::skew_x(kPi / 4) * Point{0, 1}, {1, 1}, 1e-15);
  expect_near(Affine::skew_y(kPi / 4) * Point{1, 0}, {1, 1}, 1e-15);

  auto inv = m.inverse();
  ASSERT_TRUE(inv);
  expect_near(*inv * (m * Point{-3, 7}), {-3, 7}, 1e-12);
  // The determinant is 1·4 - 2·2 = 0, so there is no inverse although no coefficient is zero.
  EXPECT_FALSE((Affine{1, 2, 2, 4, 0, 0}.inverse()));
  EXPECT_FALSE((Affine::scale(0, 1).inverse()));
  // Here the determinant is 1 and only the translation is infinite, so testing the determinant
  // alone would not be enough to refuse this map.
  EXPECT_FALSE((Affine{1, 0, 0, 1, std::numeric_limits<double>::infinity(), 0}.inverse()));

  EXPECT_TRUE(Affine::identity().is_identity());
  EXPECT_FALSE(t.is_identity());
}

TEST(Affine, RectBoundingBoxCoversTheMappedCorners) {
  const Rect r{0, 0, 2, 1};
  // The corners (0,0), (2,0), (0,1), (2,1) go to (0,0), (0,2), (-1,0), (-1,2), hence x from -1 to
  // 0 and y from 0 to 2.
  const Rect b = Affine::rotate(kPi / 2).transform_rect_bbox(r);
  EXPECT_NEAR(b.x0, -1, 1e-15);
  EXPECT_NEAR(b.x1, 0, 1e-15);
  EXPECT_NEAR(b.y0, 0, 1e-15);
  EXPECT_NEAR(b.y1, 2, 1e-15);
  // A flattening map yields an empty box, which callers test.
  EXPECT_TRUE(Affine::scale(1, 0).transform_rect_bbox(r).is_empty());
  // Mirroring swaps left and right, so the box has to be put back in order: mapping the two x
  // edges alone would give 0 and -2.
  EXPECT_EQ(Affine::scale(-1, 1).transform_rect_bbox(r), (Rect{-2, 0, 0, 1}));
}

TEST(Rect, UnionIntersectContainsEmpty) {
  const Rect a{0, 0, 10, 10}, b{5, -5, 15, 5};
  EXPECT_EQ(a.union_with(b), (Rect{0, -5, 15, 10}));
  EXPECT_EQ(a.intersect(b), (Rect{5, 0, 10, 5}));
  // The boxes are apart on both axes. The larger start and smaller end would be 20 and 10 each
  // way, and multiplying the two negative sides would give 100, so an area of 0 has to be ensured
  // on purpose.
  const Rect none = a.intersect({20, 20, 30, 30});
  EXPECT_TRUE(none.is_empty());
  EXPECT_EQ(none.area(), 0);
  EXPECT_TRUE(a.contains({0, 0}));
  // The near edges belong to the rectangle and the far edges don't, so rectangles that share an
  // edge never both contain a point on it.
  EXPECT_FALSE(a.contains({10, 5}));
  // Every ordered comparison with NaN is false, so an emptiness test written as x1 <= x0 would let
  // this one through.
  EXPECT_TRUE((Rect{0, 0, std::nan(""), 1}.is_empty()));
  EXPECT_EQ(Rect::from_points({3, 1}, {1, 4}), (Rect{1, 1, 3, 4}));
  EXPECT_EQ((Rect{3, 4, 1, 1}.abs()), (Rect{1, 1, 3, 4}));
  EXPECT_EQ(Rect::from_xywh(1, 2, 3, 4), (Rect{1, 2, 4, 6}));
}

TEST(BezPath, DrawingAfterACloseStartsAtTheSubpathStart) {
  BezPath p;
  p.line_to({1, 1});  // nothing to continue: starts at the origin
  p.close_path();
  p.close_path();     // nothing left to close
  p.move_to({5, 5});
  p.line_to({6, 5});
  p.close_path();
  // Drawing right after a close adds an explicit MoveTo to the closed subpath's first point, which
  // is why the text below has a second "M5 5".
  p.quad_to({7, 7}, {8, 8});
  EXPECT_EQ(p.to_svg(), "M0 0L1 1ZM5 5L6 5ZM5 5Q7 7 8 8");
  EXPECT_EQ(p.current_point(), (Point{8, 8}));
  p.close_path();
  EXPECT_EQ(p.current_point(), (Point{5, 5}));
  EXPECT_FALSE(BezPath{}.current_point());
}

TEST(SvgPath, ParsesTheWholeGrammar) {
  struct Case {
    const char* data;
    const char* svg;  // expected, as written back
  };
  // Expected text is always absolute, with implied commands spelled out. In "m1 2 3 4 5 6" each
  // pair adds to the last point: (1,2), (4,6), (9,12). A smooth curve mirrors the previous second
  // control through the end point: after controls ending (3,4), (5,6) the next first control is
  // 2·(5,6) - (3,4) = (7,8). Without a curve of the same kind before it, the current point is
  // used. 1e-400 is too small for a double and reads as 0, not as an error.
  const Case cases[] = {
      {"", ""},
      {"  \n", ""},
      {"M10 20", "M10 20"},
      {"M 10,20 L 30 40", "M10 20L30 40"},
      // implicit repeats: after a move they are lines, relative after a relative move
      {"M1 2 3 4 5 6", "M1 2L3 4L5 6"},
      {"m1 2 3 4 5 6", "M1 2L4 6L9 12"},
      {"M1 1 l1 1 1 1", "M1 1L2 2L3 3"},
      {"M0 0H10V5h-3v-2", "M0 0L10 0L10 5L7 5L7 3"},
      {"M0 0H1 2 3", "M0 0L1 0L2 0L3 0"},
      // compact numbers: signs, dots and exponents end numbers without white space
      {"M-1-2L.5.5", "M-1 -2L0.5 0.5"},
      {"M1.5.5L1e2-1E-1", "M1.5 0.5L100 -0.1"},
      {"M+1,+2", "M1 2"},
      {"M5. 6.", "M5 6"},
      {"M1e-400 0", "M0 0"},
      {"M0,0,L1,1", "M0 0L1 1"},
      // curves and their reflections
      {"M0 0C1 2 3 4 5 6", "M0 0C1 2 3 4 5 6"},
      {"M0 0c1 2 3 4 5 6", "M0 0C1 2 3 4 5 6"},
      {"M0 0C1 2 3 4 5 6S9 9 10 10", "M0 0C1 2 3 4 5 6C7 8 9 9 10 10"},
      {"M0 0C1 2 3 4 5 6s4 3 5 4", "M0 0C1 2 3 4 5 6C7 8 9 9 10 10"},
      {"M0 0L5 5S9 9 10 10", "M0 0L5 5C5 5 9 9 10 10"},  // no curve before: no reflection
      {"M0 0Q1 1 2 0T4 0", "M0 0Q1 1 2 0Q3 -1 4 0"},
      {"M0 0Q1 1 2 0t2 0t2 0", "M0 0Q1 1 2 0Q3 -1 4 0Q5 1 6 0"},
      {"M0 0T4 0", "M0 0Q0 0 4 0"},
      {"M0 0Q1 1 2 0S5 5 6 0", "M0 0Q1 1 2 0C2 0 5 5 6 0"},  // S does not reflect a quad
      // close: the next command starts from the subpath's first point
      {"M1 1L2 1Zl1 1", "M1 1L2 1ZM1 1L2 2"},
      {"M1 1L2 1zm1 1", "M1 1L2 1ZM2 2"},
      {"M1 1L2 1Z Z", "M1 1L2 1Z"},
      {"M0 0L10 0L10 10ZM20 20L30 20Z", "M0 0L10 0L10 10ZM20 20L30 20Z"},
      // arcs: equal end points draw nothing, a zero radius draws a line
      {"M5 5A10 10 0 0 1 5 5", "M5 5"},
      {"M0 0A0 10 0 0 1 10 0", "M0 0L10 0"},
      {"M0 0a10 0 0 0 1 10 0", "M0 0L10 0"},
  };
  for (const auto& c : cases) {
    auto p = BezPath::from_svg(c.data);
    // The assertion must come before p is dereferenced. The streamed message, and so p.error(), is
    // evaluated only when the assertion fails.
    ASSERT_TRUE(p) << c.data << ": " << p.error().mensaje();
    EXPECT_EQ(p->to_svg(), c.svg) << c.data;
  }
}

TEST(SvgPath, KeepsWhatCameBeforeTheFirstFault) {
  using K = SvgPathError::Kind;
  struct Case {
    const char* data;
    K kind;
    // Counted in bytes from the start of the text. When input runs out, it equals the length of
    // the text.
    std::size_t offset;
    const char* kept;
  };
  // A command's arguments are kept only as complete groups: in "M1 1 L2 2 3" the first pair draws
  // a line and the lone 3 is reported at the end, byte 11. A number that can't be read or is too
  // large is reported at its first byte. One comma may separate numbers, so in "L2 ,, 2" the fault
  // is the second comma, byte 9. In "1e 2" the number ends before the e, so the fault is at 7, not
  // 6.
  const Case cases[] = {
      {"L1 1", K::MissingMoveTo, 0, ""},
      {"  10 10", K::MissingMoveTo, 2, ""},
      {"M1 1 L", K::ExpectedNumber, 6, "M1 1"},
      {"M1 1 L2", K::ExpectedNumber, 7, "M1 1"},
      {"M1 1 L2 2 X3 3", K::ExpectedCommand, 10, "M1 1L2 2"},
      {"M1 1 L2 2 3", K::ExpectedNumber, 11, "M1 1L2 2"},
      {"M1 1 C1 2 3 4 5", K::ExpectedNumber, 15, "M1 1"},
      {"M1 1Z 2 2", K::ExpectedCommand, 6, "M1 1Z"},
      {"M1 1 L2 ,, 2", K::ExpectedNumber, 9, "M1 1"},
      {"M1 1 L. 2", K::ExpectedNumber, 6, "M1 1"},
      {"M1 1 L1e 2", K::ExpectedNumber, 7, "M1 1"},  // the e is no exponent
      {"M1 1 L1e999 2", K::NumberOutOfRange, 6, "M1 1"},
      {"M0 0 A1 1 0 2 0 5 5", K::ExpectedFlag, 12, "M0 0"},
      {"M0 0 A1 1 0 0", K::ExpectedFlag, 13, "M0 0"},
      {"M0 0 L1 1 M", K::ExpectedNumber, 11, "M0 0L1 1"},
  };
  for (const auto& c : cases) {
    // This call hands back the good part together with the error. The from_svg call below is all
    // or nothing and yields no path for the same text.
    const SvgPathParse r = parse_svg_path(c.data);
    ASSERT_TRUE(r.error) << c.data;
    EXPECT_EQ(r.error->kind, c.kind) << c.data;
    EXPECT_EQ(r.error->offset, c.offset) << c.data;
    EXPECT_EQ(r.path.to_svg(), c.kept) << c.data;
    EXPECT_FALSE(BezPath::from_svg(c.data)) << c.data;
  }
  EXPECT_EQ((SvgPathError{K::ExpectedNumber, 7}.mensaje()), "se esperaba un número en el byte 7");
}

TEST(SvgPath, ArcFlagsNeedNoSeparators) {
  // "0110 10": the flags 0 and 1, then the end point (10, 10).
  auto a = BezPath::from_svg("M0 0A10 10 0 0110 10");
  auto b = BezPath::from_svg("M0 0 A 10 10 0 0 1 10 10");
  ASSERT_TRUE(a && b);
  // A flag is exactly one character. Reading "0110" as an ordinary number would swallow both flags
  // and the x coordinate, leaving too few arguments.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->current_point(), (Point{10, 10}));
}

TEST(SvgPath, ArcsBecomeCubicsOnTheEllipse) {
  struct Case {
    const char* data;
    Point center;
    double rx, ry, rot_deg;
    // One cubic for each quarter turn or part of one: a half circle takes 2, three quarters take
    // 3.
    std::size_t cubics;
  };
  const Case cases[] = {
      // half circle, each flag pair choosing its centre
      {"M0 0A10 10 0 0 1 20 0", {10, 0}, 10, 10, 0, 2},
      {"M0 0A10 10 0 0 0 20 0", {10, 0}, 10, 10, 0, 2},
      // quarter circles: small arc one cubic, large arc three
      {"M10 0A10 10 0 0 1 0 10", {0, 0}, 10, 10, 0, 1},
      {"M10 0A10 10 0 1 0 0 10", {0, 0}, 10, 10, 0, 3},
      {"M10 0A10 10 0 1 1 0 10", {10, 10}, 10, 10, 0, 3},
      // radii too small are scaled up until the arc reaches: a half circle of radius 10
      {"M0 0A1 1 0 0 1 20 0", {10, 0}, 10, 10, 0, 2},
      // negative radii count as positive
      {"M0 0A-10 -10 0 0 1 20 0", {10, 0}, 10, 10, 0, 2},
      // an ellipse rotated by 90°: its x radius runs along y
      {"M0 0A20 10 90 0 1 0 40", {0, 20}, 20, 10, 90, 2},
      // relative end point
      {"M5 5a10 10 0 0 1 20 0", {15, 5}, 10, 10, 0, 2},
  };
  for (const auto& c : cases) {
    auto p = BezPath::from_svg(c.data);
    ASSERT_TRUE(p) << c.data;
    const double phi = c.rot_deg * kPi / 180;
    // Maps a point into the ellipse's frame, where it should lie on the unit circle.
    auto unit_radius = [&](Point q) {
      const double dx = q.x - c.center.x, dy = q.y - c.center.y;
      // Turns the offset from the centre back by phi, then divides by each radius. For the 90°
      // ellipse the start (0,0) is (0,-20) from the centre, which gives u = -20/20 = -1 and v = 0,
      // so radius 1.
      const double u = (std::cos(phi) * dx + std::sin(phi) * dy) / c.rx;
      const double v = (-std::sin(phi) * dx + std::cos(phi) * dy) / c.ry;
      return std::hypot(u, v);
    };
    std::size_t cubics = 0;
    for (const auto& s : segments(*p)) {
      auto* cb = std::get_if<CurveTo>(&s.el);
      if (!cb) continue;
      ++cubics;
      const CubicBez bez{s.p0, cb->p1, cb->p2, cb->p3};
      // A cubic can't follow a circle exactly. Over a quarter turn the usual fit strays by about
      // 2.7e-4 of the radius, so the tolerance leaves little room for arcs cut into fewer pieces.
      for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
        EXPECT_NEAR(unit_radius(bez.eval(t)), 1.0, 3e-4) << c.data << " t=" << t;
    }
    EXPECT_EQ(cubics, c.cubics) << c.data;
    // One move plus the cubics, so no stray line joins the start or the end of the arc.
    EXPECT_EQ(p->size(), 1 + c.cubics) << c.data;
  }
  // The sweep flag picks the side: from (0,0) to (20,0) clockwise on screen passes above
  // (y < 0), counter-clockwise below.
  auto cw = BezPath::from_svg("M0 0A10 10 0 0 1 20 0").value().bounding_box().value();
  auto ccw = BezPath::from_svg("M0 0A10 10 0 0 0 20 0").value().bounding_box().value();
  EXPECT_NEAR(cw.y0, -10, 1e-3);
  EXPECT_NEAR(cw.y1, 0, 1e-9);
  EXPECT_NEAR(ccw.y1, 10, 1e-3);
  // The last cubic ends exactly on the requested point, whatever the rounding.
  auto p = BezPath::from_svg("M0.1 0.2A3.3 7.7 33 1 0 9.9 -4.4").value();
  // Compared exactly: the end point must be the one from the text, not one recomputed from the
  // centre and angle, or errors would build up through relative commands.
  EXPECT_EQ(p.current_point(), (Point{9.9, -4.4}));
}

TEST(SvgPath, WritesWhatItReadsBackExactly) {
  BezPath p;
  p.move_to({0.1, -0.0});
  p.line_to({1e20, 1.5e-7});
  // Thirds have no finite binary or decimal form, so they survive only if the writer gives enough
  // digits to identify the double.
  p.quad_to({1.0 / 3, 2.0 / 3}, {-12.25, 7});
  p.curve_to({0.3, 0.7}, {1e-300, 5}, {6, 123456.789});
  p.close_path();
  // The move that this line implies after the close is written out as well, so reading the text
  // gives the same list of elements.
  p.line_to({3, 3});
  auto back = BezPath::from_svg(p.to_svg());
  ASSERT_TRUE(back) << p.to_svg();
  EXPECT_EQ(*back, p);
}

TEST(BezPath, BoundingBoxFollowsTheCurveNotItsControls) {
  struct Case {
    const char* data;
    // The first box holds the drawn curve, the second also its control points, so the second
    // always contains the first.
    Rect tight, control;
  };
  // The first cubic has y controls 0, 10, 10, 0, and at t = 0.5 that is 3/8·10 + 3/8·10 = 7.5. For
  // the S-curve x is 30·t(1-t)(1-2t), which peaks at about ±2.887 near t = 0.211 and 0.789, while
  // y is -30·t(1-t), lowest at -7.5.
  const Case cases[] = {
      {"M0 0L10 5L-2 3", {-2, 0, 10, 5}, {-2, 0, 10, 5}},
      // the cubic's peak is at 0.75·10
      {"M0 0C0 10 10 10 10 0", {0, 0, 10, 7.5}, {0, 0, 10, 10}},
      // the quad's peak is half way to its control
      {"M0 0Q5 10 10 0", {0, 0, 10, 5}, {0, 0, 10, 10}},
      // an S-curve with extrema on both sides
      {"M0 0C10 -10 -10 -10 0 0", {-2.8867513459481287, -7.5, 2.8867513459481287, 0}, {-10, -10, 10, 0}},
      {"M3 4", {3, 4, 3, 4}, {3, 4, 3, 4}},
  };
  for (const auto& c : cases) {
    auto p = BezPath::from_svg(c.data).value();
    const Rect t = p.bounding_box().value(), k = p.control_box().value();
    EXPECT_NEAR(t.x0, c.tight.x0, 1e-12) << c.data;
    EXPECT_NEAR(t.y0, c.tight.y0, 1e-12) << c.data;
    EXPECT_NEAR(t.x1, c.tight.x1, 1e-12) << c.data;
    EXPECT_NEAR(t.y1, c.tight.y1, 1e-12) << c.data;
    // Exact, because the control box only picks the smallest and largest input coordinates and
    // computes nothing new.
    EXPECT_EQ(k, c.control) << c.data;
  }
  // No points means no box at all, unlike the lone "M3 4" above, which has a box of zero size.
  EXPECT_FALSE(BezPath{}.bounding_box());
  EXPECT_FALSE(BezPath{}.control_box());
}

TEST(BezPath, TransformMapsEveryPointAndReportsNonFinite) {
  auto p = BezPath::from_svg("M1 1L2 1Q3 3 4 4C5 5 6 6 7 7Z").value();
  // Each point is doubled and then shifted: (1,1) becomes (3,4) and (7,7) becomes (15,16). Mapping
  // the control points is enough, since an affine map of a Bézier curve is the curve of the mapped
  // controls.
  EXPECT_EQ(p.transformed(Affine::translate(1, 2) * Affine::scale(2)).to_svg(),
            "M3 4L5 4Q7 8 9 10C11 12 13 14 15 16Z");
  EXPECT_TRUE(p.is_finite());
  EXPECT_FALSE(p.transformed(Affine::scale(std::numeric_limits<double>::infinity())).is_finite());
}

TEST(BezPath, FlattenStaysWithinTolerance) {
  auto p = BezPath::from_svg("M0 0C0 100 100 100 100 0Q50 -80 0 0ZL30 30").value();
  for (double tol : {1.0, 0.1, 0.01}) {
    const BezPath f = p.flatten(tol);
    std::size_t curves = 0;
    for (const auto& el : f.elements())
      curves += std::holds_alternative<QuadTo>(el) || std::holds_alternative<CurveTo>(el);
    EXPECT_EQ(curves, 0u);
    // Sample the original cubic and check each sample's distance to the polyline.
    const CubicBez c{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    // Collects only the lines that stand for the first cubic, beginning with that cubic's start
    // point.
    std::vector<Point> poly;
    for (const auto& s : segments(f)) {
      if (auto* l = std::get_if<LineTo>(&s.el)) {
        if (poly.empty()) poly.push_back(s.p0);
        poly.push_back(l->p);
        // (100, 0) is the cubic's end. Stopping there keeps the quad's lines out, which could
        // otherwise lie nearer to a sample and hide an error. It relies on the end point being
        // passed on exactly.
        if (l->p == Point{100, 0}) break;
      }
    }
    for (int i = 0; i <= 200; ++i) {
      const Point q = c.eval(i / 200.0);
      double best = 1e300;
      for (std::size_t k = 1; k < poly.size(); ++k) {
        const Vec2 ab = poly[k] - poly[k - 1], aq = q - poly[k - 1];
        // Position of the nearest point along the piece, as a fraction. Without the clamp the
        // distance would be to the endless line through it, which is too small beyond its ends.
        const double t = std::clamp(aq.dot(ab) / ab.length_squared(), 0.0, 1.0);
        best = std::min(best, (q - (poly[k - 1] + ab * t)).length());
      }
      EXPECT_LE(best, tol) << "tol " << tol << " sample " << i;
    }
    // Close and the move it implies survive, and the end points are exact.
    EXPECT_EQ(f.current_point(), (Point{30, 30}));
  }
  // A broken tolerance or absurd coordinates still give bounded output.
  auto big = BezPath::from_svg("M0 0C0 1e300 1e300 1e300 1e300 0").value();
  // A curve gives at most 4096 lines, so with the move this path has at most 4097 elements.
  EXPECT_LE(big.flatten(0).size(), 4097u + 1);
  EXPECT_LE(p.flatten(std::nan("")).size(), 3u * 4097);
}

TEST(Shapes, OutlinesStartWhereSvgSaysAndStayOnTheCurve) {
  const BezPath r = rect_path({1, 2, 4, 6});
  EXPECT_EQ(r.to_svg(), "M1 2L4 2L4 6L1 6Z");

  const BezPath e = ellipse_path({10, 20}, 5, 3);
  // The outline starts at the centre plus the x radius: 10 + 5 = 15.
  EXPECT_EQ(std::get<MoveTo>(e.elements().front()).p, (Point{15, 20}));
  const Rect eb = e.bounding_box().value();
  EXPECT_NEAR(eb.x0, 5, 1e-12);
  EXPECT_NEAR(eb.x1, 15, 1e-12);
  EXPECT_NEAR(eb.y0, 17, 1e-12);
  EXPECT_NEAR(eb.y1, 23, 1e-12);
  // Clockwise on screen: after the start at +x comes the point at +y.
  EXPECT_EQ(std::get<CurveTo>(e.elements()[1]).p3, (Point{10, 23}));
  for (const auto& s : segments(e))
    if (auto* c = std::get_if<CurveTo>(&s.el)) {
      // Dividing each offset by its radius turns the ellipse into a unit circle, so the same
      // tolerance as for arcs applies.
      const Point m = CubicBez{s.p0, c->p1, c->p2, c->p3}.eval(0.5);
      EXPECT_NEAR(std::hypot((m.x - 10) / 5, (m.y - 20) / 3), 1.0, 3e-4);
    }

  // Radii beyond half the sides are clamped; zero radius is a plain rectangle.
  const BezPath rr = rounded_rect_path({0, 0, 10, 4}, 8, 1);
  // The x radius 8 is cut to half the width, 5, so the top edge shrinks to nothing and the outline
  // starts at its middle. The y radius 1 fits and stays.
  EXPECT_EQ(std::get<MoveTo>(rr.elements().front()).p, (Point{5, 0}));
  EXPECT_EQ(rr.bounding_box().value(), (Rect{0, 0, 10, 4}));
  // One zero radius is enough to make the corners square, even though the other is 2.
  EXPECT_EQ(rounded_rect_path({0, 0, 10, 4}, 0, 2), rect_path({0, 0, 10, 4}));

  // The corners come in reversed and are put in order first. Then each radius is limited to
  // between 0 and half the shorter side, 5: 20 becomes 5 and -1 becomes 0.
  const RoundedRect k = RoundedRect::from_rect({10, 10, 0, 0}, {2, 20, -1, 0});
  EXPECT_EQ(k.rect, (Rect{0, 0, 10, 10}));
  EXPECT_EQ(k.radii, (RoundedRectRadii{2, 5, 0, 0}));
  const BezPath kp = k.to_path();
  EXPECT_EQ(std::get<MoveTo>(kp.elements().front()).p, (Point{2, 0}));
  EXPECT_EQ(kp.bounding_box().value(), (Rect{0, 0, 10, 10}));
  std::size_t curves = 0;
  for (const auto& el : kp.elements()) curves += std::holds_alternative<CurveTo>(el);
  // Only the corners with radii 2 and 5 are curved. Square corners add no degenerate cubic.
  EXPECT_EQ(curves, 2u);
}

namespace {

// The outline as the path's own drawing calls give it, one element at a time: the way
// flattening was done before the walk was shared, kept here as the reference.
BezPath flatten_by_drawing(const BezPath& path, double tolerance) {
  // NaN, infinity, zero and negative values all fall back to 1e-9, the finest tolerance, so an
  // infinite tolerance gives many pieces rather than one.
  const double tol = std::isfinite(tolerance) && tolerance > 1e-9 ? tolerance : 1e-9;
  auto pieces = [&](double coef, double dd) {
    // A chord over 1/n of a curve strays by at most the largest second derivative divided by 8n².
    // That derivative is 2·dd for a quad and at most 6·dd for a cubic, hence the factors 0.25 and
    // 0.75. For "M0 0Q50 90 100 0" at tolerance 50, dd is 180, and the root of 0.9 rounds up to 1
    // piece.
    const double n = std::ceil(std::sqrt(coef * dd / tol));
    // Written as !(n >= 1) so that NaN from overflowing coordinates gives one piece as well. The
    // upper limit is tested before the conversion, since turning a double too large for int into
    // one is undefined.
    return !(n >= 1) ? 1 : n > 4096 ? 4096 : int(n);
  };
  BezPath out;
  Point cur{};
  for (const auto& el : path.elements()) {
    if (auto* m = std::get_if<MoveTo>(&el)) {
      out.move_to(m->p), cur = m->p;
    } else if (auto* l = std::get_if<LineTo>(&el)) {
      out.line_to(l->p), cur = l->p;
    } else if (auto* q = std::get_if<QuadTo>(&el)) {
      const QuadBez b{cur, q->p1, q->p2};
      const int n = pieces(0.25, (b.p0.to_vec2() - b.p1.to_vec2() * 2 + b.p2.to_vec2()).length());
      for (int i = 1; i < n; ++i) out.line_to(b.eval(double(i) / n));
      // The last point is copied, not evaluated at t = 1, so rounding can't move the end or the
      // start of what follows.
      out.line_to(q->p2), cur = q->p2;
    } else if (auto* c = std::get_if<CurveTo>(&el)) {
      const CubicBez b{cur, c->p1, c->p2, c->p3};
      const Vec2 d1 = b.p0.to_vec2() - b.p1.to_vec2() * 2 + b.p2.to_vec2();
      const Vec2 d2 = b.p1.to_vec2() - b.p2.to_vec2() * 2 + b.p3.to_vec2();
      const int n = pieces(0.75, std::max(d1.length(), d2.length()));
      for (int i = 1; i < n; ++i) out.line_to(b.eval(double(i) / n));
      out.line_to(c->p3), cur = c->p3;
    } else {
      out.close_path();
      // The next curve must be evaluated from the subpath's first point. If nothing has been drawn
      // there is no current point and cur stays at the origin.
      if (auto p = out.current_point()) cur = *p;
    }
  }
  return out;
}

// Records what a walk hands over; curves go through the default (point by point) unless
// `whole` takes them in one call.
struct Recorder final : FlatSink {
  explicit Recorder(bool whole) : whole(whole) {}
  void move_to(Point p) override { els.push_back(MoveTo{p}); }
  void line_to(Point p) override { els.push_back(LineTo{p}); }
  void curve(const FlatCurve& c) override {
    if (!whole) return FlatSink::curve(c);
    std::vector<Point> pts;
    // Starts at point 1 because point 0 is where the pen already is. Passing it on would add a
    // line of zero length.
    c.append(1, c.pieces, pts);
    for (Point p : pts) els.push_back(LineTo{p});
  }
  void close() override { els.push_back(ClosePath{}); }
  bool whole;
  std::vector<PathEl> els;
};

// Stricter than ==: memcmp tells -0.0 from 0.0 and accepts NaNs with equal bits, which matters for
// the huge coordinates that may overflow.
bool same_bits(const BezPath& a, const BezPath& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.elements()[i];
    const auto& y = b.elements()[i];
    if (x.index() != y.index()) return false;
    auto pt = [](const PathEl& e) {
      if (auto* m = std::get_if<MoveTo>(&e)) return m->p;
      if (auto* l = std::get_if<LineTo>(&e)) return l->p;
      // Curves compare as equal here whatever their points, so this suits only flattened paths,
      // which hold moves, lines and closes.
      return Point{};
    };
    const Point p = pt(x), q = pt(y);
    if (std::memcmp(&p, &q, sizeof p) != 0) return false;
  }
  return true;
}

}  // namespace

TEST(BezPath, FlattenWalkGivesTheOutlineOfTheDrawingCalls) {
  const double inf = std::numeric_limits<double>::infinity();
  // Paths given as element lists hold sequences that the drawing calls would not leave as they
  // are, such as a line with no move before it. The walk has to supply the missing moves itself,
  // as the reference gets them from line_to.
  const struct {
    const char* name;
    BezPath path;
    double tolerance;
  } cases[] = {
      {"near curves, arcs and closes", parse_svg_path("M1 2C10 0 10 10 5 10S-3 4 0 0ZM20 20Q30 5 40 20T45 39A8 5 30 1 0 3 30Z").path, 0.05},
      {"far curves at the piece limit", parse_svg_path("M0 0C1e12 0 -1e12 3e11 5 10Q7e11 -2e12 40 30L24 20Z").path, 0.05},
      {"far open curves", parse_svg_path("M-3e9 7C4e9 -1e9 5e8 2e9 1e6 -1e6q-5e10 0 3 4").path, 0.25},
      {"huge coordinates", parse_svg_path("M0 0C0 1e300 1e300 1e300 1e300 0Q-1e308 1e308 1 1").path, 0.05},
      {"degenerate curves", parse_svg_path("M5 5C5 5 5 5 5 5Q5 5 5 5C5 5 9 9 9 9Q1 1 5 5Z").path, 0.05},
      {"a coarse tolerance", parse_svg_path("M0 0Q50 90 100 0C0 0 1 1 2 0").path, 50},
      {"tiny tolerance", parse_svg_path("M0 0Q50 90 100 0C0 0 1 1 2 0").path, 1e-12},
      {"zero tolerance", parse_svg_path("M0 0Q50 90 100 0").path, 0},
      {"negative tolerance", parse_svg_path("M0 0Q50 90 100 0").path, -1},
      {"not-a-number tolerance", parse_svg_path("M0 0Q50 90 100 0").path, std::nan("")},
      {"infinite tolerance", parse_svg_path("M0 0Q50 90 100 0").path, inf},
      {"a first element that is no move", BezPath({LineTo{{3, 4}}, QuadTo{{9, 9}, {1, 8}}, ClosePath{}}), 0.05},
      {"a first curve with no move", BezPath({CurveTo{{1, 9}, {30, 2}, {4, 4}}, ClosePath{}, LineTo{{1, 1}}}), 0.05},
      {"lines and curves straight after a close",
       BezPath({MoveTo{{5, 5}}, LineTo{{9, 1}}, ClosePath{}, LineTo{{2, 7}}, ClosePath{},
                CurveTo{{1, 1}, {30, 2}, {4, 4}}, ClosePath{}, QuadTo{{0, 9}, {7, 7}}}),
       0.05},
      {"closes of nothing, in a row and of a lone move",
       BezPath({ClosePath{}, MoveTo{{1, 1}}, ClosePath{}, ClosePath{}, LineTo{{4, 4}}, MoveTo{{8, 8}},
                MoveTo{{6, 2}}, QuadTo{{6, 2}, {6, 2}}}),
       0.05},
      {"a close before any move, then a curve", BezPath({ClosePath{}, QuadTo{{3, 9}, {3, 3}}}), 0.05},
      {"an empty path", BezPath(), 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BezPath want = flatten_by_drawing(c.path, c.tolerance);
    EXPECT_TRUE(same_bits(c.path.flatten(c.tolerance), want));
    // Both ways of receiving a curve must give the same points, so a sink may choose either
    // without changing the outline.
    for (const bool whole : {false, true}) {
      Recorder r(whole);
      c.path.flatten(c.tolerance, r);
      EXPECT_TRUE(same_bits(BezPath(r.els), want)) << (whole ? "whole curves" : "point by point");
    }
  }
}

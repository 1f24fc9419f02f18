// Paths, strokes and gradients drawn through cairo.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "fixtures.hpp"
#include "platform/pixmap.hpp"
#include "polylines.hpp"

using namespace platform::pixmap;
using platform::geometry::Affine;
using platform::geometry::BezPath;
using platform::geometry::Point;
using platform::geometry::Rect;
using Px = std::array<std::uint8_t, 4>;

namespace {

Pixmap make(std::uint32_t w, std::uint32_t h) { return Pixmap::try_create(w, h).value(); }

BezPath svg(const char* d) { return BezPath::from_svg(d).value(); }

const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

std::uint8_t alpha(const Pixmap& p, std::uint32_t x, std::uint32_t y) { return p.pixel(x, y)[3]; }

// Which pixels of a row have any ink, as a string of '#' and '.'.
std::string row(const Pixmap& p, std::uint32_t y) {
  std::string s;
  for (std::uint32_t x = 0; x < p.width(); ++x) s += alpha(p, x, y) > 127 ? '#' : '.';
  return s;
}

}  // namespace

TEST(FillPath, FillRulesAndChannelOrder) {
  // Two nested squares drawn in the same direction: even-odd leaves a hole, non-zero fills it.
  const BezPath nested = svg("M1 1H9V9H1ZM3 3H7V7H3Z");
  Pixmap eo = make(10, 10), nz = make(10, 10);
  eo.fill_path(nested, kRed, FillRule::EvenOdd);
  nz.fill_path(nested, kRed, FillRule::NonZero);
  EXPECT_EQ(eo.pixel(2, 2), (Px{255, 0, 0, 255}));
  EXPECT_EQ(eo.pixel(5, 5), (Px{0, 0, 0, 0}));
  EXPECT_EQ(nz.pixel(5, 5), (Px{255, 0, 0, 255}));
  EXPECT_EQ(nz.pixel(0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(nz.pixel(9, 9), (Px{0, 0, 0, 0}));

  // Bytes come back in R, G, B, A order and premultiplied.
  Pixmap c = make(4, 4);
  c.fill_path(platform::geometry::rect_path({0, 0, 4, 4}), Color{0.2f, 0.4f, 0.6f, 0.5f}, FillRule::NonZero);
  const Px want = premultiplied_rgba8({0.2f, 0.4f, 0.6f, 0.5f});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.pixel(1, 2)[i], want[i], 1) << i;
}

TEST(FillPath, LeavesEveryOtherPixelExactlyAsItWas) {
  // The band handed to cairo is converted to its byte order and back: pixels the shape does
  // not touch, also those beside it in the same rows, must come back bit for bit.
  Pixmap p = fixtures::noise(40, 30, 1);
  const Pixmap before = p;
  p.fill_path(platform::geometry::rect_path({10, 10, 20, 15}), kBlue, FillRule::NonZero);
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) {
      const bool in = x >= 10 && x < 20 && y >= 10 && y < 15;
      EXPECT_EQ(p.pixel(x, y), (in ? Px{0, 0, 255, 255} : before.pixel(x, y))) << x << "," << y;
    }
}

TEST(FillPath, AntiAliasesPartlyCoveredPixels) {
  Pixmap p = make(6, 1);
  p.fill_path(platform::geometry::rect_path({1.5, 0, 4.5, 1}), kRed, FillRule::NonZero);
  EXPECT_EQ(alpha(p, 0, 0), 0);
  EXPECT_NEAR(alpha(p, 1, 0), 128, 2);
  EXPECT_EQ(alpha(p, 2, 0), 255);
  EXPECT_EQ(alpha(p, 3, 0), 255);
  EXPECT_NEAR(alpha(p, 4, 0), 128, 2);
  EXPECT_EQ(alpha(p, 5, 0), 0);
}

TEST(FillPath, DrawsNothingForBrokenInput) {
  struct Case {
    const char* what;
    BezPath path;
    Shader shader;
  };
  const double inf = std::numeric_limits<double>::infinity();
  BezPath nan_path = svg("M0 0H10V10H0Z");
  nan_path.line_to({std::nan(""), 1});
  const Case cases[] = {
      {"empty path", BezPath{}, kRed},
      {"infinite point", svg("M0 0H10V10H0Z").transformed(Affine::scale(inf)), kRed},
      {"NaN point", nan_path, kRed},
      {"gradient without stops", svg("M0 0H10V10H0Z"), LinearGradient{{0, 0}, {10, 0}, {}, {}}},
      {"radius 0", svg("M0 0H10V10H0Z"), RadialGradient{{5, 5}, 0, {{0, kRed}, {1, kBlue}}, {}}},
      {"singular transform", svg("M0 0H10V10H0Z"),
       LinearGradient{{0, 0}, {10, 0}, {{0, kRed}, {1, kBlue}}, Affine::scale(0)}},
      {"NaN end", svg("M0 0H10V10H0Z"), LinearGradient{{0, 0}, {std::nan(""), 0}, {{0, kRed}, {1, kBlue}}, {}}},
      {"only a move", svg("M5 5"), kRed},
  };
  for (const auto& c : cases) {
    Pixmap p = make(10, 10);
    p.fill_path(c.path, c.shader, FillRule::NonZero);
    EXPECT_EQ(p, make(10, 10)) << c.what;
  }
  EXPECT_FALSE(shader_is_usable(LinearGradient{}));
  EXPECT_TRUE(shader_is_usable(kRed));
}

TEST(FillPath, FarAwayPointsStillDrawTheVisiblePart) {
  // cairo holds coordinates in 24.8 fixed point; beyond it they would wrap around.
  struct Case {
    const char* d;
    std::vector<std::string> rows;  // rows 0, 4, 5 and 9 of a 10×10 pixmap
  };
  const Case cases[] = {
      {"M-1e9 -1e9H1e9V1e9H-1e9Z", {"##########", "##########", "##########", "##########"}},
      // a triangle whose top edge crosses the pixmap at y = 5
      {"M-1e9 5L1e9 5L1e9 1e9Z", {"..........", "..........", "##########", "##########"}},
      // the same, but a hole cut out of it by an opposite ring (non-zero, winding 0)
      {"M-1e9 5L1e9 5L1e9 1e9ZM-1e7 8L-1e7 1e7L1e7 1e7L1e7 8Z",
       {"..........", "..........", "##########", ".........."}},
      {"M-3e7 -3e7C-3e7 4e7 4e7 4e7 4e7 -3e7Z", {"##########", "##########", "##########", "##########"}},
  };
  for (const auto& c : cases) {
    Pixmap p = make(10, 10);
    p.fill_path(svg(c.d), kRed, FillRule::NonZero);
    EXPECT_EQ(row(p, 0), c.rows[0]) << c.d;
    EXPECT_EQ(row(p, 4), c.rows[1]) << c.d;
    EXPECT_EQ(row(p, 5), c.rows[2]) << c.d;
    EXPECT_EQ(row(p, 9), c.rows[3]) << c.d;
  }
}

TEST(FillPath, PixmapsWiderThanCairoSurfacesAreDrawnInTiles) {
  Pixmap p = make(40000, 2);
  p.fill_path(platform::geometry::rect_path({0.0, 0, 40000, 1}), kRed, FillRule::NonZero);
  Stroke s;
  s.width = 1;
  p.stroke_path(svg("M16000 1.5H33000"), kBlue, s);
  for (std::uint32_t x : {0u, 16383u, 16384u, 32767u, 32768u, 39999u})
    EXPECT_EQ(p.pixel(x, 0), (Px{255, 0, 0, 255})) << x;
  for (std::uint32_t x : {16000u, 16383u, 16384u, 32767u, 32768u, 32999u})
    EXPECT_EQ(p.pixel(x, 1), (Px{0, 0, 255, 255})) << x;
  EXPECT_EQ(p.pixel(33000, 1), Px{});
  EXPECT_EQ(p.pixel(15999, 1), Px{});
}

TEST(Gradients, PadBeyondTheirEndsAndFollowTheirTransform) {
  const std::vector<GradientStop> red_blue{{0, kRed}, {1, kBlue}};
  const BezPath all = platform::geometry::rect_path({0, 0, 20, 20});

  Pixmap lin = make(20, 1);
  lin.fill_path(all, LinearGradient{{5, 0}, {15, 0}, red_blue, {}}, FillRule::NonZero);
  for (std::uint32_t x : {0u, 3u}) EXPECT_EQ(lin.pixel(x, 0), (Px{255, 0, 0, 255})) << x;
  for (std::uint32_t x : {16u, 19u}) EXPECT_EQ(lin.pixel(x, 0), (Px{0, 0, 255, 255})) << x;
  for (std::uint32_t x = 5; x < 15; ++x) {
    EXPECT_GT(lin.pixel(x, 0)[0], lin.pixel(x + 1, 0)[0]) << x;  // red falls, blue rises
    EXPECT_LT(lin.pixel(x, 0)[2], lin.pixel(x + 1, 0)[2]) << x;
  }
  EXPECT_NEAR(lin.pixel(10, 0)[0], 115, 14);  // pixel centre 10.5: 45 % of the way

  // A gradient with one stop is that colour; one with no length pads to its last colour.
  Pixmap one = make(4, 4), flat = make(4, 4);
  one.fill_path(all, LinearGradient{{0, 0}, {4, 0}, {{0.5f, kBlue}}, {}}, FillRule::NonZero);
  flat.fill_path(all, LinearGradient{{2, 2}, {2, 2}, red_blue, {}}, FillRule::NonZero);
  EXPECT_EQ(one.pixel(0, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(flat.pixel(0, 0), (Px{0, 0, 255, 255}));

  // Radial: red at the centre, blue from the radius on.
  Pixmap rad = make(20, 20);
  rad.fill_path(all, RadialGradient{{10, 10}, 5, red_blue, {}}, FillRule::NonZero);
  EXPECT_GT(rad.pixel(10, 10)[0], 200);
  EXPECT_EQ(rad.pixel(10, 17), (Px{0, 0, 255, 255}));
  EXPECT_EQ(rad.pixel(0, 0), (Px{0, 0, 255, 255}));

  // The same gradient stretched twice as tall around its centre: (10, 17) lies inside it now.
  Pixmap tall = make(20, 20);
  const Affine stretch = Affine::translate(10, 10) * Affine::scale(1, 2) * Affine::translate(-10, -10);
  tall.fill_path(all, RadialGradient{{10, 10}, 5, red_blue, stretch}, FillRule::NonZero);
  EXPECT_GT(tall.pixel(10, 17)[0], 40);
  EXPECT_EQ(tall.pixel(17, 10), (Px{0, 0, 255, 255}));

  // Offsets out of order or out of range are clamped and kept increasing.
  Pixmap odd = make(20, 1);
  odd.fill_path(all, LinearGradient{{0, 0}, {20, 0}, {{0.5f, kRed}, {0.2f, kBlue}, {7, kRed}}, {}},
                FillRule::NonZero);
  EXPECT_EQ(odd.pixel(9, 0), (Px{255, 0, 0, 255}));
  EXPECT_GT(odd.pixel(10, 0)[2], 230);  // the hard step to blue at 0.5
  EXPECT_LT(odd.pixel(10, 0)[0], 30);
}

TEST(Gradients, SpreadsFociAndTiles) {
  const std::vector<GradientStop> red_blue{{0, kRed}, {1, kBlue}};
  const BezPath all = platform::geometry::rect_path({0, 0, 40, 40});
  // Beyond the end: mirrored (blue falls back to red) or started again (red again).
  Pixmap refl = make(40, 1), rep = make(40, 1);
  refl.fill_path(all, LinearGradient{{0, 0}, {10, 0}, red_blue, {}, Spread::Reflect}, FillRule::NonZero);
  rep.fill_path(all, LinearGradient{{0, 0}, {10, 0}, red_blue, {}, Spread::Repeat}, FillRule::NonZero);
  for (std::uint32_t x : {2u, 7u}) {
    EXPECT_NEAR(refl.pixel(20 - 1 - x, 0)[0], refl.pixel(x, 0)[0], 2) << x;  // mirrored about 10
    EXPECT_NEAR(rep.pixel(10 + x, 0)[0], rep.pixel(x, 0)[0], 2) << x;        // period 10
  }
  // A focus off the centre: the first stop's colour sits there, not at the centre.
  Pixmap foco = make(40, 40);
  foco.fill_path(all, RadialGradient{{20, 20}, 15, red_blue, {}, Spread::Pad, platform::geometry::Point{10.5, 20.5}},
                 FillRule::NonZero);
  EXPECT_GT(foco.pixel(10, 20)[0], 240);
  EXPECT_LT(foco.pixel(20, 20)[0], 200);
  EXPECT_EQ(foco.pixel(38, 38), (Px{0, 0, 255, 255}));
  EXPECT_FALSE(shader_is_usable(RadialGradient{{20, 20}, 15, red_blue, {}, Spread::Pad,
                                               platform::geometry::Point{std::nan(""), 0}}));

  // A tile at an integer translation is an exact periodic copy of its pixels.
  Pixmap tile = make(3, 2);
  tile.fill_rect({0, 0, 1, 2}, Color::from_rgba8(255, 0, 0, 255), BlendMode::SourceOver);
  tile.fill_rect({1, 0, 3, 1}, Color::from_rgba8(0, 0, 255, 128), BlendMode::SourceOver);
  auto compartida = std::make_shared<const Pixmap>(tile);
  Pixmap rep_tile = make(12, 6), copia = make(12, 6);
  rep_tile.fill_path(platform::geometry::rect_path({0, 0, 12, 6}), TilePattern{compartida, Affine::translate(1, 0)},
                     FillRule::NonZero);
  copia.fill_rect_pattern({0, 0, 12, 6}, tile, 1, 0);
  EXPECT_EQ(rep_tile, copia);
  EXPECT_FALSE(shader_is_usable(TilePattern{}));
  EXPECT_FALSE(shader_is_usable(TilePattern{compartida, Affine::scale(0)}));
}

TEST(StrokePath, WidthCapsAndJoins) {
  struct Case {
    const char* what;
    LineCap cap;
    const char* row5;  // row 5 of a 12-wide pixmap with a stroke from (3, 5.5) to (8, 5.5)
  };
  const Case cases[] = {
      {"butt", LineCap::Butt, "...#####...."},
      {"square", LineCap::Square, "..#######..."},
      {"round", LineCap::Round, "..#######..."},
  };
  for (const auto& c : cases) {
    Pixmap p = make(12, 12);
    Stroke s;
    s.width = 2;
    s.cap = c.cap;
    p.stroke_path(svg("M3 5.5H8"), kRed, s);
    EXPECT_EQ(row(p, 5), c.row5) << c.what;
    EXPECT_EQ(row(p, 7), "............") << c.what;
  }
  // Round caps are round: the corner pixel of the square cap stays empty.
  Pixmap sq = make(12, 12), rd = make(12, 12);
  Stroke s;
  s.width = 4;
  s.cap = LineCap::Square;
  sq.stroke_path(svg("M4 6H8"), kRed, s);
  s.cap = LineCap::Round;
  rd.stroke_path(svg("M4 6H8"), kRed, s);
  EXPECT_EQ(alpha(sq, 2, 4), 255);
  EXPECT_LT(alpha(rd, 2, 4), 100);

  // A sharp corner: the miter reaches its tip under the limit, a bevel does not, and a limit
  // below the miter's ratio bevels too.
  struct Join {
    LineJoin join;
    double limit;
    bool tip;
  };
  const Join joins[] = {{LineJoin::Miter, 4, true}, {LineJoin::Bevel, 4, false},
                        {LineJoin::Round, 4, false}, {LineJoin::Miter, 1.2, false}};
  for (const auto& j : joins) {
    Pixmap p = make(30, 30);
    Stroke st;
    st.width = 4;
    st.join = j.join;
    st.miter_limit = j.limit;
    p.stroke_path(svg("M5 25L15 5L25 25"), kRed, st);  // apex (15, 5); the miter tip near (15, 0.5)
    EXPECT_EQ(alpha(p, 15, 2) > 127, j.tip) << int(j.join) << " limit " << j.limit;
    EXPECT_EQ(alpha(p, 15, 6), 255);
  }

  // Width 0, negative or NaN draws nothing.
  for (double w : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    Pixmap p = make(12, 12);
    Stroke st;
    st.width = w;
    p.stroke_path(svg("M3 5.5H8"), kRed, st);
    EXPECT_EQ(p, make(12, 12)) << w;
  }
}

TEST(StrokePath, DashesAndTheListsThatStrokeSolid) {
  struct Case {
    std::vector<double> dash;
    const char* row;  // row 2 of a 40×4 pixmap, stroke (0, 2.5)–(40, 2.5), width 2, butt caps
  };
  const Case cases[] = {
      {{10, 5}, "##########.....##########.....##########"},
      {{4, 2, 1, 3}, "####..#...####..#...####..#...####..#..."},
      {{}, "########################################"},
      {{10}, "########################################"},           // odd count
      {{10, -5}, "########################################"},        // negative
      {{0, 0}, "########################################"},          // zero sum
      {{10, std::nan("")}, "########################################"},
  };
  for (const auto& c : cases) {
    Pixmap p = make(40, 4);
    Stroke s;
    s.width = 2;
    s.dash = c.dash;
    p.stroke_path(svg("M0 2.5H40"), kRed, s);
    EXPECT_EQ(row(p, 2), c.row) << c.dash.size();
  }
  // The pattern runs on around corners and restarts with each subpath.
  Pixmap p = make(40, 12);
  Stroke s;
  s.width = 2;
  s.dash = {6, 4};
  p.stroke_path(svg("M0 2.5H8V10.5M20 2.5H40"), kRed, s);
  EXPECT_EQ(row(p, 2).substr(0, 10), "######....");
  EXPECT_EQ(alpha(p, 8, 3), 0);     // 8 along the path, down the corner: still the gap
  EXPECT_EQ(alpha(p, 8, 8), 255);   // from 10 along the path: the next dash
  EXPECT_EQ(row(p, 2).substr(20), "######....######....");

  // The phase carries in from far outside: from −1000 in steps of 15 a dash begins at −10.
  Pixmap late = make(40, 4);
  s.dash = {10, 5};
  late.stroke_path(svg("M-1000 2.5H40"), kRed, s);
  EXPECT_EQ(row(late, 2), ".....##########.....##########.....#####");

  // The offset starts every subpath that far into the pattern; a negative one from before it.
  struct Desfase {
    double offset;
    const char* row;
  };
  const Desfase offsets[] = {
      {5, "#####.....##########.....##########....."},
      {-5, ".....##########.....##########.....#####"},
      {25, ".....##########.....##########.....#####"},  // a period and 10 on
      {12, "...##########.....##########.....#######"},  // in the gap
      {std::nan(""), "##########.....##########.....##########"},
  };
  for (const auto& o : offsets) {
    Pixmap q = make(40, 4);
    s.dash = {10, 5};
    s.dash_offset = o.offset;
    q.stroke_path(svg("M0 2.5H40"), kRed, s);
    EXPECT_EQ(row(q, 2), o.row) << o.offset;
  }
  s.dash_offset = 0;

  // Gaps the caps close, or too thin to show, are drawn through.
  struct Merge {
    LineCap cap;
    std::vector<double> dash;
    const char* row;
  };
  const Merge merges[] = {
      {LineCap::Butt, {1e-5, 1e-5}, "########################################"},
      {LineCap::Square, {4, 2}, "########################################"},
      {LineCap::Square, {4, 6}, "######....######....######....######...."},  // caps of 1 each side
      {LineCap::Round, {3, 0.1}, "########################################"},
  };
  for (const auto& m : merges) {
    Pixmap q = make(40, 4);
    Stroke st;
    st.width = 2;
    st.cap = m.cap;
    st.dash = m.dash;
    q.stroke_path(svg(m.cap == LineCap::Butt ? "M0 2.5H40" : "M1 2.5H39"), kRed, st);
    EXPECT_EQ(row(q, 2), m.row) << int(m.cap) << " " << m.dash[1];
  }

  // A visible part that would take more than a hundred thousand dashes is not stroked.
  BezPath zigzag;
  zigzag.move_to({0, 2.5});
  for (int i = 0; i < 300; ++i) zigzag.line_to({i % 2 ? 0.0 : 40.0, 2.5});
  Pixmap fine = make(40, 4);
  s.dash = {0.05, 0.05};
  fine.stroke_path(zigzag, kRed, s);
  EXPECT_EQ(fine, make(40, 4));
}

// Curves reaching far past the pixmap are flattened, for the cut to each tile, without the
// points the cut drops: what is drawn must be what every point of them draws, byte for byte.
TEST(Draw, FarCurvesDrawWhatEveryPointOfThemDraws) {
  const char* paths[] = {
      "M5 5C-1e12 0 -1e12 40 5 35Z",                                      // out to the left and back
      "M60 -10C-1e9 -10 -1e9 50 60 50Z",                                  // to the left across the rows
      "M40 5C1e12 0 1e12 40 40 35Z",                                      // to the right
      "M10 10C20 -1e12 30 -1e12 40 10Z",                                  // above, within the columns
      "M10 30C20 1e12 30 1e12 40 30",                                     // below, open
      "M-1e12 20C1e12 -5e11 -1e12 5e11 1e12 20",                          // across the pixmap
      "M24 20C1e12 -1e12 -1e12 -1e12 24 20C1e12 1e12 -1e12 1e12 24 20Z",  // winding twice
      "M24 20C3e6 -3e6 -3e6 -3e6 24 20C-3e6 3e6 3e6 3e6 24 20Z",          // just past the reach
      "M0 0Q9e11 -3e12 40 30T-2e12 5e11 20 20ZM8 8L30 12L12 30Z",         // quadratics, a near ring
      "M0 0C1e12 0 -1e12 3e11 5 10Q7e11 -2e12 40 30L24 20Z",
      "M-7 -7C5e11 40 -5e11 40 55 47C-9e11 -1e12 9e11 -1e12 -7 -7Z",      // corners to corners
      "M5 5C-1e100 0 1e100 -1e100 5 35Q1e100 1e100 30 30Z",               // at 1e100
      "M5 5C-1e200 0 1e200 -1e200 5 35Z",                                 // at 1e200
      "M5 5C-1e301 0 1e301 -1e301 5 35Z",                                 // too large to bound
      "M24 -1e12C24 -1e12 24 1e12 24 1e12ZM-1e12 20Q0 20 1e12 20",        // straight far curves
      "M20 20C1e12 0 1e12 1e12 1e12 1e12M30 9Q-1e12 5e11 -1e12 1e12Z",    // leaving for good
      "M1e12 1e12C1e12 0 0 1e12 20 20",                                   // coming from far
      "M1e12 1e12C2e12 0 0 2e12 1e12 1e12ZM10 10L30 30",                  // a far ring, a near line
  };
  Stroke thin;
  thin.width = 1.5;
  Stroke round = thin;
  round.width = 6, round.cap = LineCap::Round, round.join = LineJoin::Round;
  Stroke square = thin;
  square.width = 9, square.cap = LineCap::Square, square.join = LineJoin::Miter, square.miter_limit = 10;
  Stroke bevel = thin;
  bevel.width = 30, bevel.join = LineJoin::Bevel;
  Stroke dashed = thin;
  dashed.width = 3, dashed.dash = {7, 3};
  Stroke dotted = round;
  dotted.dash = {0, 8.5, 3, 2.25};
  const Stroke* strokes[] = {&thin, &round, &square, &bevel, &dashed, &dotted};
  const LinearGradient g{{0, 0}, {48, 40}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.5f}}}, Affine::rotate(0.3)};
  // The second pixmap is two tiles wide, each cut on its own, with the paths across the seam.
  const struct {
    std::uint32_t w, h;
    Affine at;
  } pixmaps[] = {{48, 40, {}}, {16400, 40, Affine::translate(16360, 0)}};
  int drawn = 0;
  for (const auto& px : pixmaps)
    for (const char* d : paths) {
      const BezPath path = svg(d).transformed(px.at);
      auto both = [&](const std::function<void(Pixmap&)>& draw, const std::string& what) {
        Pixmap fast = make(px.w, px.h), whole = make(px.w, px.h);
        draw(fast);
        platform::pixmap::detail::set_every_point(true);
        draw(whole);
        platform::pixmap::detail::set_every_point(false);
        EXPECT_TRUE(fast == whole) << d << " " << what << " on " << px.w << "×" << px.h;
        drawn += fast != make(px.w, px.h);
      };
      for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd})
        both([&](Pixmap& p) { p.fill_path(path, g, rule); },
             rule == FillRule::NonZero ? "filled non-zero" : "filled even-odd");
      for (std::size_t k = 0; k < std::size(strokes); ++k)
        both([&](Pixmap& p) { p.stroke_path(path, Color{0, 1, 0, 0.7f}, *strokes[k]); },
             "stroke " + std::to_string(k));
    }
  // Most of them leave ink: the comparison is not of blank pixmaps.
  EXPECT_GT(drawn, 2 * 18 * 8 / 2);
}

// A stroke whose visible part would take more dashes than the limit is not drawn; when a
// count of whole periods shows that, the dashes are not walked first. Either way the bytes
// must be those of the walk, on both sides of the limit.
TEST(StrokePath, DashesPastTheLimitAreGivenUpWithoutWalkingThem) {
  // Lines across the pixmap and far past it; dashes `on` long with gaps `off` (wider than
  // the caps close).
  auto lines = [](int k, double far) {
    std::string d;
    for (int i = 0; i < k; ++i) d += "M" + std::to_string(-far) + " " + std::to_string(1 + i) + "H" + std::to_string(far);
    return BezPath::from_svg(d).value();
  };
  const struct {
    int lines;
    double far, on, off, width;
    LineCap cap;
    LineJoin join;
    bool drawn;  // what the walk does
  } cases[] = {
      // 62 pixels of each line lie in the area (the reach of a width of 2 with a miter limit
      // of 4): 12400 dashes a line, 50000 at most
      {4, 1e6, 0.001, 0.004, 2, LineCap::Butt, LineJoin::Miter, true},
      {5, 1e6, 0.001, 0.004, 2, LineCap::Butt, LineJoin::Miter, false},
      // bevelled, 56 pixels: 11200 a line
      {4, 1e6, 0.001, 0.004, 2, LineCap::Butt, LineJoin::Bevel, true},
      {5, 1e6, 0.001, 0.004, 2, LineCap::Butt, LineJoin::Bevel, false},
      // far out, where the phase's sums round by up to a fifth of a period
      {4, 1e12, 0.001, 0.004, 2, LineCap::Butt, LineJoin::Miter, true},
      {5, 1e12, 0.001, 0.004, 2, LineCap::Butt, LineJoin::Miter, false},
      // farther, where they round too much to count on: walked
      {5, 1e14, 0.001, 0.004, 2, LineCap::Butt, LineJoin::Miter, false},
  };
  for (const auto& c : cases) {
    Stroke s;
    s.width = c.width;
    s.cap = c.cap;
    s.join = c.join;
    s.dash = {c.on, c.off};
    const BezPath path = lines(c.lines, c.far);
    Pixmap fast = make(48, 40), whole = make(48, 40);
    fast.stroke_path(path, kRed, s);
    platform::pixmap::detail::set_every_point(true);
    whole.stroke_path(path, kRed, s);
    platform::pixmap::detail::set_every_point(false);
    EXPECT_TRUE(fast == whole) << c.lines << " lines, on " << c.on << " off " << c.off;
    EXPECT_EQ(whole != make(48, 40), c.drawn) << c.lines << " lines, on " << c.on << " off " << c.off << " width " << c.width;
  }
}

TEST(StrokePath, FarAwayPointsStillDrawTheVisiblePart) {
  Stroke s;
  s.width = 2;
  Pixmap solid = make(10, 10);
  solid.stroke_path(svg("M-1e9 5H1e9"), kRed, s);
  EXPECT_EQ(row(solid, 4), "##########");
  EXPECT_EQ(row(solid, 5), "##########");
  EXPECT_EQ(row(solid, 6), "..........");

  // Long dashes keep their phase through the cut: from −1e9 in steps of 1e8 on and 1e8 off,
  // the pixmap lies at the start of an "on" dash, and a second line at the start of a gap.
  Pixmap dashed = make(10, 10);
  s.dash = {1e8, 1e8};
  dashed.stroke_path(svg("M-1e9 2H1e9M-1.1e9 7H1e9"), kRed, s);
  EXPECT_EQ(row(dashed, 1), "##########");
  EXPECT_EQ(row(dashed, 6), "..........");

  // A closed ring around the pixmap, far out: nothing inside is stroked, its edges are off.
  Pixmap ring = make(10, 10);
  s.dash.clear();
  ring.stroke_path(svg("M-1e9 -1e9H1e9V1e9H-1e9Z"), kRed, s);
  EXPECT_EQ(ring, make(10, 10));
  // One corner near: its join is drawn as a join, not as two caps.
  Pixmap corner = make(10, 10);
  s.width = 4;
  corner.stroke_path(svg("M5 5H1e9V-1e9H5Z"), kRed, s);  // starts at the near corner
  EXPECT_EQ(alpha(corner, 3, 6), 255);  // the outer corner of the mitred join at (5, 5)
  EXPECT_EQ(alpha(corner, 8, 1), 0);
}

// The farthest any end or control point of the path lies from a corner of a 48 × 40 pixmap.
double lejania(const BezPath& path) {
  double far = 0;
  for (const auto& el : path.elements()) {
    std::vector<Point> ps;
    if (const auto* m = std::get_if<platform::geometry::MoveTo>(&el)) ps = {m->p};
    if (const auto* l = std::get_if<platform::geometry::LineTo>(&el)) ps = {l->p};
    if (const auto* q = std::get_if<platform::geometry::QuadTo>(&el)) ps = {q->p1, q->p2};
    if (const auto* c = std::get_if<platform::geometry::CurveTo>(&el)) ps = {c->p1, c->p2, c->p3};
    for (const Point p : ps)
      for (const double x : {0.0, 48.0})
        for (const double y : {0.0, 40.0}) far = std::max(far, std::hypot(x - p.x, y - p.y));
  }
  return far;
}

// Once a round-joined pen's edges, caps and joins are off the pixmap from every point of the
// path, only the segments' ends bound the stroke there: a wider pen draws the same pixels. The
// fuzzer's input (a width of 1.6·10^12 on a curved path) once kept cairo building a round pen
// of millions of vertices; the widths here are drawn as the narrowest such pen, which must be
// what cairo draws for a pen just past that reach.
TEST(StrokePath, PensWiderThanThePixmapsReachDrawTheSamePixels) {
  const BezPath path =
      platform::geometry::parse_svg_path("m10 10 l10 0 h10 v10 c0 5-5 10-10 10 s-10-5-10-10 q0-5 5-5 t5-5 a5 5 0 1 1 5 5 z")
          .path;
  const double far = lejania(path);
  for (const LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
    Stroke s;
    s.cap = cap;
    s.join = LineJoin::Round;
    s.width = 2 * far + 4;
    Pixmap reach = make(48, 40);
    reach.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
    for (const double w : {1e4, 1.649267441664e12, 1e300}) {
      SCOPED_TRACE(testing::Message() << int(cap) << " " << w);
      Pixmap wide = make(48, 40);
      s.width = w;
      wide.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
      EXPECT_EQ(wide, reach);
    }
  }
}

// A round cap whose radius passes the pixmap's reach from every point of the path covers there
// what a square cap does, whatever the joins (mitred and bevelled ones keep their width, so
// they are drawn at it). The fuzzer's input (open, mitred, a width of 6.6·10^12) kept cairo
// building a round pen of millions of vertices; at the narrower widths cairo's own round pen
// is what the square cap must match.
TEST(StrokePath, RoundCapsPastThePixmapsReachDrawAsSquareOnes) {
  struct Caso {
    const char* d;
    double muy_ancho;  // 0: none
  };
  for (const Caso c : {Caso{"m10 10 l10 0 h10 v10", 6.6e12}, Caso{"M-3 30 C 10 -20 40 60 44 12 L 30 5", 0},
                       Caso{"M24 20 h0.5", 0}}) {
    const char* d = c.d;
    const BezPath path = platform::geometry::parse_svg_path(d).path;
    const double far = lejania(path);
    for (const LineJoin join : {LineJoin::Miter, LineJoin::Bevel}) {
      for (const double w : {2 * far + 10, 1e4, c.muy_ancho}) {
        if (w == 0) continue;
        SCOPED_TRACE(testing::Message() << d << " join " << int(join) << " width " << w);
        Stroke s;
        s.join = join;
        s.width = w;
        s.miter_limit = 4;
        Pixmap square = make(48, 40), round = make(48, 40);
        s.cap = LineCap::Square;
        square.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
        s.cap = LineCap::Round;
        round.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
        EXPECT_EQ(round, square);
        EXPECT_NE(round, make(48, 40));
      }
    }
  }
}

// Past the pixmap's reach from every point of the path, a pen of any cap and join shows the
// same pixels as one just past it: bodies show the bands between their ends' normals, caps the
// half-planes past the ends, round joins and miters the wedges between the normals. A bevel's
// cut lies r·cos(turn / 2) from its corner, so the narrower pen here is that much wider. The
// huge pens once went to cairo as they were: it wrapped their outlines around its fixed point
// (drawing nothing, or everything) and took seconds over their round pens. Bytes match where
// the ends' normals are axis-aligned or the pieces there are round; a slanted butt end is a
// line between two of the pen's corners, which cairo rounds to 1/256 pixel at their distance,
// so its pixels move by a few levels from one pen to another (as with cairo alone between
// any two widths past the reach).
TEST(StrokePath, PensPastThePixmapsReachDrawTheSamePixelsWithEveryCapAndJoin) {
  struct Caso {
    const char* d;
    double cos_medio;  // the least cos(turn / 2) over the path's corners
    int holgura = 0;   // most levels a byte may move where a butt end is slanted
  };
  const Caso casos[] = {
      {"M10 10 H30 V30", std::sqrt(0.5)},
      {"M10 10 H30 V30 H10 Z", std::sqrt(0.5)},
      {"M5 20 C 15 0 30 40 43 20", 1, 8},
      {"M6 8 L 30 12 L 40 30", std::cos(std::atan2(18, 10) / 2 - std::atan2(4, 24) / 2), 8},
      // Nearly back on itself: its bevel shows a cut for pens up to some 3000 pixels wide.
      {"M7 6L13 6.703L-113 6.703", std::sqrt((1 - 6 / std::hypot(6, 0.703)) / 2)},
  };
  for (const Caso& c : casos) {
    const BezPath path = svg(c.d);
    const double far = lejania(path);
    for (const LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
      for (const LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
        Stroke s;
        s.cap = cap;
        s.join = join;
        s.width = 2 * (far + 4) / (join == LineJoin::Round ? 1 : c.cos_medio);
        Pixmap cerca = make(48, 40);
        cerca.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
        EXPECT_NE(cerca, make(48, 40)) << c.d;
        for (const double w : {1e4, 1e12, 3.6893488147419103e19, 1e300}) {
          SCOPED_TRACE(testing::Message() << c.d << " cap " << int(cap) << " join " << int(join) << " width " << w);
          s.width = w;
          Pixmap ancho = make(48, 40);
          ancho.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
          const int holgura = cap == LineCap::Butt ? c.holgura : 0;
          if (holgura == 0) {
            EXPECT_EQ(ancho, cerca);
            continue;
          }
          int peor = 0, distintos = 0;
          for (std::uint32_t y = 0; y < 40; ++y)
            for (std::uint32_t x = 0; x < 48; ++x) {
              int d = 0;
              for (int i = 0; i < 4; ++i) d = std::max(d, std::abs(int(ancho.pixel(x, y)[i]) - int(cerca.pixel(x, y)[i])));
              peor = std::max(peor, d);
              distintos += d > 0;
            }
          EXPECT_LE(peor, holgura);
          EXPECT_LE(distintos, 2 * (48 + 40));  // at most those the two end normals cross
        }
      }
    }
  }
}

// A path reaching past cairo's fixed point with a pen as wide: each line here crosses the
// pixmap, so a pen a million pixels wide or more covers all of it, and one that misses it by a
// trillion pixels covers none. cairo once drew them wrapped around (mostly nothing at all).
// The fuzzer's input (quadratics reaching 2·10^12 with a pen of 2^65) took seconds.
TEST(StrokePath, PensPastCairosFixedPointOnFarPathsDrawWhatTheyCover) {
  Pixmap lleno = make(48, 40);
  lleno.fill_path(platform::geometry::rect_path({0, 0, 48, 40}), Color{0, 1, 0, 0.7f}, FillRule::NonZero);
  for (const char* d : {"M-1e12 20 H1e12", "M-1e12 -1e12 L1e12 1e12", "M-1e12 -1e12 L1e12 1e12 L1e12 -3e12",
                        "M-1e12 -1e12 Q 0 40 1e12 1e12"}) {
    for (const LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
      for (const LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
        for (const double w : {1e7, 1e13, 3.6893488147419103e19}) {
          SCOPED_TRACE(testing::Message() << d << " cap " << int(cap) << " join " << int(join) << " width " << w);
          Stroke s;
          s.cap = cap;
          s.join = join;
          s.width = w;
          Pixmap p = make(48, 40);
          p.stroke_path(svg(d), Color{0, 1, 0, 0.7f}, s);
          EXPECT_EQ(p, lleno);
          Pixmap lejos = make(48, 40);
          s.cap = LineCap::Butt;
          lejos.stroke_path(svg("M1e12 -1e12 L2e12 -1e12"), Color{0, 1, 0, 0.7f}, s);
          EXPECT_EQ(lejos, make(48, 40));
        }
      }
    }
  }
  // A miter limit far above the path's own miters neither widens what is drawn nor stops the
  // dashes: with a limit of 5·10^31 the walk once went over the whole trillion-pixel line.
  Stroke s;
  s.width = 2;
  s.dash = {4, 2};
  Pixmap cuatro = make(48, 40), enorme = make(48, 40);
  const BezPath largo = svg("M-1e12 20 H 30 V 1e12");
  cuatro.stroke_path(largo, kRed, s);
  s.miter_limit = 5.0706e31;
  enorme.stroke_path(largo, kRed, s);
  EXPECT_NE(cuatro, make(48, 40));
  EXPECT_EQ(enorme, cuatro);
}

TEST(Draw, LargeDrawingsInBandsOfRowsOnAnyThreadCountGiveTheSameBytes) {
  // Each drawing goes over a background so that OVER with what is there is checked too; odd
  // sides leave the bands' last rows short, and the shapes start before and end past the edges.
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::function<void(Pixmap&)> dibujar;
  };
  const LinearGradient lineal{{-20, 0}, {900, 40}, {{0, {1, 0, 0, 1}}, {0.6f, {0, 1, 0, 0.5f}}, {1, {0, 0, 1, 0.2f}}},
                              Affine::identity()};
  const RadialGradient radial{{300, 400}, 350, {{0, {1, 1, 0, 1}}, {1, {0, 0.5f, 1, 0.1f}}}, Affine::identity()};
  const Case cases[] = {
      {"even-odd fill", 1001, 767,
       [](Pixmap& p) { p.fill_path(svg("M-30 10 C 400 -80 900 300 1040.3 700 L 20.5 780 Z M 200 200 L 800 250 L 300 600 Z"), kRed, FillRule::EvenOdd); }},
      {"non-zero fill with a linear gradient", 911, 1023,
       [&](Pixmap& p) { p.fill_path(svg("M 5.25 3.75 L 900 500 L 10 1020.5 Z M 450 100 L 850 900 L 100 900 Z"), lineal, FillRule::NonZero); }},
      {"radial gradient", 777, 801, [&](Pixmap& p) { p.fill_path(svg("M 0 0 L 777 0 L 777 801 L 0 801 Z"), radial, FillRule::NonZero); }},
      {"round stroke", 1003, 611,
       [](Pixmap& p) {
         Stroke s;
         s.width = 13.5;
         s.cap = LineCap::Round;
         s.join = LineJoin::Round;
         p.stroke_path(svg("M 10 10 C 600 -40 300 700 990 600 L 40 590"), kBlue, s);
       }},
      {"dashed mitred stroke", 999, 703,
       [](Pixmap& p) {
         Stroke s;
         s.width = 6;
         s.dash = {17, 9.5};
         p.stroke_path(svg("M 20 680 L 500 15 L 980 690 Z"), Color{0.2f, 0.9f, 0.4f, 0.8f}, s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::uint8_t>> por_hilos;
    for (const unsigned hilos : {1u, 2u, 3u, 8u}) {
      const DrawThreads tope(hilos);
      Pixmap p = make(c.w, c.h);
      p.fill(Color{0.1f, 0.2f, 0.3f, 0.4f});
      c.dibujar(p);
      por_hilos.emplace_back(p.data().begin(), p.data().end());
    }
    for (std::size_t k = 1; k < por_hilos.size(); ++k) EXPECT_TRUE(por_hilos[k] == por_hilos[0]) << "case " << k;
    // Something was drawn: the comparison is not of two blank pixmaps.
    Pixmap fondo = make(c.w, c.h);
    fondo.fill(Color{0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_FALSE(std::ranges::equal(fondo.data(), por_hilos[0]));
  }
}

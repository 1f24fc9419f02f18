// Bands of rows drawn from the parts of the path that reach them give the whole path's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "bands.hpp"
#include "platform/pixmap.hpp"

using namespace platform::pixmap;
using platform::geometry::BezPath;
using platform::geometry::Point;

namespace {

BezPath svg(const char* d) { return BezPath::from_svg(d).value(); }

struct WholeBands {
  WholeBands() { detail::set_whole_bands(true); }
  ~WholeBands() { detail::set_whole_bands(false); }
};

// A long wavy ring or polyline of n pieces over the whole pixmap, crossing every band edge
// many times; lines or curves, with runs of collinear lines among them.
BezPath wave(std::uint32_t w, std::uint32_t h, int n, bool curves, bool close, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-3, 3);
  BezPath p;
  p.move_to({-10, h / 2.0});
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n;
    const double x = -10 + (w + 20) * t;
    const double y = h / 2.0 + (h / 2.0 + 15) * std::sin(t * 23 * std::numbers::pi) + jitter(rng);
    if (curves && i % 3 == 0)
      p.curve_to({x - 7, y - 40}, {x - 3, y + 40}, {x, y});
    else if (curves && i % 3 == 1)
      p.quad_to({x - 5, y + 25}, {x, y});
    else if (i % 5 == 0) {
      // Three collinear lines (cairo merges them into one).
      const Point a = *p.current_point();
      p.line_to(a.lerp({x, y}, 0.25));
      p.line_to(a.lerp({x, y}, 0.5));
      p.line_to({x, y});
    } else
      p.line_to({x, y});
  }
  if (close) {
    p.line_to({double(w) + 10, double(h) + 10});
    p.line_to({-10, double(h) + 10});
    p.close_path();
  }
  return p;
}

}  // namespace

TEST(Bands, EachBandFromItsOwnPartsDrawsTheWholePathsBytes) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::function<void(Pixmap&)> draw;
  };
  Stroke thin;
  thin.width = 2.5;
  Stroke round;
  round.width = 9;
  round.cap = LineCap::Round;
  round.join = LineJoin::Round;
  Stroke mitre;
  mitre.width = 7;
  mitre.miter_limit = 10;
  mitre.cap = LineCap::Square;
  Stroke bevel;
  bevel.width = 5;
  bevel.join = LineJoin::Bevel;
  Stroke dashed;
  dashed.width = 4;
  dashed.dash = {13, 7.5};
  Stroke dashed_round = round;
  dashed_round.dash = {5, 11};
  const LinearGradient grad{{0, 0}, {800, 700}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.6f}}}, {}};
  const Color green{0.1f, 0.8f, 0.3f, 0.7f};
  const Case cases[] = {
      {"even-odd fill of curves crossing the band edges", 1601, 1403,
       [&](Pixmap& p) { p.fill_path(wave(1601, 1403, 400, true, true, 1), green, FillRule::EvenOdd); }},
      {"non-zero fill of lines past the sides", 1280, 1994,
       [&](Pixmap& p) { p.fill_path(wave(1280, 1994, 900, false, true, 2), grad, FillRule::NonZero); }},
      {"fill of an open ring (the close implied)", 1400, 1400,
       [&](Pixmap& p) { p.fill_path(wave(1400, 1400, 300, true, false, 3), green, FillRule::NonZero); }},
      {"rectilinear fill with holes", 1466, 1822,
       [&](Pixmap& p) {
         p.fill_path(svg("M 3.5 2 H 700.25 V 900.5 H 3.5 Z M 100 100 V 800 H 600 V 100 Z M 200.5 300 H 500 V 600.75 H "
                         "200.5 Z M 20 450 H 720 V 460 H 20 Z"),
                     green, FillRule::EvenOdd);
       }},
      {"rectilinear fill whose curves lie in one band", 1200, 1800,
       [&](Pixmap& p) {
         p.fill_path(svg("M 10 10 H 590 V 880 H 10 Z M 100 20 C 200 0 300 60 400 20 L 400 40 L 100 40 Z"), green,
                     FillRule::NonZero);
       }},
      {"many small closed shapes", 1800, 1800,
       [&](Pixmap& p) {
         BezPath s;
         for (int i = 0; i < 60; ++i)
           for (int j = 0; j < 9; ++j) {
             const double x = 5 + i * 15, y = 3 + j * 101.3;
             s.move_to({x, y});
             s.curve_to({x + 20, y - 5}, {x + 20, y + 30}, {x, y + 25});
             s.close_path();
           }
         p.fill_path(s, grad, FillRule::NonZero);
       }},
      {"thin stroke of a long polyline", 1601, 1403,
       [&](Pixmap& p) { p.stroke_path(wave(1601, 1403, 1200, false, false, 4), green, thin); }},
      {"round stroke of curves", 1601, 1403,
       [&](Pixmap& p) { p.stroke_path(wave(1601, 1403, 500, true, false, 5), grad, round); }},
      {"mitred square-capped closed stroke", 1280, 1994,
       [&](Pixmap& p) { p.stroke_path(wave(1280, 1994, 350, false, true, 6), green, mitre); }},
      {"bevelled stroke of a closed ring", 1400, 1400,
       [&](Pixmap& p) { p.stroke_path(wave(1400, 1400, 300, true, true, 7), green, bevel); }},
      {"closed strokes whose start sits on a band edge", 1200, 1600,
       [&](Pixmap& p) {
         // Started at y = 200 and 400 (edges of four bands), left through far rows and closed.
         p.stroke_path(svg("M 300 200 L 500 190 L 550 10 L 50 10 L 100 190 Z M 300 400 L 590 420 L 590 790 L 10 790 "
                           "L 10 420 Z M 50 600 L 550 600 L 300 601 Z"),
                       green, mitre);
       }},
      {"dashed stroke", 1601, 1403, [&](Pixmap& p) { p.stroke_path(wave(1601, 1403, 300, true, true, 8), grad, dashed); }},
      {"round-capped dashes", 1601, 1403,
       [&](Pixmap& p) { p.stroke_path(wave(1601, 1403, 200, false, false, 9), green, dashed_round); }},
      {"strokes after a close without a move", 1400, 1800,
       [&](Pixmap& p) {
         p.stroke_path(svg("M 20 20 L 680 40 L 600 880 Z L 10 880 Q 300 500 690 10 Z l 300 300"), green, mitre);
       }},
      {"a rectilinear stroke", 1400, 1800,
       [&](Pixmap& p) { p.stroke_path(svg("M 20 20 H 680 V 880 H 20 Z M 100 100 V 800 H 101"), green, mitre); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto drawn = [&](unsigned threads, bool whole) {
      const DrawThreads cap(threads);
      std::optional<WholeBands> w;
      if (whole) w.emplace();
      Pixmap p = Pixmap::try_create(c.w, c.h).value();
      p.fill(Color{0.2f, 0.1f, 0.3f, 0.5f});
      c.draw(p);
      return p;
    };
    const Pixmap one = drawn(1, false);
    for (const unsigned threads : {2u, 3u, 5u, 8u}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(drawn(threads, true) == one);
      EXPECT_TRUE(drawn(threads, false) == one);
    }
    Pixmap blank = Pixmap::try_create(c.w, c.h).value();
    blank.fill(Color{0.2f, 0.1f, 0.3f, 0.5f});
    EXPECT_FALSE(blank == one);
  }
}

TEST(Bands, EachBandGetsTheElementsThatReachIt) {
  // A zigzag down the rows: each band is given about its share of the elements, not all.
  BezPath p;
  p.move_to({0, 0});
  for (int i = 1; i <= 8000; ++i) p.line_to({double(i % 2 ? 100 : 0), i / 10.0});
  const auto parts = detail::band_paths(p, true, 0, 0, 100, 8, 3);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 8u);
  for (const auto& b : *parts) EXPECT_LT(b.size(), 1100u);
  // Not cut: a path that does not begin with a move.
  const BezPath no_move(std::vector<platform::geometry::PathEl>{platform::geometry::LineTo{{10, 10}},
                                                                platform::geometry::LineTo{{20, 0}}});
  EXPECT_FALSE(detail::band_paths(no_move, false, 0, 0, 10, 2, 1));
}

TEST(Bands, AHeavyPathTakesFewerBandsWhereItsElementsCrossThem) {
  // 40,000 lines over 1000 rows: short ones share the bands, long ones would be in all of them.
  auto lines = [](double span) {
    BezPath p;
    for (int i = 0; i < 40000; ++i) {
      const double y = (i * 7919) % 1000;
      p.move_to({double(i % 1000), y});
      p.line_to({double(i % 1000) + 3, std::min(1000.0, y + span)});
    }
    return p;
  };
  EXPECT_EQ(detail::bands_for_reach(lines(0.5), 0, 1000, 32, 3), 32u);
  BezPath across;
  for (int i = 0; i < 40000; ++i) across.move_to({double(i % 1000), 0}), across.line_to({double(i % 1000) + 3, 1000});
  EXPECT_EQ(detail::bands_for_reach(across, 0, 1000, 32, 3), 1u);
  const std::uint32_t some = detail::bands_for_reach(lines(150), 0, 1000, 32, 3);
  EXPECT_GT(some, 1u);
  EXPECT_LT(some, 32u);
  // An end at NaN may reach any band: counted in all of them.
  BezPath nan;
  for (int i = 0; i < 100; ++i) nan.move_to({0, std::nan("")}), nan.line_to({1, 1});
  EXPECT_EQ(detail::bands_for_reach(nan, 0, 1000, 32, 3), 1u);
  EXPECT_EQ(detail::bands_for_reach(lines(0.5), 0, 0, 32, 3), 1u);
}

TEST(Bands, HeavyPathsOfLongElementsDrawTheWholePathsBytes) {
  // Past the elements a band is cut for (32,768), lines across the rows: drawn in fewer bands,
  // as whole. Cairo's stroke of one polyline costs about the square of its length: twice as
  // many lines took 20 s instead of 3.
  BezPath p;
  p.move_to({0, -5});
  for (int i = 1; i <= 35000; ++i) p.line_to({(i * 37) % 640 + 0.5, i % 2 ? 45.0 : -5.0});
  for (const bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "stroke" : "fill");
    auto draw = [&] {
      Pixmap px = Pixmap::try_create(640, 40).value();
      px.fill(Color{0.1f, 0.2f, 0.3f, 0.4f});
      if (stroke) {
        Stroke s;
        s.width = 1.5;
        px.stroke_path(p, Color{0.9f, 0.1f, 0.2f, 0.7f}, s);
      } else {
        px.fill_path(p, Color{0.9f, 0.1f, 0.2f, 0.7f}, FillRule::EvenOdd);
      }
      return std::vector<std::uint8_t>(px.data().begin(), px.data().end());
    };
    const auto banded = draw();
    const WholeBands whole;
    EXPECT_TRUE(banded == draw());
    EXPECT_NE(banded, std::vector<std::uint8_t>(banded.size(), banded[0]));
  }
}

TEST(Bands, RandomPathsAndPensDrawTheWholePathsBytes) {
  // Subpaths of random lines, curves, returns to a point and closes, all over the pixmap and
  // past its sides, filled and stroked with random pens.
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const std::uint32_t w = 1200 + rng() % 300, h = 1500 + rng() % 400;  // 8 bands
    auto pt = [&] { return Point{uni(-40, w + 40), uni(-40, h + 40)}; };
    BezPath p;
    for (int sub = 0, subs = 1 + pick(4); sub < subs; ++sub) {
      p.move_to(pt());
      for (int i = 0, n = 5 + pick(60); i < n; ++i) {
        const Point a = *p.current_point();
        switch (pick(6)) {
          case 0: p.curve_to(pt(), pt(), pt()); break;
          case 1: p.quad_to(pt(), pt()); break;
          case 2: p.line_to(a); break;                                         // no length
          case 3: p.line_to({a.x + uni(-30, 30), a.y + uni(-300, 300)}); break;  // short
          default: p.line_to(pt());
        }
      }
      if (pick(2)) p.close_path();
    }
    Stroke s;
    s.width = uni(0.5, 30);
    s.cap = LineCap(pick(3));
    s.join = LineJoin(pick(3));
    s.miter_limit = uni(1, 12);
    if (pick(3) == 0) s.dash = {uni(1, 40), uni(1, 30)};
    const bool fill = pick(2);
    const FillRule rule = pick(2) ? FillRule::EvenOdd : FillRule::NonZero;
    auto drawn = [&](unsigned threads, bool whole = false) {
      const DrawThreads cap(threads);
      std::optional<WholeBands> wb;
      if (whole) wb.emplace();
      Pixmap px = Pixmap::try_create(w, h).value();
      px.fill(Color{0.2f, 0.1f, 0.3f, 0.5f});
      if (fill) px.fill_path(p, Color{0.9f, 0.5f, 0.1f, 0.8f}, rule);
      else px.stroke_path(p, Color{0.9f, 0.5f, 0.1f, 0.8f}, s);
      return px;
    };
    // Held to the whole path drawn in each band: on one thread some of these random paths
    // already differ from the bands in a few pixels, whichever way the bands are given it.
    for (const unsigned threads : {3u, 8u}) {
      EXPECT_TRUE(drawn(threads) == drawn(threads, true)) << threads << " threads";
    }
  }
}

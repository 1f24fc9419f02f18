// The tiles a path's ink may reach hold all of its ink, and few more for a thin shape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/pixmap.hpp"

using namespace platform::pixmap;
using platform::geometry::BezPath;
using platform::geometry::Point;

namespace {

TileReach alcance_de(const BezPath& p, std::uint32_t w, std::uint32_t h, std::uint32_t tile, double reach) {
  TileReach t(w, h, tile, reach);
  Point cur{};
  for (const auto& el : p.elements())
    std::visit([&](const auto& e) {
      using E = std::decay_t<decltype(e)>;
      if constexpr (std::is_same_v<E, platform::geometry::MoveTo>) t.move_to(e.p), cur = e.p;
      else if constexpr (std::is_same_v<E, platform::geometry::LineTo>) t.line_to(e.p), cur = e.p;
      else if constexpr (std::is_same_v<E, platform::geometry::QuadTo>) {
        // The same curve as a cubic.
        const Point c1{cur.x + (e.p1.x - cur.x) * 2 / 3, cur.y + (e.p1.y - cur.y) * 2 / 3};
        const Point c2{e.p2.x + (e.p1.x - e.p2.x) * 2 / 3, e.p2.y + (e.p1.y - e.p2.y) * 2 / 3};
        t.curve_to(c1, c2, e.p2), cur = e.p2;
      }
      else if constexpr (std::is_same_v<E, platform::geometry::CurveTo>) t.curve_to(e.p1, e.p2, e.p3), cur = e.p3;
      else t.close();
    }, el);
  return t;
}

bool dentro(const std::vector<TileReach::Run>& runs, std::uint32_t row, std::uint32_t c) {
  for (const auto& r : runs)
    if (r.row == row && c >= r.c0 && c < r.c1) return true;
  return false;
}

}  // namespace

// Random paths over a pixmap and past its sides, filled with either rule or stroked with random
// pens (caps, joins, miter limits, dashes): every pixel the drawing paints lies in a span, its
// tile in a run.
TEST(TileReach, EveryPaintedPixelIsReached) {
  constexpr std::uint32_t W = 900, H = 700, T = 64;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto pt = [&] { return Point{uni(-50, W + 50), uni(-50, H + 50)}; };
    BezPath p;
    for (int sub = 0, subs = 1 + pick(3); sub < subs; ++sub) {
      p.move_to(pt());
      for (int i = 0, n = 2 + pick(12); i < n; ++i) {
        const Point a = *p.current_point();
        switch (pick(5)) {
          case 0: p.curve_to(pt(), pt(), pt()); break;
          case 1: p.quad_to(pt(), pt()); break;
          case 2: p.line_to({a.x + uni(-20, 20), a.y + uni(-20, 20)}); break;
          default: p.line_to(pt());
        }
      }
      if (pick(2)) p.close_path();
    }
    Pixmap px = Pixmap::try_create(W, H).value();
    const bool fill = pick(2);
    const FillRule rule = pick(2) ? FillRule::EvenOdd : FillRule::NonZero;
    double reach = 2;
    if (fill) {
      px.fill_path(p, Color{0.2f, 0.3f, 0.9f, 1}, rule);
    } else {
      Stroke s;
      s.width = uni(0.5, 20);
      s.cap = LineCap(pick(3));
      s.join = LineJoin(pick(3));
      s.miter_limit = uni(1, 8);
      if (pick(3) == 0) s.dash = {uni(2, 30), uni(2, 20)};
      px.stroke_path(p, Color{0.9f, 0.3f, 0.2f, 1}, s);
      reach += s.width / 2 * std::max(s.miter_limit, 2.0);
    }
    const TileReach t = alcance_de(p, W, H, T, reach);

    const auto spans = t.spans(fill, rule), runs = t.runs(fill, rule);
    std::size_t pintados = 0;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x)
        if (px.pixel(x, y)[3] != 0) {
          ++pintados;
          ASSERT_TRUE(dentro(spans, y / T, x)) << "pixel " << x << ", " << y;
          ASSERT_TRUE(dentro(runs, y / T, x / T)) << "pixel " << x << ", " << y;
        }
    EXPECT_GT(pintados, 0u);
  }
}

TEST(TileReach, ThinShapesReachTheTilesTheyCrossAndFillsTheirInside) {
  constexpr std::uint32_t W = 2560, H = 2560;
  auto cuantas = [](const std::vector<TileReach::Run>& runs) {
    std::size_t n = 0;
    for (const auto& r : runs) n += r.c1 - r.c0;
    return n;
  };
  {
    // A diagonal: a few tiles of each row, not the 100 of its box.
    TileReach t(W, H, 256, 8);
    t.move_to({3, 3});
    t.line_to({2557, 2557});
    const auto runs = t.runs(false, FillRule::NonZero);
    EXPECT_EQ(runs.size(), 10u);
    EXPECT_LE(cuantas(runs), 30u);
    // Stroked, its open ends are not joined; filled, the closing line is its other edge.
    EXPECT_EQ(t.runs(true, FillRule::NonZero), runs);
  }
  {
    // A ring 200 wide around a hole of 1800: even-odd leaves the hole's inner tiles out,
    // non-zero (the same winding) fills them; the band's tiles are reached either way.
    TileReach t(W, H, 256, 2);
    for (const double d : {280.0, 480.0}) {
      t.move_to({d, d});
      t.line_to({W - d, d});
      t.line_to({W - d, H - d});
      t.line_to({d, H - d});
      t.close();
    }
    const auto par = t.runs(true, FillRule::EvenOdd), todo = t.runs(true, FillRule::NonZero);
    EXPECT_FALSE(dentro(par, 5, 5));
    EXPECT_TRUE(dentro(todo, 5, 5));
    EXPECT_TRUE(dentro(par, 1, 5) && dentro(par, 5, 1));
    EXPECT_FALSE(dentro(todo, 0, 5));
    EXPECT_EQ(cuantas(todo), 64u);  // tiles 1 to 8 of rows 1 to 8
  }
  {
    // A rectangle over the whole drawing and past it: every tile, every pixel.
    TileReach t(W - 100, H - 50, 256, 2);
    t.move_to({-500, -500});
    t.line_to({W + 500, -500});
    t.line_to({W + 500, H + 500});
    t.line_to({-500, H + 500});
    t.close();
    EXPECT_EQ(t.pixels(true, FillRule::NonZero), std::uint64_t{W - 100} * (H - 50));
    EXPECT_EQ(t.pixels(false, FillRule::NonZero), 0u);  // its outline lies outside
  }
  {
    // Points it cannot place safely: every tile.
    for (const double far : {1e9, std::numeric_limits<double>::quiet_NaN()}) {
      TileReach t(W, H, 256, 2);
      t.move_to({10, 10});
      t.line_to({far, 20});
      EXPECT_EQ(cuantas(t.runs(false, FillRule::NonZero)), 100u);
    }
  }
}

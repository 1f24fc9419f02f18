#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "quandor_icons/shapes.hpp"
#include "quandor_icons/icons.hpp"

using namespace quandor_icons;
using platform::geometry::ClosePath;
using platform::geometry::CurveTo;
using platform::geometry::LineTo;
using platform::geometry::MoveTo;
using platform::geometry::PathEl;
using platform::geometry::Point;
using platform::geometry::QuadTo;

namespace {

Icon icono(int i) { return static_cast<Icon>(i); }

// The end points of the elements (closes have none).
std::vector<Point> on_curve(const BezPath& p) {
  std::vector<Point> out;
  for (const PathEl& el : p.elements()) {
    if (auto* m = std::get_if<MoveTo>(&el)) out.push_back(m->p);
    if (auto* l = std::get_if<LineTo>(&el)) out.push_back(l->p);
    if (auto* q = std::get_if<QuadTo>(&el)) out.push_back(q->p2);
    if (auto* c = std::get_if<CurveTo>(&el)) out.push_back(c->p3);
  }
  return out;
}

std::vector<Point> controls(const BezPath& p) {
  std::vector<Point> out;
  for (const PathEl& el : p.elements()) {
    if (auto* q = std::get_if<QuadTo>(&el)) out.push_back(q->p1);
    if (auto* c = std::get_if<CurveTo>(&el)) {
      out.push_back(c->p1);
      out.push_back(c->p2);
    }
  }
  return out;
}

void expect_pt(Point got, Point want, double eps, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, eps) << what;
  EXPECT_NEAR(got.y, want.y, eps) << what;
}

Point pt(const BezPath& p, std::size_t i) { return on_curve(p).at(i); }

std::size_t closes(const BezPath& p) {
  std::size_t n = 0;
  for (const PathEl& el : p.elements()) n += std::holds_alternative<ClosePath>(el);
  return n;
}

}  // namespace

TEST(Figuras, EveryFigureStaysOnTheGrid) {
  for (int i = 0; i < kIconCount; ++i) {
    const Icon ic = icono(i);
    const std::string n(name(ic));
    const BezPath p = path(ic);
    ASSERT_FALSE(p.empty()) << n;
    EXPECT_TRUE(std::holds_alternative<MoveTo>(p.elements().front())) << n;
    EXPECT_TRUE(p.is_finite()) << n;
    const double hi = n == "folder_open" ? 23 : n == "duplicate" ? 22.2 : 22;
    for (Point q : on_curve(p)) {
      EXPECT_GE(q.x, 2 - 1e-9) << n;
      EXPECT_LE(q.x, hi + 1e-9) << n;
      EXPECT_GE(q.y, 2 - 1e-9) << n;
      EXPECT_LE(q.y, 22 + 1e-9) << n;
    }
    // Only bandage's round ends put controls off the grid's band.
    for (Point c : controls(p)) {
      const double lo = n == "bandage" ? 1.8 : 2, top = n == "bandage" ? 22.2 : 22;
      EXPECT_GE(std::min(c.x, c.y), lo - 1e-9) << n;
      EXPECT_LE(std::max(c.x, c.y), top + 1e-9) << n;
    }
    EXPECT_EQ(p, path(ic)) << n << " is built the same way every time";
  }
  const auto box = path(Icon::bandage).control_box();
  ASSERT_TRUE(box);
  EXPECT_DOUBLE_EQ(box->x0, 1.8);
  EXPECT_DOUBLE_EQ(box->x1, 22.2);
  EXPECT_DOUBLE_EQ(path(Icon::folder_open).control_box()->x1, 23);
  EXPECT_DOUBLE_EQ(path(Icon::duplicate).control_box()->x1, 22.2);
}

TEST(Figuras, ElementCounts) {
  struct {
    Icon icon;
    std::size_t elements, closes;
  } cases[] = {
      {Icon::check, 3, 0},  {Icon::record, 21, 0},  {Icon::settings, 34, 1}, {Icon::file, 9, 1},
      {Icon::marquee, 20, 0}, {Icon::info, 37, 0},  {Icon::error, 37, 0},    {Icon::palette, 75, 0},
      {Icon::move, 16, 0},  {Icon::power, 31, 0},   {Icon::refresh, 28, 0},  {Icon::select_all, 23, 0},
      {Icon::circle, 6, 1}, {Icon::eye, 25, 1},     {Icon::star, 11, 1},     {Icon::trim, 17, 1},
  };
  for (auto c : cases) {
    const BezPath p = path(c.icon);
    EXPECT_EQ(p.size(), c.elements) << name(c.icon);
    EXPECT_EQ(closes(p), c.closes) << name(c.icon);
  }
}

TEST(Figuras, ExactFigures) {
  EXPECT_EQ(path(Icon::check).to_svg(), "M5 13L10 18L20 6");
  EXPECT_EQ(path(Icon::file).to_svg(), "M6 3L14 3L19 8L19 21L6 21ZM14 3L14 8L19 8");
  EXPECT_EQ(path(Icon::volume).to_svg(), "M3 9L8 9L12 5L12 19L8 15L3 15ZM15 9Q17.5 12 15 15M17.5 7Q21.5 12 17.5 17");
  EXPECT_EQ(path(Icon::mirror_v).to_svg(), "M3 12L7 12M10 12L14 12M17 12L21 12M7 9.5L12 4L17 9.5ZM7 14.5L12 20L17 14.5Z");
}

TEST(Figuras, Circles) {
  const BezPath rec = path(Icon::record);
  expect_pt(pt(rec, 0), {17, 12}, 0, "record start");
  expect_pt(pt(rec, 20), {17, 12}, 1e-12, "record end");
  expect_pt(pt(rec, 5), {12, 17}, 1e-12, "clockwise on screen: a quarter turn is at the bottom");
  for (Icon ic : {Icon::info, Icon::error}) {
    const BezPath p = path(ic);
    expect_pt(pt(p, 0), {21, 12}, 0, std::string(name(ic)));
    for (std::size_t i = 1; i <= 32; ++i) EXPECT_TRUE(std::holds_alternative<LineTo>(p.elements()[i]));
    EXPECT_TRUE(std::holds_alternative<MoveTo>(p.elements()[33]));
  }
  EXPECT_EQ(path_circle(1, 2, 3, 10).size(), 11u);
}

TEST(Figuras, GearPowerRefresh) {
  const BezPath gear = path(Icon::settings);
  expect_pt(pt(gear, 0), {21.5, 12}, 1e-12, "gear start");
  expect_pt(pt(gear, 1), {18.0052, 14.4874}, 1e-4, "gear second point");
  EXPECT_TRUE(std::holds_alternative<ClosePath>(gear.elements()[16]));
  expect_pt(pt(gear, 16), {15, 12}, 1e-12, "hub start");

  const BezPath power = path(Icon::power);
  expect_pt(pt(power, 0), {15.6588, 7.0323}, 1e-4, "power start");
  expect_pt(pt(power, 14), {12, 20}, 1e-9, "power bottom");
  expect_pt(pt(power, 28), {8.3412, 7.0323}, 1e-4, "power end");
  expect_pt(pt(power, 29), {12, 4}, 0, "stem");

  const BezPath r = path(Icon::refresh);
  const Point e{7.8805, 17.6595};
  expect_pt(pt(r, 24), e, 1e-4, "arc end");
  expect_pt(pt(r, 25), {e.x - 1.6, e.y - 1.9}, 1e-4, "head");
  expect_pt(pt(r, 26), e, 1e-4, "head tip");
  expect_pt(pt(r, 27), {e.x + 2.2, e.y - 0.7}, 1e-4, "head");
}

TEST(Figuras, PrefixesOfFileTextAndSelectAll) {
  const auto ft = path(Icon::file_text).elements(), f = path(Icon::file).elements();
  ASSERT_GT(ft.size(), f.size());
  EXPECT_TRUE(std::equal(f.begin(), f.end(), ft.begin()));
  const auto sa = path(Icon::select_all).elements(), m = path(Icon::marquee).elements();
  ASSERT_EQ(m.size(), 20u);
  EXPECT_TRUE(std::equal(m.begin(), m.end(), sa.begin()));
}

TEST(Figuras, ChevronsAreOneTurnedFigure) {
  struct {
    Icon icon;
    double degrees;
    Point a, b, c;
  } cases[] = {
      {Icon::chevron_up, 0, {6, 14}, {12, 8}, {18, 14}},
      {Icon::chevron_down, 180, {18, 10}, {12, 16}, {6, 10}},
      {Icon::chevron_left, 270, {14, 18}, {8, 12}, {14, 6}},
      {Icon::chevron_right, 90, {10, 6}, {16, 12}, {10, 18}},
  };
  for (auto c : cases) {
    const BezPath p = path(c.icon);
    EXPECT_EQ(p, path_chevron(c.degrees));
    ASSERT_EQ(p.size(), 3u);
    expect_pt(pt(p, 0), c.a, 1e-9, std::string(name(c.icon)));
    expect_pt(pt(p, 1), c.b, 1e-9, std::string(name(c.icon)));
    expect_pt(pt(p, 2), c.c, 1e-9, std::string(name(c.icon)));
  }
}

TEST(Figuras, ClockAt) {
  struct {
    int h, m;
    Point hour, minute;
  } cases[] = {
      {3, 0, {16.4, 12}, {12, 5.8}},
      {6, 30, {10.8612, 16.2501}, {12, 18.2}},
      {25, 75, {14.6786, 8.5092}, {18.2, 12}},
      {0, 0, {12, 7.6}, {12, 5.8}},
      {255, 255, {0, 0}, {0, 0}},  // any byte is accepted; checked below against its reduction
  };
  for (auto c : cases) {
    const BezPath p = path_clock_at(static_cast<std::uint8_t>(c.h), static_cast<std::uint8_t>(c.m));
    ASSERT_EQ(p.size(), 33u);
    expect_pt(pt(p, 29), {12, 12}, 0, "hour hand start");
    if (c.h == 255) {
      EXPECT_EQ(p, path_clock_at(255 % 12, 255 % 60));
      continue;
    }
    expect_pt(pt(p, 30), c.hour, 1e-4, std::to_string(c.h) + ":" + std::to_string(c.m) + " hour");
    expect_pt(pt(p, 32), c.minute, 1e-4, std::to_string(c.h) + ":" + std::to_string(c.m) + " minute");
  }
  EXPECT_EQ(path_clock_at(15, 0), path_clock_at(3, 0));
}

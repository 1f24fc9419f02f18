#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "reading.hpp"
#include "quandor_widget_panel/panel.hpp"

using namespace quandor_widget_panel;

TEST(Panel, GradientEndsClampAndKeepAlpha) {
  struct {
    Color base;
    float delta;
    Color top, bot;
  } cases[] = {
      {{1, 1, 1, 1}, 0.03f, {1, 1, 1, 1}, {0.97f, 0.97f, 0.97f, 1}},
      {{0, 0, 0, 0.5f}, 0.03f, {0.03f, 0.03f, 0.03f, 0.5f}, {0, 0, 0, 0.5f}},
      {{0.5f, 0.2f, 0.99f, 0.8f}, 0.1f, {0.6f, 0.3f, 1, 0.8f}, {0.4f, 0.1f, 0.89f, 0.8f}},
  };
  for (const auto& c : cases) {
    PanelStyle s{c.base, {}, 10.0, 0.0f, c.delta};
    const Color t = s.bg_top(), b = s.bg_bot();
    EXPECT_FLOAT_EQ(t.r, c.top.r);
    EXPECT_FLOAT_EQ(t.g, c.top.g);
    EXPECT_FLOAT_EQ(t.b, c.top.b);
    EXPECT_EQ(t.a, c.top.a);
    EXPECT_FLOAT_EQ(b.r, c.bot.r);
    EXPECT_FLOAT_EQ(b.g, c.bot.g);
    EXPECT_FLOAT_EQ(b.b, c.bot.b);
    EXPECT_EQ(b.a, c.bot.a);
  }
}

namespace {

namespace sc = platform::scene;

std::vector<lectura::Dibujo> pintar(const PanelStyle& s, quandor_compositor::PaintRect r) {
  sc::Scene scene;
  static quandor_compositor::Typesetter ts;  // the painter does not read it
  (*panel_signature_painter(s))(scene, ts, r);
  return lectura::leer(scene);
}

// The bounding box of a draw's points.
std::array<double, 4> caja(const lectura::Dibujo& d) {
  std::array<double, 4> b{1e9, 1e9, -1e9, -1e9};
  for (auto p : d.puntos()) {
    b[0] = std::min(b[0], p.x);
    b[1] = std::min(b[1], p.y);
    b[2] = std::max(b[2], p.x);
    b[3] = std::max(b[3], p.y);
  }
  return b;
}

}  // namespace

TEST(PanelPainter, GradientAndTopLine) {
  const PanelStyle base{{0.2f, 0.3f, 0.4f, 0.9f}, {1, 0.5f, 0, 0.8f}, 10.0, 0.5f, 0.05f};
  struct {
    PanelStyle style;
    quandor_compositor::PaintRect r;
    std::size_t draws;   // 0: nothing, 1: the surface, 2: with the line
  } cases[] = {
      {base, {10, 20, 268, 100}, 2},
      {base, {10, 20, 0, 100}, 0},
      {base, {10, 20, 268, -1}, 0},
      {base, {10, 20, 24, 100}, 1},  // 24 = 2·10 + 4: no room for the line
      {base, {10, 20, 24.5f, 100}, 2},
      {[&] { auto s = base; s.line_strength = 0; return s; }(), {10, 20, 268, 100}, 1},
  };
  for (const auto& c : cases) {
    const auto d = pintar(c.style, c.r);
    ASSERT_EQ(d.size(), c.draws) << c.r.w << "×" << c.r.h;
    if (d.empty()) continue;
    ASSERT_EQ(d[0].brush, sc::DrawTag::Linear);
    ASSERT_EQ(d[0].stops.size(), 2u);
    const auto top = c.style.bg_top(), bot = c.style.bg_bot();
    EXPECT_EQ(d[0].stops[0].color, (sc::Color{top.r, top.g, top.b, top.a}));
    EXPECT_EQ(d[0].stops[1].color, (sc::Color{bot.r, bot.g, bot.b, bot.a}));
    // Vertical: from the top edge to the bottom edge.
    EXPECT_FLOAT_EQ(d[0].line[1], c.r.y);
    EXPECT_FLOAT_EQ(d[0].line[3], c.r.y + c.r.h);
    EXPECT_FLOAT_EQ(d[0].line[0], d[0].line[2]);
    if (d.size() < 2) continue;
    ASSERT_EQ(d[1].brush, sc::DrawTag::Color);
    EXPECT_FLOAT_EQ(d[1].color[3], 0.8f * 0.5f);
    const auto b = caja(d[1]);
    EXPECT_DOUBLE_EQ(b[0], c.r.x + 10);
    EXPECT_DOUBLE_EQ(b[2], c.r.x + c.r.w - 10);
    EXPECT_DOUBLE_EQ(b[3] - b[1], 1);
  }
}

TEST(PanelPainter, RadiusLimitedToHalfTheSmallerSide) {
  PanelStyle s{{0.2f, 0.2f, 0.2f, 1}, {}, -50.0, 0, 0};
  const auto d = pintar(s, {0, 0, 100, 30});
  ASSERT_EQ(d.size(), 1u);
  // Corners of radius 15 (not 50): the path reaches x = 15 on the top edge.
  bool corner = false;
  for (auto p : d[0].puntos(true)) corner |= std::abs(p.x - 15) < 1e-6 && std::abs(p.y) < 1e-6;
  EXPECT_TRUE(corner);
}

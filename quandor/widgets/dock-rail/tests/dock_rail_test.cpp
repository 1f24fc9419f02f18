#include <gtest/gtest.h>

#include <cmath>

#include "golden.hpp"
#include "reading.hpp"
#include "quandor_theme/accent.hpp"
#include "quandor_widget_dock_rail/dock_rail.hpp"

using namespace quandor_widget_dock_rail;
namespace sc = platform::scene;

namespace {
std::vector<lectura::Dibujo> brightness(double t, PaintRect r = {10, 20, 40, 30}, Radios radii = {6, 6, 6, 6}) {
  sc::Scene s;
  paint_brillo(s, r, t, radii);
  return lectura::leer(s);
}
}  // namespace

TEST(DockRail, PaletteFromDark) {
  quandor_theme::publicar_acento_gradiente(std::nullopt);
  const auto d = quandor_theme::Theme::default_();
  const DockRailPalette p = DockRailPalette::from_theme(d);
  EXPECT_FALSE(p.glow);
  EXPECT_EQ(p.rail_bg, d.bg_panel_alt);
  EXPECT_EQ(p.active_bg, d.bg_selected);
  EXPECT_EQ(p.hover, d.bg_row_hover);
  EXPECT_EQ(p.active_icon, d.accent);
  EXPECT_EQ(p.icon, d.fg_muted);
  EXPECT_FALSE(p.inactive_bg);
  EXPECT_FALSE(p.active_gradient);
  EXPECT_EQ(p.blur, 0.0f);

  quandor_theme::publicar_acento_gradiente(std::vector<Color>(5, Color{1, 1, 1, 1}));
  const DockRailPalette q = DockRailPalette::from_theme(d);
  quandor_theme::publicar_acento_gradiente(std::nullopt);
  ASSERT_TRUE(q.active_gradient);
  EXPECT_FLOAT_EQ((*q.active_gradient)[0].r, (1.0f + d.bg_selected.r) / 2);
}

TEST(DockRail, BrilloSweep) {
  const auto full = brightness(0.45);
  ASSERT_EQ(full.size(), 1u);
  const auto& g = full[0];
  EXPECT_FALSE(g.stroke());
  EXPECT_FALSE(g.even_odd());
  EXPECT_EQ(g.transform, sc::Transform{});
  ASSERT_EQ(g.brush, sc::DrawTag::Linear);
  ASSERT_EQ(g.stops.size(), 3u);
  EXPECT_FLOAT_EQ(g.stops[1].color.a * 255, 70);
  EXPECT_EQ(g.stops[0].color.a, 0);
  EXPECT_EQ(g.stops[2].color.a, 0);
  EXPECT_FLOAT_EQ(g.stops[1].offset, 0.5f);
  // The gradient is centred on the item's centre (30, 35) and runs along the sweep.
  EXPECT_NEAR((g.line[0] + g.line[2]) / 2, 30, 1e-4);
  EXPECT_NEAR((g.line[1] + g.line[3]) / 2, 35, 1e-4);
  const double l = 0.55 * 70;
  EXPECT_NEAR(std::hypot(g.line[2] - g.line[0], g.line[3] - g.line[1]), l, 1e-3);

  for (double t : {1.0, 2.0, 5.99, 0.9, double(NAN)}) EXPECT_TRUE(brightness(t).empty()) << t;
  for (double t : {6.45, -5.55, 60.45}) {
    const auto same = brightness(t);
    ASSERT_EQ(same.size(), 1u) << t;
    EXPECT_NEAR(same[0].line[0], g.line[0], 1e-3) << t;
    EXPECT_NEAR(same[0].stops[1].color.a, g.stops[1].color.a, 1e-6) << t;
  }
  EXPECT_TRUE(brightness(0.0).empty());  // sin 0: alpha byte 0
  EXPECT_TRUE(brightness(0.45, {0, 0, 0, 10}).empty());
  EXPECT_TRUE(brightness(0.45, {0, 0, 10, -1}).empty());
  // Radii are taken by magnitude and kept within half the smaller side.
  const auto pts = brightness(0.45, {0, 0, 40, 20}, {-100, 0, 0, 0})[0].puntos(true);
  double min_x_on_top = 1e9;
  for (auto p : pts)
    if (std::fabs(p.y) < 1e-6) min_x_on_top = std::min(min_x_on_top, p.x);
  EXPECT_NEAR(min_x_on_top, 10, 1e-4);
}

TEST(DockRail, Chevron) {
  struct {
    bool expanded;
    sc::Point a, b, c;
  } cases[] = {{true, {-3.4, -1.87}, {3.4, -1.87}, {0, 2.89}}, {false, {-1.87, -3.4}, {2.89, 0}, {-1.87, 3.4}}};
  for (auto c : cases) {
    sc::Scene s;
    paint_chevron(s, {0, 0, 20, 10}, c.expanded, {1, 0, 0, 1});
    const auto d = lectura::leer(s);
    ASSERT_EQ(d.size(), 1u);
    const auto pts = d[0].puntos();
    ASSERT_EQ(pts.size(), 3u);
    const sc::Point want[] = {c.a, c.b, c.c};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(pts[i].x, 10 + want[i].x, 1e-5);
      EXPECT_NEAR(pts[i].y, 5 + want[i].y, 1e-5);
    }
    EXPECT_EQ(d[0].path.back().tag, sc::PathTag::Close);
    EXPECT_EQ(d[0].color[0], 1.0f);
  }
  sc::Scene none;
  paint_chevron(none, {0, 0, 0, 10}, true, {1, 0, 0, 1});
  EXPECT_TRUE(none.encoding().path_tags.empty());
}

TEST(DockRail, MoverGrupo) {
  using V = std::vector<std::uint64_t>;
  struct {
    V order;
    std::uint64_t moved, target;
    V want;
  } cases[] = {
      {{1, 2, 3, 4}, 1, 3, {2, 3, 1, 4}}, {{1, 2, 3, 4}, 4, 2, {1, 4, 2, 3}}, {{1, 2, 3, 4}, 9, 2, {1, 2, 3, 4}},
      {{1, 2, 3, 4}, 2, 9, {1, 2, 3, 4}}, {{1, 2, 3, 4}, 3, 3, {1, 2, 3, 4}}, {{1, 2, 3, 4}, 1, 4, {2, 3, 4, 1}},
      {{}, 1, 2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mover_grupo(c.order, c.moved, c.target), c.want) << c.moved << "->" << c.target;
}

TEST(DockRail, PaintersGolden) {
  // A rail item in the Dark selection colour with the glint at three moments, then both chevrons.
  const auto d = quandor_theme::Theme::default_();
  sc::Scene s;
  const double times[] = {0.2, 0.45, 0.7};
  for (int i = 0; i < 3; ++i) {
    const PaintRect r{float(8 + i * 56), 8, 48, 40};
    s.fill(sc::Fill::NonZero, platform::geometry::Affine::identity(), quandor_icons::to_scene(d.bg_selected),
           std::nullopt, platform::geometry::RoundedRect::from_rect(platform::geometry::Rect::from_xywh(r.x, r.y, 48, 40), 8));
    paint_brillo(s, r, times[i], {8, 8, 8, 8});
  }
  paint_chevron(s, {176, 8, 24, 20}, true, d.fg_text);
  paint_chevron(s, {176, 28, 24, 20}, false, d.fg_text);
  golden::compare(golden::render(s, 208, 56, quandor_icons::to_scene(d.bg_panel_alt)),
                  std::string(TEST_DATA_DIR) + "/painters.png");
}

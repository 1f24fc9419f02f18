#include <gtest/gtest.h>

#include <cmath>

#include "golden.hpp"
#include "reading.hpp"
#include "quandor_widget_rag_sidebar/painters.hpp"

namespace unified = quandor_widget_rag_sidebar::unified;
using quandor_widget_rag_sidebar::boton_lado;
using quandor_widget_rag_sidebar::paint_pulse_halo;
using quandor_widget_rag_sidebar::paint_sheen;
namespace sc = platform::scene;

namespace {
struct Caja {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};
Caja caja(const lectura::Dibujo& d) {
  Caja c;
  for (auto p : d.puntos()) {
    c.x0 = std::min(c.x0, p.x), c.y0 = std::min(c.y0, p.y);
    c.x1 = std::max(c.x1, p.x), c.y1 = std::max(c.y1, p.y);
  }
  return c;
}
}  // namespace

TEST(RagSidebar, BotonLado) {
  const std::pair<float, float> cases[] = {{40, 26}, {10, 20}, {28, 23}, {NAN, 20}};
  for (auto [w, want] : cases) EXPECT_EQ(boton_lado(w), want) << w;
}

TEST(RagSidebar, DottedLine) {
  struct {
    float width;
    std::vector<double> starts;
  } cases[] = {{20, {6, 11}}, {13.9f, {}}, {14, {6}}, {25, {6, 11, 16}}, {0, {}}};
  for (const auto& c : cases) {
    sc::Scene s;
    unified::paint_dotted_line(s, {100, 50, c.width, 10}, {1, 1, 1, 1});
    const auto d = lectura::leer(s);
    ASSERT_EQ(d.size(), c.starts.size()) << c.width;
    for (std::size_t i = 0; i < d.size(); ++i) {
      const Caja b = caja(d[i]);
      EXPECT_NEAR(b.x0, 100 + c.starts[i], 1e-5);
      EXPECT_NEAR(b.x1, 102 + c.starts[i], 1e-5);
      EXPECT_NEAR(b.y0, 54, 1e-5);
      EXPECT_NEAR(b.y1, 56, 1e-5);
      EXPECT_FALSE(d[i].stroke());
      EXPECT_EQ(d[i].transform, sc::Transform{});
    }
  }
}

TEST(RagSidebar, PulseHalo) {
  struct {
    double t;
    double c;
  } cases[] = {{0, 0.55}, {0.5, 0.75}, {1.5, 0.35}, {2, 0.55}};
  for (auto c : cases) {
    sc::Scene s;
    paint_pulse_halo(s, {0, 0, 40, 20}, c.t, {0.2f, 0.4f, 0.6f, 0.1f});
    const auto d = lectura::leer(s);
    ASSERT_EQ(d.size(), 1u);
    const Caja b = caja(d[0]);
    EXPECT_NEAR(b.x1 - 20, 10 * c.c, 1e-4) << c.t;  // radius: 0.275 × the smaller side at t = 0
    EXPECT_NEAR(b.y0, 10 - 10 * c.c, 1e-4) << c.t;
    EXPECT_EQ(d[0].color[0], 0.2f);
    EXPECT_FLOAT_EQ(d[0].color[3] * 255, std::trunc(90 * c.c)) << c.t;
  }
  sc::Scene s;
  paint_pulse_halo(s, {0, 0, 40, 20}, 0, {1, 1, 1, 1});
  EXPECT_FLOAT_EQ(lectura::leer(s)[0].color[3] * 255, 49);
  sc::Scene none;
  paint_pulse_halo(none, {0, 0, 40, -1}, 0, {1, 1, 1, 1});
  EXPECT_TRUE(none.encoding().path_tags.empty());
}

TEST(RagSidebar, Sheen) {
  sc::Scene s;
  paint_sheen(s, {10, 20, 100, 40}, -50, 14, 16);
  const auto d = lectura::leer(s);
  ASSERT_EQ(d.size(), 1u);
  ASSERT_EQ(d[0].brush, sc::DrawTag::Linear);
  EXPECT_EQ((std::vector<float>(d[0].line, d[0].line + 4)), (std::vector<float>{10, 20, 10, 60}));
  ASSERT_EQ(d[0].stops.size(), 3u);
  EXPECT_FLOAT_EQ(d[0].stops[0].color.a * 255, 14);
  EXPECT_EQ(d[0].stops[1].color.a, 0);
  EXPECT_FLOAT_EQ(d[0].stops[2].color.a * 255, 16);
  EXPECT_EQ(d[0].stops[2].color.r, 0);
  EXPECT_EQ(d[0].stops[0].color.r, 1);
  // A radius of −50 is taken as 50 and kept within half the height: the top edge starts at x + 20.
  double top_left = 1e9;
  for (auto p : d[0].puntos(true))
    if (std::fabs(p.y - 20) < 1e-6) top_left = std::min(top_left, p.x);
  EXPECT_NEAR(top_left, 30, 1e-4);
  sc::Scene none;
  paint_sheen(none, {0, 0, 0, 0}, 4, 1, 1);
  EXPECT_TRUE(none.encoding().path_tags.empty());
}

TEST(RagSidebar, PaintersGolden) {
  const auto dark = quandor_theme::Theme::default_();
  sc::Scene s;
  s.fill(sc::Fill::NonZero, platform::geometry::Affine::identity(), quandor_icons::to_scene(dark.bg_button), std::nullopt,
         platform::geometry::RoundedRect::from_rect(platform::geometry::Rect::from_xywh(8, 8, 120, 40), 10));
  paint_sheen(s, {8, 8, 120, 40}, 10, 14, 16);
  unified::paint_dotted_line(s, {8, 56, 120, 8}, dark.fg_muted);
  for (int i = 0; i < 3; ++i) paint_pulse_halo(s, {float(140 + i * 40), 12, 32, 32}, i * 0.5, dark.accent);
  golden::compare(golden::render(s, 268, 72, quandor_icons::to_scene(dark.bg_panel)),
                  std::string(TEST_DATA_DIR) + "/painters.png");
}

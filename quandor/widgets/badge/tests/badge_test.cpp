// Dot and count badges: tones, the count's text, width and label, the highlight painters, and
// a picture of every tone.
#include "quandor_widget_badge/badge.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "golden.hpp"
#include "reading.hpp"
#include "test_view.hpp"

namespace qb = quandor_widget_badge;
namespace qc = quandor_compositor;
using prueba::montar;
using prueba::ventana;

TEST(Badge, ToneColours) {
  struct Case { qb::BadgeTone tone; unsigned r, g, b; };
  for (Case c : {Case{qb::BadgeTone::Info, 60, 130, 220}, Case{qb::BadgeTone::Success, 70, 180, 110},
                 Case{qb::BadgeTone::Warning, 220, 160, 40}, Case{qb::BadgeTone::Danger, 220, 80, 80},
                 Case{qb::BadgeTone::Neutral, 120, 130, 150}})
    EXPECT_EQ(qb::tone_color(c.tone), quandor_theme::rgba8(c.r, c.g, c.b)) << int(c.tone);
}

TEST(Badge, CountTextWidthAndLabel) {
  struct Case { std::uint32_t count; const char* text; float width; };
  for (Case c : {Case{0, "0", 16.5f}, Case{7, "7", 16.5f}, Case{10, "10", 23}, Case{99, "99", 23},
                 Case{100, "99+", 29.5f}, Case{4294967295u, "99+", 29.5f}}) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(qb::count_text(c.count), c.text);
    EXPECT_EQ(qb::count_badge_width(c.count), c.width);
    const auto p = montar(ventana(qb::count_badge_view(c.count, qb::BadgeTone::Danger), 100, 40), 100, 40);
    const auto i = p.with_role(qc::Role::Status);
    ASSERT_TRUE(i);
    EXPECT_EQ(p.etiqueta(*i), std::to_string(c.count));
    EXPECT_EQ(p.nodes()[*i].text->text, c.text);
    EXPECT_EQ(p.nodes()[*i].text->size, 10);
    EXPECT_EQ(p.caja(*i)->w, std::round(c.width));  // layout rounds to whole pixels
    EXPECT_EQ(p.caja(*i)->h, 16);
  }
}

TEST(Badge, DotIsAnUnlabelledCircle) {
  const auto p = montar(ventana(qb::dot_badge_view(qb::BadgeTone::Success), 100, 40), 100, 40);
  ASSERT_EQ(p.nodes().size(), 2u);
  const auto& n = p.nodes()[1];
  EXPECT_FALSE(n.semantics);
  EXPECT_EQ(n.radius, 4);
  EXPECT_EQ(p.caja(1)->w, 8);
  EXPECT_EQ(p.caja(1)->h, 8);
}

TEST(Badge, Painters) {
  const auto dot = montar(qb::dot_badge_view(qb::BadgeTone::Info), 8, 8);
  const auto count = montar(qb::count_badge_view(3, qb::BadgeTone::Info), 20, 16);
  {
    platform::scene::Scene s;
    (*dot.nodes()[0].painter)(s, prueba::ts(), {10, 20, 8, 8});
    const auto d = lectura::leer(s);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].color[3], 90 / 255.0f);
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (auto q : d[0].puntos(true)) {
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    // radius max(0.18 × 8, 1) = 1.44 about (14, 22.64)
    EXPECT_NEAR((x0 + x1) / 2, 14, 1e-3);
    EXPECT_NEAR((y0 + y1) / 2, 22.64, 1e-3);
    EXPECT_NEAR(x1 - x0, 2.88, 1e-2);
  }
  {
    platform::scene::Scene s;
    (*count.nodes()[0].painter)(s, prueba::ts(), {0, 0, 23, 16});
    const auto d = lectura::leer(s);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].stops.at(0).color.a, 35 / 255.0f);
    EXPECT_FLOAT_EQ(d[0].line[3], 8);
  }
  for (const auto* p : {&dot, &count})
    for (qc::PaintRect r : {qc::PaintRect{0, 0, 0, 8}, qc::PaintRect{0, 0, 8, 0}}) {
      platform::scene::Scene s;
      (*p->nodes()[0].painter)(s, prueba::ts(), r);
      EXPECT_TRUE(s.encoding().draw_tags.empty());
    }
}

TEST(Badge, Golden) {
  std::vector<qc::View> kids;
  for (int t = 0; t < 5; ++t) {
    const auto tone = qb::BadgeTone(t);
    kids.push_back(qb::dot_badge_view(tone));
    kids.push_back(qb::count_badge_view(std::uint32_t(t == 4 ? 250 : t * 31 + 7), tone));
  }
  auto row = qc::View::new_()
                 .width_px(260)
                 .height_px(32)
                 .padding_px(8)
                 .gap_px(6)
                 .align_items(platform::layout::AlignItems::center)
                 .background({0.07f, 0.08f, 0.11f, 1})
                 .children(std::move(kids));
  golden::compare(montar(std::move(row), 260, 32).raster({0, 0, 0, 1}),
                  std::filesystem::path(TEST_DATA_DIR) / "badges.png");
}

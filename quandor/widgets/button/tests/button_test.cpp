// Buttons: the shade the fill decides, the painter's gloss and highlight strip, the node's
// attributes and click, and dark and light buttons in pictures.
#include "quandor_widget_button/button.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "golden.hpp"
#include "reading.hpp"
#include "test_view.hpp"

namespace qb = quandor_widget_button;
namespace qc = quandor_compositor;
namespace lay = platform::layout;
using prueba::montar;
using prueba::ventana;
using quandor_theme::Color;

namespace {

struct Pressed {
  int id;
};

qb::ButtonStyle estilo(Color bg, double radius = 6) {
  return {bg, {bg.r + 0.1f, bg.g + 0.1f, bg.b + 0.1f, bg.a}, {0.9f, 0.92f, 0.95f, 1}, radius};
}

const qc::Painter& painter_of(const prueba::MountedView& p) {
  return p.nodes()[*p.with_role(qc::Role::Button)].painter;
}

}  // namespace

TEST(Button, ShadeFromTheStoredComponents) {
  struct Case {
    Color bg;
    bool dark;
    Color border;
    float gloss, highlight;
  };
  const Case cases[] = {
      {{0.2f, 0.2f, 0.2f, 0.7f}, true, {0.328f, 0.328f, 0.328f, 0.7f}, 0.196f, 0.38f},
      {{1, 1, 1, 1}, false, {0.86f, 0.86f, 0.86f, 1}, 0.1f, 0.22f},
      // lum weighs the channels: pure red is dark (0.2126), pure green light (0.7152).
      {{1, 0, 0, 1}, true, {1, 0.16f, 0.16f, 1}, 0.194488f, 0.37748f},
      {{0, 1, 0, 1}, false, {0, 0.86f, 0, 1}, 0.134176f, 0.27696f},
      {{0, 0, 0, 0}, true, {0.16f, 0.16f, 0.16f, 0}, 0.22f, 0.42f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bg.r << "," << c.bg.g << "," << c.bg.b);
    const auto s = qb::button_shade(estilo(c.bg));
    EXPECT_EQ(s.dark, c.dark);
    EXPECT_NEAR(s.border.r, c.border.r, 1e-6);
    EXPECT_NEAR(s.border.g, c.border.g, 1e-6);
    EXPECT_NEAR(s.border.b, c.border.b, 1e-6);
    EXPECT_EQ(s.border.a, c.border.a);
    EXPECT_NEAR(s.gloss_alpha, c.gloss, 1e-6);
    EXPECT_NEAR(s.highlight_alpha, c.highlight, 1e-6);
  }
}

TEST(Button, PainterGlossAndHighlightStrip) {
  struct Case {
    double radius;
    float inset;
  };
  for (Case c : {Case{0, 0.5f}, Case{6, 1}, Case{0.75, 0.75f}, Case{-3, 0.5f}}) {
    SCOPED_TRACE(c.radius);
    const auto p = montar(qb::button_view("OK", estilo({0.2f, 0.2f, 0.2f, 1}, c.radius), qc::Message(Pressed{1})), 200, 40);
    platform::scene::Scene scene;
    (*painter_of(p))(scene, prueba::ts(), qc::PaintRect{10, 20, 100, 30});
    const auto d = lectura::leer(scene);
    ASSERT_EQ(d.size(), 2u);
    ASSERT_EQ(d[0].brush, platform::scene::DrawTag::Linear);
    EXPECT_FLOAT_EQ(d[0].line[0], 10);
    EXPECT_FLOAT_EQ(d[0].line[1], 20);
    EXPECT_FLOAT_EQ(d[0].line[2], 10);
    EXPECT_FLOAT_EQ(d[0].line[3], 50);
    ASSERT_EQ(d[0].stops.size(), 3u);
    EXPECT_NEAR(d[0].stops[0].color.a, 0.196f, 1e-6);
    EXPECT_EQ(d[0].stops[1].color.a, 0);
    EXPECT_FLOAT_EQ(d[0].stops[2].color.a, 26 / 255.0f);
    EXPECT_EQ(d[0].stops[2].color.r, 0);
    ASSERT_EQ(d[1].brush, platform::scene::DrawTag::Color);
    EXPECT_NEAR(d[1].color[3], 0.38f, 1e-6);
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (auto q : d[1].puntos()) {
      x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    EXPECT_NEAR(x0, 10 + c.inset, 1e-4);
    EXPECT_NEAR(x1, 110 - c.inset, 1e-4);
    EXPECT_NEAR(y0, 20.6, 1e-4);
    EXPECT_NEAR(y1, 21.8, 1e-4);
  }
}

TEST(Button, PainterDrawsNothingForAnEmptyRectangle) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto p = montar(qb::button_view("OK", estilo({0.2f, 0.2f, 0.2f, 1}), qc::Message(Pressed{1})), 200, 40);
  for (qc::PaintRect r : {qc::PaintRect{0, 0, 0, 30}, qc::PaintRect{0, 0, 100, 0}, qc::PaintRect{0, 0, -5, 30},
                          qc::PaintRect{0, 0, nan, 30}}) {
    platform::scene::Scene scene;
    (*painter_of(p))(scene, prueba::ts(), r);
    EXPECT_TRUE(scene.encoding().draw_tags.empty()) << r.w << "x" << r.h;
  }
}

TEST(Button, NodesOfThePlainAndTheStyledButton) {
  const auto st = estilo({0.2f, 0.2f, 0.2f, 1}, 6);
  lay::Style layout;
  layout.size.width = lay::Dimension::px(120);
  layout.size.height = lay::Dimension::px(24);
  struct Case {
    qc::View v;
    float w, h;
    std::uint8_t align;
  };
  Case cases[] = {{qb::button_view("Guardar", st, qc::Message(Pressed{7})), 300, 30, 1},
                  {qb::button_styled("Guardar", layout, 0, st, qc::Message(Pressed{7})), 120, 24, 0}};
  for (Case& c : cases) {
    const auto p = montar(ventana(std::move(c.v), 300, 100), 300, 100);
    const auto i = p.with_role(qc::Role::Button);
    ASSERT_TRUE(i);
    const auto& n = p.nodes()[*i];
    EXPECT_EQ(p.etiqueta(*i), "Guardar");
    EXPECT_EQ(p.caja(*i)->w, c.w);
    EXPECT_EQ(p.caja(*i)->h, c.h);
    ASSERT_TRUE(n.text);
    EXPECT_EQ(n.text->text, "Guardar");
    EXPECT_EQ(n.text->size, 13);
    EXPECT_EQ(n.text->align, c.align);
    EXPECT_EQ(n.radius, 6);
    ASSERT_TRUE(n.raro().border);
    EXPECT_EQ(n.raro().border->width, 1);
    EXPECT_NEAR(n.raro().border->color.r, 0.328f, 1e-6);
    ASSERT_TRUE(n.raro().shadow);
    EXPECT_FLOAT_EQ(n.raro().shadow->color.a, 38 / 255.0f);
    EXPECT_EQ(n.raro().shadow->blur, 5);
    EXPECT_EQ(n.raro().shadow->offset_y, 1.5);
    EXPECT_EQ(n.raro().shadow->spread, -1);
    EXPECT_EQ(n.hover_background->r, 0.3f);
    const auto m = p.click(p.caja(*i)->x + 5, p.caja(*i)->y + 5);
    ASSERT_TRUE(m.como<Pressed>());
    EXPECT_EQ(m.como<Pressed>()->id, 7);
  }
}

TEST(Button, DarkAndLightGolden) {
  const Color fondo = quandor_theme::rgba8(24, 28, 36);
  std::vector<qc::View> kids;
  const qb::ButtonStyle styles[] = {
      {quandor_theme::rgba8(46, 54, 70), quandor_theme::rgba8(60, 70, 90), quandor_theme::rgba8(214, 222, 232), 6},
      {quandor_theme::rgba8(110, 140, 220), quandor_theme::rgba8(130, 160, 235), {1, 1, 1, 1}, 4},
      {quandor_theme::rgba8(236, 238, 242), quandor_theme::rgba8(250, 250, 252), quandor_theme::rgba8(30, 34, 44), 6},
      {{1, 1, 1, 1}, {0.95f, 0.95f, 0.95f, 1}, quandor_theme::rgba8(30, 34, 44), 0},
  };
  int id = 0;
  for (const auto& e : styles) {
    kids.push_back(qb::button_view("Exportar", e, qc::Message(Pressed{id++})));
  }
  auto col = qc::View::new_()
                 .flex_direction(lay::FlexDirection::column)
                 .width_px(220)
                 .height_px(200)
                 .padding_px(12)
                 .gap_px(10)
                 .background({fondo.r, fondo.g, fondo.b, 1})
                 .children(std::move(kids));
  const auto p = montar(std::move(col), 220, 200);
  // The second button under the pointer.
  std::optional<std::size_t> hovered;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < p.nodes().size(); ++i)
    if (p.nodes()[i].semantics && p.nodes()[i].semantics->role == qc::Role::Button && seen++ == 1) hovered = i;
  golden::compare(p.raster({0, 0, 0, 1}, hovered), std::filesystem::path(TEST_DATA_DIR) / "buttons.png");
}

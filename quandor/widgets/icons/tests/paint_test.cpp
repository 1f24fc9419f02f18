#include <gtest/gtest.h>

#include <cmath>

#include "golden.hpp"
#include "reading.hpp"
#include "quandor_icons/paint.hpp"

using namespace quandor_icons;
namespace sc = platform::scene;

namespace {

const quandor_theme::Color kInk{0.25f, 0.5f, 0.75f, 1.0f};

std::vector<lectura::Dibujo> pintar(PaintRect r, Icon icon = Icon::check, float width = 1.8f) {
  sc::Scene s;
  paint_icon(s, r, icon, kInk, width);
  return lectura::leer(s);
}

void expect_pt(sc::Point got, sc::Point want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4) << what;
}

}  // namespace

TEST(PaintIcon, FitsTheSquareCentredAlongTheLongerSide) {
  struct {
    PaintRect r;
    sc::Point a, b, c;
  } cases[] = {
      {{0, 0, 48, 24}, {17, 13}, {22, 18}, {32, 6}},
      {{10, 10, 24, 48}, {15, 35}, {20, 40}, {30, 28}},
      {{0, 0, 24, 24}, {5, 13}, {10, 18}, {20, 6}},
      {{-4, 2, 12, 12}, {-1.5, 8.5}, {1, 11}, {6, 5}},
  };
  for (const auto& c : cases) {
    const auto d = pintar(c.r);
    ASSERT_EQ(d.size(), 1u);
    const auto pts = d[0].puntos();
    ASSERT_EQ(pts.size(), 3u);
    expect_pt(pts[0], c.a, "first");
    expect_pt(pts[1], c.b, "second");
    expect_pt(pts[2], c.c, "third");
  }
}

TEST(PaintIcon, StrokeStyleAndBrush) {
  const auto d = pintar({0, 0, 24, 24});
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d[0].stroke());
  EXPECT_FLOAT_EQ(d[0].width(), 1.8f);
  EXPECT_EQ(d[0].join(), unsigned(sc::Join::Round));
  EXPECT_EQ(d[0].start_cap(), unsigned(sc::Cap::Round));
  EXPECT_EQ(d[0].end_cap(), unsigned(sc::Cap::Round));
  EXPECT_EQ(d[0].miter, 4.0f);
  EXPECT_EQ(d[0].dashes, 0u);
  EXPECT_EQ(d[0].dash_offset, 0.0f);
  EXPECT_EQ(d[0].brush, sc::DrawTag::Color);
  EXPECT_EQ(d[0].color[0], 0.25f);
  EXPECT_EQ(d[0].color[2], 0.75f);
  // The path keeps grid units: the transform carries the scale.
  EXPECT_EQ(d[0].path[0].xy, (std::vector<float>{5, 13}));

  // Twice the square, twice the painted line: the width stays in grid units under a doubled scale.
  const auto big = pintar({0, 0, 48, 48});
  EXPECT_FLOAT_EQ(big[0].width(), d[0].width());
  EXPECT_FLOAT_EQ(big[0].transform.m[0], 2 * d[0].transform.m[0]);
  EXPECT_FLOAT_EQ(big[0].transform.m[3], 2 * d[0].transform.m[3]);
}

TEST(PaintIcon, NothingForEmptyRectanglesOrWidths) {
  struct {
    PaintRect r;
    float width;
  } cases[] = {{{0, 0, 0, 24}, 1.8f},   {{0, 0, 24, 0}, 1.8f},   {{0, 0, -5, 24}, 1.8f}, {{0, 0, 24, 24}, 0.0f},
               {{0, 0, 24, 24}, -1.0f}, {{0, 0, 24, 24}, NAN},   {{0, 0, NAN, NAN}, 1.8f},
               // A NaN side takes the other, but the square's offset along it is not a number:
               // the scene drops the command.
               {{0, 0, NAN, 24}, 1.8f}};
  for (const auto& c : cases) EXPECT_TRUE(pintar(c.r, Icon::check, c.width).empty()) << c.r.width << "x" << c.r.height;
}

TEST(PaintIcon, ClockAtReducesTheTime) {
  sc::Scene a, b;
  paint_clock_at(a, {0, 0, 24, 24}, kInk, 1.6f, 15, 0);
  paint_clock_at(b, {0, 0, 24, 24}, kInk, 1.6f, 3, 0);
  EXPECT_EQ(a.encoding().path_data, b.encoding().path_data);
  const auto d = lectura::leer(a);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].path.size(), 33u);
  sc::Scene none;
  paint_clock_at(none, {0, 0, 0, 0}, kInk, 1.6f, 3, 0);
  EXPECT_TRUE(none.encoding().path_tags.empty());
}

TEST(PaintIcon, AllIconsGolden) {
  // The 120 icons in fg_text on the Dark background, 12 to a row.
  const auto dark = quandor_theme::Theme::default_();
  for (int side : {24, 48}) {
    const int cell = side + 4;
    sc::Scene s;
    for (int i = 0; i < kIconCount; ++i)
      paint_icon(s, {float(2 + (i % 12) * cell), float(2 + (i / 12) * cell), float(side), float(side)},
                 static_cast<Icon>(i), dark.fg_text, 1.6f);
    const auto img = golden::render(s, 12 * cell, 10 * cell, to_scene(dark.bg_app));
    golden::compare(img, std::string(TEST_DATA_DIR) + "/icons_" + std::to_string(side) + ".png");
  }
}

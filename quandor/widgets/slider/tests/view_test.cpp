// The slider's row through fake pointer events and its pixels through the CPU scene
// rasteriser against a committed picture (MORVEX_UPDATE_GOLDENS=1 rewrites it).
#include <gtest/gtest.h>

#include <filesystem>

#include "golden.hpp"
#include "quandor_widget_slider/slider.hpp"
#include "test_view.hpp"

using namespace quandor_widget_slider;
namespace qc = quandor_compositor;

namespace {

Message amount(float a) { return Message(a); }

prueba::MountedView row(float value, float min, float max, const SliderPalette& p = {}) {
  return prueba::montar(prueba::ventana(slider_view("Opacidad", value, min, max, p, amount), 320, 26), 320, 26);
}

std::optional<std::size_t> track(const prueba::MountedView& m) {
  return m.buscar([](const qc::MountedNode& n) { return bool(n.raro().draggable); });
}

// The filled part's width as a fraction of the track's.
float filled(const prueba::MountedView& m) {
  const auto t = track(m);
  EXPECT_TRUE(t.has_value());
  const auto tb = m.caja(*t), fb = m.caja(*t + 1);
  return fb->w / tb->w;
}

std::vector<float> amounts(const std::vector<qc::Message>& ms) {
  std::vector<float> out;
  for (const auto& m : ms) out.push_back(*m.como<float>());
  return out;
}

}  // namespace

TEST(SliderView, RowLayoutAndAccessibility) {
  const auto m = row(0.5f, 0, 1);
  const auto root = m.with_role(qc::Role::Slider);
  ASSERT_TRUE(root);
  EXPECT_EQ(m.etiqueta(*root), "Opacidad");
  EXPECT_EQ(*m.nodes()[*root].semantics->value, "+0.50");
  const auto t = track(m);
  ASSERT_TRUE(t);
  // Label 80, gap 8, track 120 centred in a 26-high row at height 12.
  EXPECT_EQ(m.caja(*t)->x, 88);
  EXPECT_EQ(m.caja(*t)->w, 120);
  EXPECT_EQ(m.caja(*t)->y, 7);
  EXPECT_EQ(m.caja(*t)->h, 12);
  const auto value = m.buscar([](const qc::MountedNode& n) { return n.text && n.text->text == "+0.50"; });
  ASSERT_TRUE(value);
  EXPECT_EQ(m.nodes()[*value].text->align, 2);
}

TEST(SliderView, FilledFraction) {
  const float eps = 1.1920929e-7f;
  struct {
    float value, min, max, want;
  } cases[] = {
      {0, 0, 100, 0},      {100, 0, 100, 1}, {150, 0, 100, 1},   {-5, 0, 100, 0}, {25, 0, 100, 0.25f},
      {3, 3, 3, 0},        {2, 3, 3, 0},     {3 + 4 * eps, 0, 0, 1}, {1, 1, 1 - eps, 0},
  };
  for (auto c : cases) EXPECT_FLOAT_EQ(filled(row(c.value, c.min, c.max)), c.want) << c.value << " in " << c.min << ".." << c.max;
  // min = max: anything at least the epsilon above fills the track.
  EXPECT_FLOAT_EQ(filled(row(eps, 0, 0)), 1);
}

TEST(SliderView, DragReportsTheChangeOfEachMove) {
  const auto m = row(0, 0, 100);
  const auto t = track(m);
  ASSERT_TRUE(t);
  const auto b = *m.caja(*t);
  const float x = b.x + 5, y = b.y + b.h / 2;
  // +12 px is 10 of a range of 100 over 120 px, a further +6 px is 5 more; the release says nothing.
  EXPECT_EQ(amounts(m.drag(x, y, {{12, 0}, {6, 3}})), (std::vector<float>{10, 5}));
  // The next drag starts from nothing.
  EXPECT_EQ(amounts(m.drag(x, y, {{12, 0}})), (std::vector<float>{10}));
  EXPECT_EQ(amounts(m.drag(x, y, {{0, 9}, {-24, 0}, {6, 0}})), (std::vector<float>{0, -20, 5}));
  // A press without movement sends nothing.
  EXPECT_TRUE(m.drag(x, y, {}).empty());
}

TEST(SliderView, ReportsOfOneDragAddUpToTheTravel) {
  // Uneven steps over an uneven range: the sum of the reports is the travel converted.
  const auto h = slider_drag(7.3f, 97, amount);
  float sum = 0;
  const float steps[] = {0.3f, 1.7f, -0.4f, 3.1f, 0.01f, 5.5f, -2.2f, 0.9f};
  float travel = 0;
  for (float s : steps) {
    travel += s;
    sum += *(*h)(qc::DragPhase::Move, s, 0).como<float>();
  }
  EXPECT_NEAR(sum, travel * 7.3f / 97, 1e-5);
  EXPECT_FALSE((*h)(qc::DragPhase::End, 0, 0).has_value());
}

TEST(SliderView, TrackWidthAtMostZeroCountsAsOne) {
  for (float w : {0.0f, -40.0f}) {
    SliderPalette p;
    p.track_width = w;
    const auto m = row(0, 0, 100, p);
    const auto t = track(m);
    ASSERT_TRUE(t);
    EXPECT_EQ(m.caja(*t)->w, 1);
    EXPECT_EQ(amounts(m.drag(m.caja(*t)->x + 0.5f, m.caja(*t)->y + 6, {{2, 0}})), (std::vector<float>{200}));
  }
}

TEST(SliderView, PlainAndGradientPicture) {
  SliderPalette plain;
  SliderPalette degradado;
  degradado.gradient = std::vector<Color>{quandor_theme::rgba8(40, 40, 220), quandor_theme::rgba8(40, 200, 200),
                                          quandor_theme::rgba8(230, 220, 60), quandor_theme::rgba8(230, 60, 50)};
  std::vector<View> rows;
  for (const SliderPalette* p : {&plain, &degradado})
    for (float v : {0.0f, 50.0f, 100.0f}) rows.push_back(slider_view("Tamaño", v, 0, 100, *p, amount));
  View col = View::new_()
                 .flex_direction(platform::layout::FlexDirection::column)
                 .width_px(300)
                 .height_px(200)
                 .padding_px(8)
                 .gap_px(6)
                 .children(std::move(rows));
  golden::compare(prueba::montar(std::move(col), 300, 200).raster({0.07f, 0.08f, 0.1f, 1}),
                  std::filesystem::path(TEST_DATA_DIR) / "sliders.png");
}

// The segmented control: which segment is selected, pressed and glossed, the messages per
// segment, the gloss painter, and a picture.
#include "quandor_widget_segmented/segmented.hpp"

#include <gtest/gtest.h>

#include "golden.hpp"
#include "reading.hpp"
#include "test_view.hpp"

namespace qs = quandor_widget_segmented;
namespace qc = quandor_compositor;
using prueba::montar;
using prueba::ventana;

namespace {

struct Chosen {
  std::size_t i;
};

const qs::SegmentedPalette kPalette{quandor_theme::rgba8(36, 42, 56), quandor_theme::rgba8(110, 140, 220),
                                   {1, 1, 1, 1}, quandor_theme::rgba8(140, 152, 170),
                                   quandor_theme::rgba8(54, 64, 86)};

prueba::MountedView control(const std::vector<std::string>& labels, std::size_t selected, int* calls = nullptr) {
  return montar(ventana(qs::segmented_view(labels, selected,
                                           [calls](std::size_t i) {
                                             if (calls) ++*calls;
                                             return qc::Message(Chosen{i});
                                           },
                                           kPalette),
                        300, 40),
                300, 40);
}

std::vector<std::size_t> tabs(const prueba::MountedView& p) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.nodes().size(); ++i)
    if (p.nodes()[i].semantics && p.nodes()[i].semantics->role == qc::Role::Tab) out.push_back(i);
  return out;
}

}  // namespace

TEST(Segmented, SelectionPressedFillAndGloss) {
  struct Case {
    std::size_t selected;
    std::vector<bool> want;
  };
  const std::vector<std::string> labels{"Izquierda", "Centro", "Derecha"};
  for (const Case& c : {Case{1, {false, true, false}}, Case{0, {true, false, false}},
                        Case{3, {false, false, false}}, Case{99, {false, false, false}}}) {
    SCOPED_TRACE(c.selected);
    int calls = 0;
    const auto p = control(labels, c.selected, &calls);
    EXPECT_EQ(calls, 3);
    const auto t = tabs(p);
    ASSERT_EQ(t.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& n = p.nodes()[t[k]];
      EXPECT_EQ(p.etiqueta(t[k]), labels[k]);
      EXPECT_EQ(n.semantics->pressed, c.want[k] ? qc::Tri::True : qc::Tri::False);
      EXPECT_EQ(n.background.has_value(), c.want[k]);
      EXPECT_EQ(bool(n.painter), c.want[k]);
      EXPECT_EQ(n.hover_background.has_value(), !c.want[k]);
      const auto text = c.want[k] ? kPalette.selected_text : kPalette.text;
      EXPECT_EQ(n.text->color.r, text.r);
      EXPECT_EQ(n.text->size, 11.5f);
      const auto m = p.click(p.caja(t[k])->x + 3, 20);
      ASSERT_TRUE(m.como<Chosen>());
      EXPECT_EQ(m.como<Chosen>()->i, k);
    }
  }
}

TEST(Segmented, TrackAndSegmentsShareTheWidth) {
  const auto p = control({"a", "b", "c"}, 0);
  const auto t = tabs(p);
  ASSERT_EQ(t.size(), 3u);
  // 300 wide, 2 of padding on both sides and two gaps of 2: 292 for three segments.
  float total = 0;
  for (auto i : t) {
    EXPECT_EQ(p.caja(i)->h, 24);
    total += p.caja(i)->w;
  }
  EXPECT_NEAR(total, 292, 1);
  EXPECT_EQ(p.caja(t[0])->x, 2);
}

TEST(Segmented, NoLabelsGiveAnEmptyTrack) {
  const auto p = control({}, 0);
  EXPECT_TRUE(tabs(p).empty());
}

TEST(Segmented, GlossPainter) {
  const auto p = control({"a", "b"}, 0);
  const auto& painter = p.nodes()[tabs(p)[0]].painter;
  platform::scene::Scene s;
  (*painter)(s, prueba::ts(), {10, 4, 80, 24});
  const auto d = lectura::leer(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].line[1], 4);
  EXPECT_FLOAT_EQ(d[0].line[3], 16);  // straight down to half the height
  ASSERT_EQ(d[0].stops.size(), 2u);
  EXPECT_FLOAT_EQ(d[0].stops[0].color.a, 28 / 255.0f);
  EXPECT_EQ(d[0].stops[1].color.a, 0);
  for (qc::PaintRect r : {qc::PaintRect{0, 0, 0, 24}, qc::PaintRect{0, 0, 80, 0}}) {
    platform::scene::Scene e;
    (*painter)(e, prueba::ts(), r);
    EXPECT_TRUE(e.encoding().draw_tags.empty());
  }
}

TEST(Segmented, Golden) {
  const auto p = control({"Fijo", "Flotante", "Auto"}, 1);
  const auto t = tabs(p);
  golden::compare(p.raster({0.07f, 0.08f, 0.11f, 1}, t.at(2)), std::filesystem::path(TEST_DATA_DIR) / "segmented.png");
}

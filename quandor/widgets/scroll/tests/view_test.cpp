// scroll_y through fake pointer events: thumb drags, track pages and wheel steps, the rest it
// hands to the next scrollable node, inputs that are not numbers, and its pixels.
#include "quandor_widget_scroll/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "golden.hpp"
#include "test_view.hpp"

namespace qs = quandor_widget_scroll;
namespace qc = quandor_compositor;
using prueba::montar;
using prueba::ventana;

namespace {

struct Delta {
  float d;
};
struct Exterior {
  float d;
};

constexpr float kAncho = 300;

qc::View filas(int n, float alto) {
  std::vector<qc::View> kids;
  for (int i = 0; i < n; ++i) {
    const float g = i % 2 ? 0.16f : 0.22f;
    kids.push_back(qc::View::new_()
                       .width(platform::layout::Dimension::percent(100))
                       .height_px(alto)
                       .flex_shrink(0)
                       .background({g, g + 0.02f, g + 0.06f, 1})
                       .text_aligned("fila " + std::to_string(i), 13, {0.85f, 0.88f, 0.92f, 1}, 0));
  }
  return qc::View::new_()
      .flex_direction(platform::layout::FlexDirection::column)
      .width(platform::layout::Dimension::percent(100))
      .children(std::move(kids));
}

prueba::MountedView panel(float offset, float content, float visible) {
  return montar(ventana(qs::scroll_y(offset, content, visible, filas(int(std::ceil(content / 38)), 38),
                                     qs::ScrollPalette::default_(), [](float d) { return qc::Message(Delta{d}); }),
                        kAncho, 600),
                kAncho, 600);
}

std::vector<float> deltas(const std::vector<qc::Message>& ms) {
  std::vector<float> out;
  for (const auto& m : ms) {
    const Delta* d = m.como<Delta>();
    out.push_back(d ? d->d : std::numeric_limits<float>::quiet_NaN());
  }
  return out;
}
std::optional<float> delta(const qc::Message& m) {
  if (const Delta* d = m.como<Delta>()) return d->d;
  return std::nullopt;
}

}  // namespace

TEST(ScrollY, BarGeometryAndNodes) {
  struct Case {
    float offset, content, visible;
    bool bar;
    float thumb_top, thumb_len;
  };
  const Case cases[] = {
      {0, 1140, 570, true, 0, 285},
      {285, 1140, 570, true, 143, 285},  // 142.5, rounded by layout
      {570, 1140, 570, true, 285, 285},
      {0, 570, 570, false, 0, 0},   // exactly the viewport: no bar
      {0, 300, 570, false, 0, 0},
      {0, 100, 20, true, 0, 20},    // under 28 visible: the thumb fills the track
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.content << " " << c.visible);
    const auto p = panel(c.offset, c.content, c.visible);
    const auto track = p.with_role(qc::Role::Slider);
    ASSERT_EQ(track.has_value(), c.bar);
    const auto outer = p.buscar([](const qc::MountedNode& n) { return bool(n.raro().on_scroll); });
    ASSERT_TRUE(outer);
    EXPECT_TRUE(p.nodes()[*outer].clip);
    EXPECT_EQ(p.caja(*outer)->h, c.visible);
    EXPECT_EQ(p.caja(*outer)->w, kAncho);
    if (!c.bar) continue;
    EXPECT_EQ(p.etiqueta(*track), "Barra de desplazamiento");
    const auto tb = *p.caja(*track);
    EXPECT_EQ(tb.x, kAncho - 10);
    EXPECT_EQ(tb.w, 10);
    EXPECT_EQ(tb.h, c.visible);
    const auto thumb = p.buscar([](const qc::MountedNode& n) { return bool(n.raro().draggable); });
    ASSERT_TRUE(thumb);
    EXPECT_FLOAT_EQ(p.caja(*thumb)->y, c.thumb_top);
    EXPECT_FLOAT_EQ(p.caja(*thumb)->h, c.thumb_len);
    const auto& tn = p.nodes()[*thumb];
    EXPECT_EQ(tn.radius, 5);
    EXPECT_FLOAT_EQ(tn.background->a, 0.55f);  // thumb alpha 1 × 0.55
    EXPECT_EQ(tn.hover_background->b, qs::ScrollPalette::default_().thumb_hover.b);
  }
}

TEST(ScrollY, ContentSlidesUpByTheOffset) {
  const auto p = panel(100, 1140, 570);
  const auto row0 = p.buscar([](const qc::MountedNode& n) { return n.text && n.text->text == "fila 0"; });
  ASSERT_TRUE(row0);
  EXPECT_EQ(p.caja(*row0)->y, -100);
}

TEST(ScrollY, ThumbDragsAndTrackClicks) {
  struct Case {
    const char* what;
    float offset, content, visible;
    enum { Drag, Click } kind;
    float y;
    std::vector<std::pair<float, float>> moves;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"drag 3 with ratio 2", 0, 1140, 570, Case::Drag, 100, {{0, 3}}, {6}},
      {"drag up and sideways", 285, 1140, 570, Case::Drag, 200, {{2, -4}, {5, 0}, {0, 1}}, {-8, 0, 2}},
      {"drag with a thumb filling the track", 0, 100, 20, Case::Drag, 10, {{0, 3}}, {0}},
      {"drag that only ends", 0, 1140, 570, Case::Drag, 100, {}, {}},
      {"track below the thumb", 0, 1140, 570, Case::Click, 400, {}, {513}},
      {"on the thumb", 0, 1140, 570, Case::Click, 100, {}, {}},
      {"track above the thumb", 570, 1140, 570, Case::Click, 100, {}, {-513}},
      {"track under the middle thumb", 285, 1140, 570, Case::Click, 500, {}, {513}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = panel(c.offset, c.content, c.visible);
    if (c.kind == Case::Drag) {
      EXPECT_EQ(deltas(p.drag(kAncho - 5, c.y, c.moves)), c.want);
    } else {
      std::vector<qc::Message> got;
      if (auto m = p.click(kAncho - 5, c.y)) got.push_back(std::move(m));
      EXPECT_EQ(deltas(got), c.want);
    }
  }
}

TEST(ScrollY, TrackHandlerPagesOnlyOutsideTheThumb) {
  const auto p = panel(285, 1140, 570);  // thumb 142.5 .. 427.5
  const auto& h = *p.nodes()[*p.with_role(qc::Role::Slider)].raro().on_click_at;
  struct Case { float y; std::optional<float> want; };
  for (Case c : {Case{142, -513.0f}, Case{142.5f, {}}, Case{427.5f, {}}, Case{428, 513.0f}})
    EXPECT_EQ(delta(h(5, c.y, 10, 570)), c.want) << c.y;
}

TEST(ScrollY, WheelConsumesUpToTheEndAndHandsBackTheRest) {
  struct Case {
    float offset, content, visible, dx, dy;
    std::optional<float> want;
    float rest_dx, rest_dy;
  };
  const Case cases[] = {
      {10, 1140, 570, 0, -1, -10.0f, 0, -38.0f / 48},
      {10, 1140, 570, 0.5f, 2, 96.0f, 0.5f, 0},
      {560, 1140, 570, 0, 1, 10.0f, 0, 38.0f / 48},
      {570, 1140, 570, 0, 1, {}, 0, 1},          // at the end: nothing, all of it back
      {0, 1140, 570, 0, -1, {}, 0, -1},          // at the top, upward
      {0, 300, 570, 0.25f, 3, {}, 0.25f, 3},    // nothing to scroll
      {0, 1140, 570, 0, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " dy " << c.dy);
    const auto p = panel(c.offset, c.content, c.visible);
    const auto r = p.scroll_at(100, 100, c.dx, c.dy);
    ASSERT_TRUE(r);
    EXPECT_EQ(delta(r->msg), c.want);
    EXPECT_FLOAT_EQ(r->rest_dx, c.rest_dx);
    EXPECT_FLOAT_EQ(r->rest_dy, c.rest_dy);
  }
}

TEST(ScrollY, RestReachesTheEnclosingScrollable) {
  // An inner panel 10 px short of its end inside an outer one: one step scrolls the inner by
  // 10 and the outer by the remaining 38.
  auto inner = qs::scroll_y(560, 1140, 570, filas(30, 38), qs::ScrollPalette::default_(),
                            [](float d) { return qc::Message(Delta{d}); });
  std::vector<qc::View> kids;
  kids.push_back(std::move(inner));
  auto content = qc::View::new_()
                     .flex_direction(platform::layout::FlexDirection::column)
                     .width(platform::layout::Dimension::percent(100))
                     .height_px(2000)
                     .children(std::move(kids));
  const auto p = montar(ventana(qs::scroll_y(0, 2000, 600, std::move(content), qs::ScrollPalette::default_(),
                                             [](float d) { return qc::Message(Exterior{d}); }),
                                kAncho, 600),
                        kAncho, 600);
  const auto ms = p.wheel(100, 100, 0, 1);
  ASSERT_EQ(ms.size(), 2u);
  ASSERT_TRUE(ms[0].como<Delta>());
  EXPECT_FLOAT_EQ(ms[0].como<Delta>()->d, 10);
  ASSERT_TRUE(ms[1].como<Exterior>());
  EXPECT_FLOAT_EQ(ms[1].como<Exterior>()->d, 38);
}

TEST(ScrollY, NumbersThatAreNotFiniteNeverReachLayoutOrAMessage) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case { float offset, content, visible; };
  for (Case c : {Case{nan, 1140, 570}, Case{10, nan, 570}, Case{10, 1140, nan}, Case{inf, 1140, 570},
                 Case{-inf, 1140, 570}, Case{-50, 1140, 570}, Case{10, -1140, 570}, Case{5, 1140, -3}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.content << " " << c.visible);
    const auto p = panel(c.offset, c.content, c.visible);
    for (std::size_t i = 0; i < p.nodes().size(); ++i)
      if (auto b = p.caja(i)) {
        EXPECT_TRUE(std::isfinite(b->x) && std::isfinite(b->y) && std::isfinite(b->w) && std::isfinite(b->h)) << i;
      }
    for (float dy : {1.0f, -1.0f, nan, inf})
      if (auto r = p.scroll_at(100, 10, 0, dy)) {
        if (auto d = delta(r->msg)) {
          EXPECT_TRUE(std::isfinite(*d));
        }
        EXPECT_FALSE(std::isnan(r->rest_dy));
      }
    for (auto& m : p.drag(kAncho - 5, 5, {{0, nan}, {0, inf}, {0, 2}})) {
      if (auto d = delta(m)) {
        EXPECT_TRUE(std::isfinite(*d));
      }
    }
  }
}

TEST(ScrollY, GoldensAtTopMiddleAndEnd) {
  struct Case { const char* name; float offset; std::optional<bool> hover_thumb; };
  for (Case c : {Case{"scroll_top", 0, {}}, Case{"scroll_middle", 285, true}, Case{"scroll_end", 570, {}}}) {
    SCOPED_TRACE(c.name);
    const auto p = montar(ventana(qs::scroll_y(c.offset, 1140, 570, filas(30, 38), qs::ScrollPalette::default_(),
                                               [](float d) { return qc::Message(Delta{d}); }),
                                  200, 570),
                          200, 570);
    std::optional<std::size_t> hovered;
    if (c.hover_thumb) hovered = p.buscar([](const qc::MountedNode& n) { return bool(n.raro().draggable); });
    golden::compare(p.raster({0.05f, 0.06f, 0.08f, 1}, hovered),
                    std::filesystem::path(TEST_DATA_DIR) / (std::string(c.name) + ".png"));
  }
}

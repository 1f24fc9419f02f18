/*
 * Drives the hero and ripple registries frame by frame with hand-built nodes, hand-set rectangles
 * and explicit times, so neither a clock nor a layout pass is involved. The hero registry
 * remembers the rectangle a key had in the previous call; when it has changed, reconcile puts a
 * transform on the node that starts at the old place and eases to the new one. The ripple registry
 * collects splashes through trigger, and paint draws them and drops those that are over. Both
 * report whether something is still running, and both carry state from call to call, so the order
 * of calls and times in a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "quandor_compositor/hero.hpp"
#include "quandor_compositor/ripple.hpp"

using namespace quandor_compositor;
namespace qc = quandor_compositor;
using qc::Instant;
using quandor_layout::ComputedLayout;
using quandor_layout::Rect;

namespace {

// An hour past the default Instant, so no test time can be mistaken for a default-constructed one.
const Instant T0 = Instant{} + std::chrono::hours(1);
Instant at_ms(long ms) { return T0 + std::chrono::milliseconds(ms); }

// A list of one node whose layout id, 1, is the one layout_with fills in. Linear easing keeps the
// expected values plain fractions of the duration.
std::vector<qc::MountedNode> hero_node(std::uint64_t key, long ms) {
  std::vector<qc::MountedNode> v(1);
  v[0].layout_id = 1;
  v[0].subtree_end = 1;
  v[0].rare_mut().hero = qc::HeroSpec{key, qc::anim::linear, qc::Duracion::ms(std::uint64_t(ms))};
  return v;
}

ComputedLayout layout_with(Rect r) {
  ComputedLayout l;
  l.insert(1, r);
  return l;
}

}  // namespace

TEST(Hero, BackTransformAndDegenerateBoxes) {
  // The first box is the present one, the second the one to start from. The scale is 100 / 200 =
  // 0.5, and the offset runs between centres, from (300, 100) to (50, 50), which gives -250 and
  // -50; the transform is thus meant to apply about the node's centre.
  const auto b = qc::hero::back_transform(Rect{200, 0, 200, 200}, Rect{0, 0, 100, 100});
  EXPECT_EQ(b, (qc::Affine{0.5, 0, 0, 0.5, -250, -50}));
  // A present width of 0 has to give a large finite scale, 1e6, and not an infinite one.
  const auto z = qc::hero::back_transform(Rect{0, 0, 0, 10}, Rect{0, 0, 1, 10});
  EXPECT_DOUBLE_EQ(z.a, 1e6);
}

TEST(Hero, TravelsFromTheOldRectangle) {
  qc::HeroRegistry reg;
  auto nodes = hero_node(9, 300);
  // A first sighting has no earlier rectangle, so there is nothing to travel from.
  EXPECT_FALSE(reg.reconcile(nodes, layout_with({0, 0, 100, 100}), at_ms(0)));
  EXPECT_FALSE(nodes[0].raro().transform);
  EXPECT_FALSE(reg.reconcile(nodes, layout_with({0, 0, 100, 100}), at_ms(10)));  // same place: nothing

  const auto moved = layout_with({200, 0, 200, 200});
  struct Step { long ms; std::optional<qc::Affine> want; bool running; };
  // The travel starts at the frame that first sees the move, 20 ms. At 170 ms half of the 300 ms
  // has passed: the box stands at (100, 0) with side 150, so the scale is 150 / 200 and the centre
  // is 125 and 25 short. At 320 ms it has arrived and no transform remains.
  const Step steps[] = {
      {20, qc::Affine{0.5, 0, 0, 0.5, -250, -50}, true},
      {170, qc::Affine{0.75, 0, 0, 0.75, -125, -25}, true},
      {320, std::nullopt, false},
      {400, std::nullopt, false},
  };
  for (const Step& s : steps) {
    // Cleared as on a freshly mounted node, so whatever is read below was written by this call.
    nodes[0].rare_mut().transform.reset();
    EXPECT_EQ(reg.reconcile(nodes, moved, at_ms(s.ms)), s.running) << s.ms;
    ASSERT_EQ(nodes[0].raro().transform.has_value(), s.want.has_value()) << s.ms;
    if (s.want) {
      const qc::Affine& m = *nodes[0].raro().transform;
      for (auto [got, want] : {std::pair{m.a, s.want->a}, {m.d, s.want->d}, {m.e, s.want->e}, {m.f, s.want->f}})
        EXPECT_NEAR(got, want, 1e-4) << s.ms;
    }
  }
  EXPECT_TRUE(reg.tweens.empty());
}

TEST(Hero, SecondMoveRestartsFromPreviousLayoutRectangle) {
  qc::HeroRegistry reg;
  auto nodes = hero_node(9, 300);
  reg.reconcile(nodes, layout_with({0, 0, 100, 100}), at_ms(0));
  reg.reconcile(nodes, layout_with({200, 0, 200, 200}), at_ms(10));
  // The first travel is 90 of 300 ms in, but the new one starts from the rectangle laid out in the
  // previous frame, not from the place reached on the way, and its clock restarts at 100 ms.
  reg.reconcile(nodes, layout_with({0, 300, 100, 100}), at_ms(100));
  EXPECT_EQ(reg.tweens.at(9).from, (Rect{200, 0, 200, 200}));
  EXPECT_EQ(reg.tweens.at(9).start, at_ms(100));
}

TEST(Hero, MissingForOneFrameDoesNotTravel) {
  qc::HeroRegistry reg;
  auto nodes = hero_node(9, 300);
  reg.reconcile(nodes, layout_with({0, 0, 100, 100}), at_ms(0));
  auto other = hero_node(5, 300);  // a different key in the gap frame
  reg.reconcile(other, layout_with({0, 0, 10, 10}), at_ms(10));
  // Key 9 was absent from the call before, so its rectangle has been forgotten and this counts as
  // a first sighting.
  EXPECT_FALSE(reg.reconcile(nodes, layout_with({200, 0, 200, 200}), at_ms(20)));
  EXPECT_FALSE(nodes[0].raro().transform);
}

TEST(Hero, ZeroDurationCompletesInTheFirstFrame) {
  qc::HeroRegistry reg;
  auto nodes = hero_node(9, 0);
  reg.reconcile(nodes, layout_with({0, 0, 100, 100}), at_ms(0));
  // A transform is planted beforehand to show that a travel which ends at once also clears the
  // node; without it an untouched field would pass too.
  nodes[0].rare_mut().transform = qc::Affine::scale(3);
  EXPECT_FALSE(reg.reconcile(nodes, layout_with({200, 0, 200, 200}), at_ms(0)));
  EXPECT_FALSE(nodes[0].raro().transform);
  EXPECT_TRUE(reg.tweens.empty());
}

TEST(Hero, RepeatedKeyDoesNotKeepAVanishedRectangle) {
  qc::HeroRegistry reg;
  std::vector<qc::MountedNode> two(2);
  for (std::size_t i = 0; i < 2; ++i) {
    two[i].layout_id = i + 1;
    two[i].rare_mut().hero = qc::HeroSpec{i + 1, qc::anim::linear, qc::Duracion::ms(300)};
  }
  ComputedLayout l;
  l.insert(1, {0, 0, 10, 10});
  l.insert(2, {50, 0, 10, 10});
  reg.reconcile(two, l, at_ms(0));
  two[1].rare_mut().hero->key = 1;  // key 2 vanishes, key 1 is seen twice
  // This frame sees two nodes and two rectangles are remembered, so comparing counts alone would
  // not reveal that key 2 is gone.
  reg.reconcile(two, l, at_ms(10));
  EXPECT_FALSE(reg.last_rects.contains(2));
}

// ---- ripples ----

namespace {

// One node with layout id 1 and a ripple spec under key 11; a test must trigger with that key for
// paint to find the view. A radius of 0 leaves the corners square.
struct RippleFixture {
  std::vector<qc::MountedNode> nodes = std::vector<qc::MountedNode>(1);
  ComputedLayout layout;
  qc::RippleRegistry reg;
  RippleFixture(Rect r, double radius = 0) {
    nodes[0].layout_id = 1;
    nodes[0].subtree_end = 1;
    nodes[0].radius = radius;
    nodes[0].rare_mut().ripple = qc::RippleSpec{qc::Color{0, 0, 1, 0.3f}, 11, qc::Duracion::ms(400)};
    layout.insert(1, r);
  }
};

}  // namespace

TEST(Ripple, GrowsAndFadesFromTheCentre) {
  RippleFixture f({0, 0, 100, 40});
  f.reg.trigger(11, 50, 20, f.nodes[0].raro().ripple->color, qc::Duracion::ms(400), at_ms(0));
  const auto& s = f.reg.splashes[0];
  EXPECT_FLOAT_EQ(s.raw(at_ms(200)), 0.5f);
  // The press is at the centre, so every corner is equally far, and that distance is the full
  // radius. Halfway in time the eased share is 0.875, as a cubic ease-out gives, hence 47.1 px.
  const double reach = std::hypot(50.0, 20.0);
  EXPECT_NEAR(reach, 53.85, 0.01);
  EXPECT_NEAR(s.easing(s.raw(at_ms(200))) * reach, 47.1, 0.05);

  qc::Scene scene;
  EXPECT_TRUE(f.reg.paint(scene, f.nodes, f.layout, at_ms(200)));
  const auto pic = qc_fixture::render(scene, 100, 40, {0, 0, 0, 0});
  EXPECT_NEAR(pic.at(50, 20)[3], 0.15 * 255, 2);  // opacity 0.15
  EXPECT_NEAR(pic.at(5, 20)[3], 0.15 * 255, 2);   // 45.5 px out: inside the disc
  EXPECT_EQ(pic.at(1, 20)[3], 0);                 // 48.5 px out: beyond the radius
  EXPECT_EQ(pic.at(1, 1)[3], 0);

  qc::Scene later;
  // At exactly the full duration the splash is over: it adds no draw commands and leaves the
  // registry.
  EXPECT_FALSE(f.reg.paint(later, f.nodes, f.layout, at_ms(400)));
  EXPECT_TRUE(f.reg.splashes.empty());
  EXPECT_EQ(qc_fixture::draw_tags(later).size(), qc_fixture::draw_tags(qc::Scene{}).size());
}

TEST(Ripple, CornerPressReachesTheOppositeCorner) {
  RippleFixture f({10, 10, 100, 40});
  // The press is relative to the view, so (0, 0) is (10, 10) in the scene. Pixel (105, 47) is
  // about 102 px from there, which lies between the two radii below.
  f.reg.trigger(11, 0, 0, f.nodes[0].raro().ripple->color, qc::Duracion::ms(400), at_ms(0));
  qc::Scene early, late;
  f.reg.paint(early, f.nodes, f.layout, at_ms(100));  // radius ≈ 62
  f.reg.paint(late, f.nodes, f.layout, at_ms(300));   // radius ≈ 106 of the 107.7 diagonal
  const auto a = qc_fixture::render(early, 120, 60, {0, 0, 0, 0});
  const auto b = qc_fixture::render(late, 120, 60, {0, 0, 0, 0});
  EXPECT_EQ(a.at(105, 47)[3], 0);
  EXPECT_GT(b.at(105, 47)[3], 0);  // near the far corner
  EXPECT_EQ(b.at(5, 5)[3], 0);     // clipped to the view
}

TEST(Ripple, RoundedCornersClipTheDisc) {
  // A radius of 20 on a view 40 high makes both ends half circles: pixel (0, 0) lies outside that
  // shape, (50, 1) under the straight part of the top edge.
  RippleFixture f({0, 0, 100, 40}, 20);
  f.reg.trigger(11, 50, 20, f.nodes[0].raro().ripple->color, qc::Duracion::ms(400), at_ms(0));
  qc::Scene scene;
  f.reg.paint(scene, f.nodes, f.layout, at_ms(300));
  const auto pic = qc_fixture::render(scene, 100, 40, {0, 0, 0, 0});
  EXPECT_EQ(pic.at(0, 0)[3], 0);
  EXPECT_GT(pic.at(50, 1)[3], 0);
}

TEST(Ripple, ZeroDurationMissingViewAndOrder) {
  RippleFixture f({0, 0, 100, 40});
  f.reg.trigger(11, 5, 5, f.nodes[0].raro().ripple->color, {}, at_ms(0));
  qc::Scene scene;
  EXPECT_FALSE(f.reg.paint(scene, f.nodes, f.layout, at_ms(0)));  // done at once, never drawn

  f.reg.trigger(11, 10, 10, qc::Color{1, 0, 0, 0.3f}, qc::Duracion::ms(400), at_ms(0));
  f.reg.trigger(11, 60, 10, qc::Color{0, 1, 0, 0.3f}, qc::Duracion::ms(400), at_ms(10));
  qc::Scene two;
  EXPECT_TRUE(f.reg.paint(two, f.nodes, f.layout, at_ms(200)));
  const auto pic = qc_fixture::render(two, 100, 40, {0, 0, 0, 0});
  // This pixel is 25 px from both presses and both discs have grown past it, so the mix there
  // depends on the drawing order.
  const auto mid = pic.at(35, 10);
  EXPECT_GT(mid[1], mid[0]);  // the later disc lies on top

  std::vector<qc::MountedNode> gone;  // the view left the tree: kept, not drawn, dropped in time
  qc::Scene none;
  // True although nothing is drawn: the result tells of splashes still running, not of visible
  // ones.
  EXPECT_TRUE(f.reg.paint(none, gone, f.layout, at_ms(300)));
  EXPECT_EQ(qc_fixture::draw_tags(none).size(), 0u);
  // The later splash began at 10 ms and lasts 400, so 410 ms is the first moment when both are
  // over.
  EXPECT_FALSE(f.reg.paint(none, gone, f.layout, at_ms(410)));
}

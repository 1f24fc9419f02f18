#include "quandor_compositor/anim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qc = quandor_compositor;
using qc::Instant;
using std::chrono::milliseconds;

namespace {

const Instant T0 = Instant{} + std::chrono::hours(1);
Instant at(long ms) { return T0 + milliseconds(ms); }

qc::MountedNode keyed(std::uint64_t key, qc::AnimSpec spec = {}) {
  qc::MountedNode n;
  spec.key = key;
  n.rare_mut().enter = spec;
  n.subtree_end = 1;
  return n;
}

// A recording with one recognisable fill, to tell ghosts apart in the replay.
qc::Scene recording(float w = 10) {
  qc::Scene s;
  s.fill(platform::scene::Fill::NonZero, qc::Affine::identity(), qc::Color{1, 0, 0, 1}, std::nullopt,
         platform::geometry::Rect{0, 0, w, w});
  return s;
}

template <class... N>
std::vector<qc::MountedNode> list(N&&... n) {
  std::vector<qc::MountedNode> v;
  (v.push_back(std::move(n)), ...);
  return v;
}

bool scene_empty(const qc::Scene& s) {
  qc::Scene blank;
  return s.encoding().draw_tags.size() == blank.encoding().draw_tags.size();
}

}  // namespace

TEST(Anim, EaseOutCubicAndTiming) {
  EXPECT_FLOAT_EQ(qc::anim::ease_out_cubic(0.5f), 0.875f);
  EXPECT_EQ(qc::anim::eased_progress(T0, {}, nullptr, T0), 1.0f);  // zero duration: no easing call
  EXPECT_EQ(qc::anim::elapsed(at(10), at(5)), qc::Duracion{});
  struct Case { qc::Duracion e, d; bool reached; };
  for (Case c : {Case{{1, 0}, {0, 999'999'999}, true}, Case{{0, 5}, {1, 0}, false}, Case{{2, 3}, {2, 3}, true},
                 Case{{2, 2}, {2, 3}, false}})
    EXPECT_EQ(qc::anim::reached(c.e, c.d), c.reached);
}

TEST(Anim, EnterFadesIn) {
  qc::AnimRegistry reg;
  std::vector<qc::MountedNode> nodes;
  nodes.push_back(keyed(7));
  qc::View v = qc::View::new_().animated_enter(7, qc::Duracion::ms(160));
  nodes[0].rare_mut().enter = v.rare->enter;
  struct Step { long ms; float alpha; bool running; };
  for (Step s : {Step{0, 0.0f, true}, Step{80, 0.875f, true}, Step{160, 1.0f, false}, Step{300, 1.0f, false}}) {
    nodes[0].alpha.reset();
    EXPECT_EQ(reg.reconcile(nodes, at(s.ms)), s.running) << s.ms;
    EXPECT_NEAR(nodes[0].alpha.value_or(1.0f), s.alpha, 1e-6) << s.ms;  // no alpha: opaque
  }
  EXPECT_TRUE(reg.entries.at(7).done(at(160)));
}

TEST(Anim, GlideRetargetedMidWay) {
  qc::AnimRegistry reg;
  qc::AnimSpec spec;
  spec.duration = qc::Duracion::ms(200);
  spec.easing = qc::anim::linear;
  auto nodes = list(keyed(1, spec));
  nodes[0].background = qc::Color{0, 0, 0, 1};
  EXPECT_FALSE(reg.reconcile(nodes, at(0)));  // without animate_in: shown at once
  EXPECT_EQ(nodes[0].background, (qc::Color{0, 0, 0, 1}));

  nodes[0].background = qc::Color{1, 0, 0, 1};
  EXPECT_TRUE(reg.reconcile(nodes, at(0)));
  EXPECT_EQ(nodes[0].background->r, 0.0f);
  nodes[0].background = qc::Color{1, 0, 0, 1};
  reg.reconcile(nodes, at(100));
  EXPECT_NEAR(nodes[0].background->r, 0.5f, 1e-6);
  // A new target at 100 ms starts from the colour shown then.
  nodes[0].background = qc::Color{0, 1, 0, 1};
  reg.reconcile(nodes, at(100));
  EXPECT_NEAR(nodes[0].background->r, 0.5f, 1e-6);
  EXPECT_NEAR(nodes[0].background->g, 0.0f, 1e-6);
  nodes[0].background = qc::Color{0, 1, 0, 1};
  reg.reconcile(nodes, at(200));
  EXPECT_NEAR(nodes[0].background->r, 0.25f, 1e-6);
  EXPECT_NEAR(nodes[0].background->g, 0.5f, 1e-6);
  nodes[0].background = qc::Color{0, 1, 0, 1};
  EXPECT_FALSE(reg.reconcile(nodes, at(300)));
  EXPECT_EQ(nodes[0].background, (qc::Color{0, 1, 0, 1}));
}

TEST(Anim, ValueLerpRules) {
  qc::AnimEntry e;
  e.start = T0;
  e.duration = qc::Duracion::ms(100);
  e.easing = qc::anim::linear;
  e.from.transform = qc::Affine::translate(10, 0);
  e.from.alpha = 0.5f;
  e.to.background = qc::Color{0, 0, 1, 1};  // no "from" colour: the target's unchanged
  auto v = e.value(at(50));
  EXPECT_DOUBLE_EQ(v.transform->e, 5);  // towards the identity
  EXPECT_FLOAT_EQ(*v.alpha, 0.75f);     // towards 1
  EXPECT_EQ(v.background, e.to.background);
  qc::AnimEntry f;
  f.start = T0;
  f.duration = qc::Duracion::ms(100);
  f.easing = qc::anim::linear;
  f.to.transform = qc::Affine::scale(3);
  f.to.alpha = 0.0f;
  auto w = f.value(at(50));
  EXPECT_DOUBLE_EQ(w.transform->a, 2);  // from the identity
  EXPECT_FLOAT_EQ(*w.alpha, 0.5f);      // from 1
  EXPECT_FALSE(qc::AnimEntry{}.value(at(50)).transform);
}

TEST(Anim, NaNValuesRetargetEveryFrame) {
  qc::AnimValues a;
  a.alpha = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(qc::same_values(a, a));
  qc::AnimValues b, c;
  b.radius = 0.0;
  c.radius = -0.0;
  EXPECT_FALSE(qc::same_values(b, c));  // bit for bit
  EXPECT_TRUE(qc::same_values(b, b));
}

TEST(Anim, ExitGhostFadesAndMovesAboutItsCentre) {
  qc::AnimRegistry reg;
  qc::AnimSpec spec;
  spec.animate_out = true;
  spec.duration = qc::Duracion::ms(200);
  spec.easing = qc::anim::linear;
  spec.exit_transform = qc::Affine::scale(0.5);
  auto nodes = list(keyed(3, spec));
  reg.reconcile(nodes, at(0));
  auto live = reg.live_exit_nodes(nodes, at(0));
  ASSERT_EQ(live, (std::vector<qc::LiveExitNode>{{0, 1, 3}}));
  reg.store_live_exit_en(3, recording(), 50, 20, spec, at(0));
  EXPECT_FALSE(reg.toca_refrescar(3, at(119)));
  EXPECT_TRUE(reg.toca_refrescar(3, at(120)));
  EXPECT_TRUE(reg.live_exit_nodes(nodes, at(60)).empty());

  std::vector<qc::MountedNode> gone;
  EXPECT_TRUE(reg.reconcile(gone, at(10)));  // the recording becomes a ghost starting now
  ASSERT_TRUE(reg.ghosts.contains(3));
  const qc::Ghost& g = reg.ghosts.at(3);
  EXPECT_FLOAT_EQ(g.alpha(at(10)), 1.0f);
  EXPECT_FLOAT_EQ(g.alpha(at(110)), 0.5f);
  // Halfway: scale 0.75 about the pivot (50, 20).
  const qc::Affine m = *g.xf(at(110));
  EXPECT_DOUBLE_EQ(m.a, 0.75);
  EXPECT_DOUBLE_EQ(m.e, 50 - 0.75 * 50);
  EXPECT_DOUBLE_EQ(m.f, 20 - 0.75 * 20);
  const qc::Affine end = *g.xf(at(210));
  EXPECT_DOUBLE_EQ(end.e, 25);  // at the end: the full exit transform about the centre

  qc::Scene frame;
  EXPECT_TRUE(reg.replay_ghosts(frame, at(110), 100, 100));
  EXPECT_FALSE(scene_empty(frame));
  EXPECT_FALSE(reg.reconcile(gone, at(210)));  // done ghosts are dropped
  EXPECT_TRUE(reg.ghosts.empty());
}

TEST(Anim, ReappearingNodeCancelsItsGhost) {
  qc::AnimRegistry reg;
  qc::AnimSpec spec;
  spec.animate_out = true;
  spec.animate_in = true;
  spec.duration = qc::Duracion::ms(200);
  auto nodes = list(keyed(3, spec));
  reg.reconcile(nodes, at(0));
  reg.store_live_exit_en(3, recording(), 0, 0, spec, at(0));
  std::vector<qc::MountedNode> none;
  reg.reconcile(none, at(20));
  EXPECT_TRUE(reg.ghosts.contains(3));
  nodes[0].alpha.reset();
  reg.reconcile(nodes, at(40));
  EXPECT_FALSE(reg.ghosts.contains(3));
  EXPECT_EQ(nodes[0].alpha, 0.0f);  // enters anew
}

TEST(Anim, ZeroDurationGhostIsNeverDrawn) {
  qc::AnimRegistry reg;
  qc::AnimSpec spec;
  spec.animate_out = true;
  auto nodes = list(keyed(3, spec));
  reg.reconcile(nodes, at(0));
  reg.store_live_exit_en(3, recording(), 0, 0, spec, at(0));
  std::vector<qc::MountedNode> none;
  EXPECT_FALSE(reg.reconcile(none, at(0)));
  qc::Scene frame;
  EXPECT_FALSE(reg.replay_ghosts(frame, at(0), 100, 100));
  EXPECT_TRUE(scene_empty(frame));
}

TEST(Anim, ContentKeyCrossFadeWithUnderlayAndHold) {
  struct Case { bool underlay, hold; float alpha_mid; };
  for (Case c : {Case{true, false, 0.5f}, Case{true, true, 1.0f}, Case{false, false, 0.5f}}) {
    qc::AnimRegistry reg;
    qc::AnimSpec spec;
    spec.content_key = 1;
    spec.fade_in = true;
    spec.ghost_underlay = c.underlay;
    spec.hold_opacity = c.hold;
    spec.duration = qc::Duracion::ms(200);
    spec.easing = qc::anim::linear;
    auto nodes = list(keyed(5, spec));
    reg.reconcile(nodes, at(0));
    reg.store_live_exit_en(5, recording(), 0, 0, spec, at(0));
    spec.content_key = 2;
    spec.key = 5;
    nodes[0].rare_mut().enter = spec;
    EXPECT_TRUE(reg.reconcile(nodes, at(50)));
    EXPECT_EQ(nodes[0].alpha, 0.0f);  // restarted from opacity 0
    ASSERT_TRUE(reg.ghosts.contains(5));
    EXPECT_FALSE(reg.live_exits.contains(5));
    EXPECT_FLOAT_EQ(reg.ghosts.at(5).alpha(at(150)), c.alpha_mid);

    reg.prepare_underlays(nodes, at(150));
    EXPECT_EQ(bool(nodes[0].underlay), c.underlay);
    qc::Scene frame;
    EXPECT_TRUE(reg.replay_ghosts(frame, at(150), 100, 100));
    EXPECT_EQ(scene_empty(frame), c.underlay);  // an underlay ghost is not drawn over the scene
    if (c.hold) {
      EXPECT_FLOAT_EQ(reg.ghosts.at(5).alpha(at(250)), 0.0f);
    }
  }
}

TEST(Anim, RepeatedKeyDoesNotKeepAVanishedEntry) {
  qc::AnimRegistry reg;
  auto nodes = list(keyed(1), keyed(2));
  reg.reconcile(nodes, at(0));
  ASSERT_EQ(reg.entries.size(), 2u);
  auto next = list(keyed(1), keyed(1));  // 2 vanished, 1 seen twice
  reg.reconcile(next, at(10));
  EXPECT_EQ(reg.entries.size(), 1u);
  EXPECT_FALSE(reg.entries.contains(2));
}

TEST(Anim, StoreLiveExitUsesTheInjectedClock) {
  Instant now = at(42);
  qc::AnimRegistry reg([&] { return now; });
  reg.store_live_exit(9, recording(), 0, 0, qc::AnimSpec{});
  EXPECT_EQ(reg.live_exits.at(9).instant, at(42));
  reg.clear_exits();
  EXPECT_TRUE(reg.live_exits.empty());
}

// ---- size animations ----

namespace {
qc::View sized(float w, platform::layout::Dimension h, std::uint64_t key = 4) {
  qc::SizeAnimSpec spec;
  spec.key = key;
  spec.duration = qc::Duracion::ms(200);
  qc::View v = qc::View::new_().width_px(w).height(h);
  v.raro().size_anim = spec;
  return qc::View::new_().children([&] {
    std::vector<qc::View> k;
    k.push_back(std::move(v));
    return k;
  }());
}
float width_of(const qc::View& root) { return *root.kids[0].style.size.width.fixed_px(); }
}  // namespace

TEST(SizeAnim, FirstSizeShownThenGlides) {
  qc::SizeAnimRegistry reg;
  const auto px40 = platform::layout::Dimension::px(40);
  struct Step { float w; long ms; float shown; bool running; };
  for (Step s : {Step{100, 0, 100, false}, Step{200, 0, 100, true}, Step{200, 100, 187.5f, true},
                 Step{200, 200, 200, false}, Step{200, 500, 200, false}}) {
    auto root = sized(s.w, px40);
    EXPECT_EQ(qc::anim::reconcile_size_anim(root, reg, at(s.ms)), s.running) << s.ms;
    EXPECT_FLOAT_EQ(width_of(root), s.shown) << s.ms;
  }
}

TEST(SizeAnim, RetargetMidWayStartsFromShownSize) {
  qc::SizeAnimRegistry reg;
  const auto px40 = platform::layout::Dimension::px(40);
  auto a = sized(100, px40);
  qc::anim::reconcile_size_anim(a, reg, at(0));
  auto b = sized(200, px40);
  qc::anim::reconcile_size_anim(b, reg, at(0));
  auto c = sized(0, px40);
  qc::anim::reconcile_size_anim(c, reg, at(100));
  EXPECT_FLOAT_EQ(width_of(c), 187.5f);
  EXPECT_TRUE(reg.is_animating(4, at(299)));
  EXPECT_FALSE(reg.is_animating(4, at(300)));
  const auto& e = reg.entries.at(4);
  EXPECT_FLOAT_EQ(e.from_w, 187.5f);
}

TEST(SizeAnim, AutomaticSizeExcludedAndMissingKeyForgotten) {
  qc::SizeAnimRegistry reg;
  auto a = sized(100, platform::layout::Dimension::autom());
  EXPECT_FALSE(qc::anim::reconcile_size_anim(a, reg, at(0)));
  EXPECT_TRUE(reg.entries.empty());
  EXPECT_TRUE(a.kids[0].style.size.height.is_auto());

  auto b = sized(100, platform::layout::Dimension::px(40));
  qc::anim::reconcile_size_anim(b, reg, at(0));
  auto gap = qc::View::new_();
  qc::anim::reconcile_size_anim(gap, reg, at(10));
  EXPECT_TRUE(reg.entries.empty());
  auto c = sized(300, platform::layout::Dimension::px(40));
  EXPECT_FALSE(qc::anim::reconcile_size_anim(c, reg, at(20)));
  EXPECT_FLOAT_EQ(width_of(c), 300);
}

// What a frame did not meet is forgotten, whatever its source: a vanished key's entry and content
// key, and an entry put in by hand that no node names; what it met twice is kept once. Over
// several frames, so that a mark left by an earlier one is never taken for this one's.
TEST(Anim, WhatAFrameDidNotMeetIsForgotten) {
  qc::AnimRegistry reg;
  qc::AnimSpec conte;
  conte.content_key = 7;
  auto first_one = list(keyed(1), keyed(2, conte), keyed(3));
  reg.reconcile(first_one, at(0));
  EXPECT_EQ(reg.entries.size(), 3u);
  EXPECT_TRUE(reg.content_keys.contains(2));
  reg.entries.emplace(9, qc::AnimEntry{});
  auto segundo = list(keyed(1), keyed(3), keyed(3));
  reg.reconcile(segundo, at(10));
  EXPECT_EQ(reg.entries.size(), 2u);
  EXPECT_FALSE(reg.entries.contains(2));
  EXPECT_FALSE(reg.entries.contains(9));
  EXPECT_FALSE(reg.content_keys.contains(2));
  auto third = list(keyed(2, conte));
  reg.reconcile(third, at(20));
  EXPECT_EQ(reg.entries.size(), 1u);
  EXPECT_TRUE(reg.entries.contains(2));
  EXPECT_TRUE(reg.content_keys.contains(2));
  auto fourth = list(keyed(1), keyed(2, conte));
  reg.reconcile(fourth, at(30));
  EXPECT_EQ(reg.entries.size(), 2u);
}

// A registry that keeps last frame's order of keys answers every frame as one that looks each key
// up (a fresh copy keeps no order): same values written, same entries, over frames that keep the
// order, retarget values, reorder keys, drop and add some. A copy reconciles its own entries.
TEST(Anim, KeptOrderAnswersAsLookingEachKeyUp) {
  qc::AnimSpec enters;
  enters.animate_in = true;
  enters.duration = qc::Duracion::ms(100);
  enters.easing = qc::anim::linear;
  const auto nodo = [&](std::uint64_t k, float fondo) {
    qc::MountedNode n = keyed(k, enters);
    n.background = qc::Color{fondo, 0, 0, 1};
    return n;
  };
  const std::vector<std::vector<std::pair<std::uint64_t, float>>> cuadros = {
      {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}},
      {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}},
      {{1, 0.5f}, {2, 0.2f}, {3, 0.9f}},
      {{3, 0.9f}, {1, 0.5f}, {2, 0.2f}},
      {{3, 0.9f}, {4, 0.4f}, {2, 0.2f}, {2, 0.2f}},
      {{3, 0.9f}, {4, 0.4f}, {2, 0.7f}, {2, 0.7f}},
      {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}, {5, 0.5f}, {6, 0.6f}, {7, 0.7f}},
      {{1, 0.1f}, {2, 0.2f}, {5, 0.5f}, {6, 0.6f}, {7, 0.8f}},  // a block taken out, as a fold
      {{1, 0.1f}, {8, 0.8f}, {9, 0.9f}, {2, 0.2f}, {5, 0.5f}, {6, 0.3f}, {7, 0.8f}},  // put in
      {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}, {5, 0.5f}, {6, 0.3f}, {7, 0.8f}},
      {{7, 0.8f}, {1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}, {5, 0.5f}, {6, 0.3f}},
  };
  qc::AnimRegistry with_order, unordered;
  for (std::size_t f = 0; f < cuadros.size(); ++f) {
    std::vector<qc::MountedNode> a, b;
    for (const auto& [k, fondo] : cuadros[f]) {
      a.push_back(nodo(k, fondo));
      b.push_back(nodo(k, fondo));
    }
    qc::AnimRegistry copy = unordered;
    const bool ra = with_order.reconcile(a, at(long(40 * f)));
    const bool rb = copy.reconcile(b, at(long(40 * f)));
    unordered = copy;
    EXPECT_EQ(ra, rb) << f;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].alpha, b[i].alpha) << f << " " << i;
      ASSERT_TRUE(a[i].background && b[i].background);
      EXPECT_EQ(a[i].background->r, b[i].background->r) << f << " " << i;
    }
    ASSERT_EQ(with_order.entries.size(), unordered.entries.size()) << f;
    for (const auto& [k, e] : with_order.entries) {
      ASSERT_TRUE(unordered.entries.contains(k));
      EXPECT_TRUE(qc::same_values(e.to, unordered.entries.at(k).to)) << f << " " << k;
    }
  }
  // The copy's reconcile changes its own entries, not the original's.
  qc::AnimRegistry copy = with_order;
  auto otro = list(nodo(3, 0.0f), nodo(4, 0.4f), nodo(2, 0.7f), nodo(2, 0.7f));
  copy.reconcile(otro, at(400));
  EXPECT_EQ(with_order.entries.at(3).to.background->r, 0.3f);
  EXPECT_EQ(copy.entries.at(3).to.background->r, 0.0f);
}

// A settled entry's kept answer holds only forwards in time and for the start it was found
// with: a frame whose clock stands earlier, or an entry retargeted since, is worked out again,
// as a registry that never saw the later frame works it out.
TEST(Anim, SettledEntriesAnswerAsTheClockDoes) {
  qc::AnimSpec enters;
  enters.animate_in = true;
  enters.duration = qc::Duracion::ms(100);
  enters.easing = qc::anim::linear;
  const auto nodo = [&](float fondo) {
    qc::MountedNode n = keyed(5, enters);
    n.background = qc::Color{fondo, 0, 0, 1};
    return n;
  };
  struct AcquiredFrame { long ms; float fondo; };
  const std::vector<std::vector<AcquiredFrame>> cases = {
      {{0, 0.2f}, {150, 0.2f}, {50, 0.2f}, {200, 0.2f}},             // the clock back before the end
      {{0, 0.2f}, {150, 0.2f}, {160, 0.6f}, {200, 0.6f}, {300, 0.6f}},  // retargeted after settling
      {{0, 0.2f}, {100, 0.2f}, {100, 0.2f}, {99, 0.2f}},               // exactly at the end, then before
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    qc::AnimRegistry visto;
    for (std::size_t f = 0; f < cases[c].size(); ++f) {
      // The reference: a fresh registry through this frame's predecessors' values only where
      // the clock ran forwards, so it never kept an answer from a later instant.
      qc::AnimRegistry ref;
      std::vector<AcquiredFrame> camino;
      for (std::size_t g = 0; g <= f; ++g)
        if (g == f || cases[c][g].ms <= cases[c][f].ms) camino.push_back(cases[c][g]);
      std::vector<qc::MountedNode> b;
      bool rb = false;
      for (const AcquiredFrame& k : camino) {
        b = list(nodo(k.fondo));
        rb = ref.reconcile(b, at(k.ms));
      }
      auto a = list(nodo(cases[c][f].fondo));
      const bool ra = visto.reconcile(a, at(cases[c][f].ms));
      EXPECT_EQ(ra, rb) << c << " " << f;
      EXPECT_EQ(a[0].alpha, b[0].alpha) << c << " " << f;
      ASSERT_TRUE(a[0].background && b[0].background);
      EXPECT_EQ(a[0].background->r, b[0].background->r) << c << " " << f;
    }
  }
}

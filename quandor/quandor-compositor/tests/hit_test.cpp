/*
 * Checks which node of a mounted list answers at a given point, how a scroll delta travels through
 * nested views and how keyboard focus moves. Nodes are listed in preorder with subtree_end one
 * past the last descendant, while their boxes sit apart in a ComputedLayout found by layout id.
 * Most lookups return an index into that list, so adding a node to a tree shifts the expected
 * numbers; cursor and focus lookups return the stored value. Among overlapping candidates the over
 * layer wins, then the later node.
 */
#include "quandor_compositor/render/hit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qc = quandor_compositor;
namespace hit = qc::hit;
using quandor_layout::ComputedLayout;
using quandor_layout::Rect;

namespace {

// A hand-built mounted list: each node gets its own layout id (1-based) and, when given, a box.
struct Arbol {
  std::vector<qc::MountedNode> nodes;
  ComputedLayout layout;
  // Appends in preorder, so a parent is added before its children and must be told where its
  // subtree ends: a root with three leaves passes 4. With 0 the node is a leaf and ends right
  // after itself. The reference is good only until the next add, which may move the vector's
  // storage.
  qc::MountedNode& add(std::optional<Rect> box, std::size_t subtree_end = 0) {
    auto& n = nodes.emplace_back();
    n.layout_id = nodes.size();
    n.subtree_end = subtree_end ? subtree_end : nodes.size();
    if (box) layout.insert(n.layout_id, *box);
    return n;
  }
};

// Only the presence of a message matters to the lookup; the value is not read by these tests.
void clickable(qc::MountedNode& n) { n.on_click = qc::Message(int(1)); }

}  // namespace

TEST(Hit, TopmostSiblingOverLayerAndEdges) {
  Arbol t;
  t.add(Rect{0, 0, 200, 200}, 4);
  clickable(t.add(Rect{10, 10, 50, 50}));   // 1
  clickable(t.add(Rect{30, 30, 50, 50}));   // 2, painted above 1
  clickable(t.add(Rect{150, 150, 10, 10})); // 3
  // The point lies in both 1 and 2, and the one painted later answers.
  EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 40, 40), 2u);
  EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 15, 15), 1u);
  // Only the root contains this point, and it has no click message.
  EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 5, 5), std::nullopt);

  struct Edge { float x, y; std::optional<std::size_t> want; };
  // Boxes are half open: the left and top edges at 150 belong to the box, the right and bottom
  // edges at 160 do not. A NaN coordinate hits nothing.
  for (Edge e : {Edge{150, 150, 3u}, Edge{160, 155, std::nullopt}, Edge{155, 160, std::nullopt},
                 Edge{159.99f, 159.99f, 3u}, Edge{std::numeric_limits<float>::quiet_NaN(), 155, std::nullopt}})
    EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, e.x, e.y), e.want) << e.x << "," << e.y;
}

TEST(Hit, OverLayerWinsOverLaterMainNode) {
  Arbol t;
  t.add(Rect{0, 0, 100, 100}, 4);
  auto& over = t.add(std::nullopt, 3);  // no box of its own, still opens the range
  over.over_layer = true;
  clickable(t.add(Rect{0, 0, 50, 50}));  // 2: inside the over layer
  clickable(t.add(Rect{0, 0, 100, 100}));  // 3: main layer, later
  EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 10, 10), 2u);
  // Here the over layer's child ends at 50, so the search goes on into the main layer.
  EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 70, 70), 3u);
}

TEST(Hit, ClipSkipsOverflowingChildren) {
  for (bool clip : {false, true}) {
    Arbol t;
    t.add(Rect{0, 0, 50, 50}, 2).clip = clip;
    clickable(t.add(Rect{100, 0, 20, 20}));
    // The child lies wholly outside its parent's 0 to 50, so it can be hit only while the parent
    // does not clip.
    EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 110, 10).has_value(), !clip);
  }
}

TEST(Hit, TransformsScaleAndDeterminantGuard) {
  struct Case { qc::Affine m; float x, y; bool hit; };
  const Case cases[] = {
      {qc::Affine::scale(0), 50, 50, false},
      {qc::Affine{1e-8, 0, 0, 1, 0, 0}, 50, 50, true},     // det 1e-8: still inverted
      {qc::Affine{1e-10, 0, 0, 1, 0, 0}, 50, 50, false},   // det below 1e-9: skipped
      {qc::Affine::scale(2), 5, 5, false},    // box 40..60 scaled about 50: 30..70
      {qc::Affine::scale(2), 31, 31, true},
      {qc::Affine::scale(2), 29, 50, false},
      {qc::Affine::scale(2), 69.9f, 69.9f, true},
  };
  for (const Case& c : cases) {
    Arbol t;
    t.add(Rect{0, 0, 100, 100}, 3);
    auto& n = t.add(Rect{40, 40, 20, 20}, 3);
    // The transform works about the box's centre, (50, 50). For a scale of 2 the lookup maps the
    // point back: 31 becomes 50 - 19 / 2 = 40.5, inside 40 to 60, while 29 becomes 39.5 and
    // misses.
    n.rare_mut().transform = c.m;
    clickable(n);
    // Clickable as well, so a skipped transform must take its whole subtree with it: if the child
    // were still tested, the points at 50, 50 would hit it.
    clickable(t.add(Rect{45, 45, 10, 10}));  // a child under the same transform
    EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, c.x, c.y).has_value(), c.hit) << c.m.a << " at " << c.x << "," << c.y;
  }
}

TEST(Hit, CursorFocusableAndOtherPredicates) {
  Arbol t;
  // The cursor sits on the root, under two nodes that have none. A node that lacks the wanted
  // property does not block the search below it.
  t.add(Rect{0, 0, 100, 100}, 3).rare_mut().cursor = 4;
  auto& b = t.add(Rect{0, 0, 50, 50});
  b.rare_mut().focus_key = 77;
  b.hover_background = qc::Color{1, 0, 0, 1};
  t.add(Rect{0, 0, 20, 20}).rare_mut().ripple = qc::RippleSpec{};
  EXPECT_EQ(hit::hit_test_cursor(t.nodes, t.layout, 10, 10), 4);
  EXPECT_EQ(hit::hit_test_cursor(t.nodes, t.layout, 200, 10), hit::kNoCursor);
  // Node 2 is on top here but has no focus key, so node 1 answers with its key rather than its
  // index.
  EXPECT_EQ(hit::hit_test_focusable(t.nodes, t.layout, 10, 10), 77u);
  EXPECT_EQ(hit::hit_test_focusable(t.nodes, t.layout, 70, 70), std::nullopt);
  EXPECT_EQ(hit::hit_test_hover(t.nodes, t.layout, 10, 10), 1u);
  EXPECT_EQ(hit::hit_test_ripple(t.nodes, t.layout, 10, 10), 2u);
  EXPECT_EQ(hit::hit_test_ripple(t.nodes, t.layout, 30, 10), std::nullopt);
}

namespace {
struct Scroll {
  float dy;
};
// Builds a scroll handler that notes the vertical delta it was offered, always answers with a
// message and hands back a fixed rest. The list is captured by reference and must outlive the
// handler.
qc::ScrollHandler consumer(float returned_dy, std::vector<float>& offered) {
  return qc::share<qc::ScrollResult(float, float)>([returned_dy, &offered](float, float dy) {
    offered.push_back(dy);
    return qc::ScrollResult{qc::Message(Scroll{dy}), 0, returned_dy};
  });
}
}  // namespace

TEST(Hit, ScrollChainInnermostFirstAndRests) {
  struct Case { float inner_returns; std::vector<float> offered; };
  // What the inner handler returns, against the deltas offered to inner and outer in turn. Of 100
  // offered, 70 is passed on as it is and 150 is cut to 100; the wrong sign and NaN both count as
  // 0, so the outer view is not asked.
  const Case cases[] = {
      {70, {100, 70}},
      {150, {100, 100}},
      {-20, {100}},  // a rest of 0 ends the chain
      {std::numeric_limits<float>::quiet_NaN(), {100}},
  };
  for (const Case& c : cases) {
    std::vector<float> offered;
    Arbol t;
    t.add(Rect{0, 0, 100, 100}, 2).rare_mut().on_scroll = consumer(0, offered);  // outer
    t.add(Rect{0, 0, 50, 50}).rare_mut().on_scroll = consumer(c.inner_returns, offered);
    auto chain = hit::hit_test_scroll_chain(t.nodes, t.layout, 10, 10);
    // Innermost first, which is the order in which the delta is offered.
    ASSERT_EQ(chain, (std::vector<std::size_t>{1, 0}));
    auto msgs = hit::consume_scroll_chain(t.nodes, chain, 0, 100);
    EXPECT_EQ(offered, c.offered) << c.inner_returns;
    // Each handler that was asked adds one message, even when it leaves no rest.
    EXPECT_EQ(msgs.size(), c.offered.size());
  }
}

TEST(Hit, WheelHandlerEndsChainOnlyWithMessage) {
  for (bool answers : {true, false}) {
    std::vector<float> offered;
    Arbol t;
    t.add(Rect{0, 0, 100, 100}, 2).rare_mut().on_scroll = consumer(0, offered);
    // A wheel handler gives no rest; its message alone decides. An empty message lets the full
    // delta go on to the outer scroll handler.
    t.add(Rect{0, 0, 50, 50}).rare_mut().on_wheel = qc::share<qc::Message(float, float)>(
        [answers](float, float) { return answers ? qc::Message(int(5)) : qc::Message(); });
    const std::size_t chain[] = {1, 0, 99};  // an index past the list is passed over
    auto msgs = hit::consume_scroll_chain(t.nodes, chain, 0, 40);
    // One message either way: the wheel handler's own, or the one from the outer scroll handler.
    EXPECT_EQ(msgs.size(), 1u);
    EXPECT_EQ(offered.size(), answers ? 0u : 1u);
    // In the other case the message carries a Scroll, so reading it as an int would make no sense.
    if (answers) {
      EXPECT_EQ(*msgs[0].como<int>(), 5);
    }
  }
}

// The rest must lie between 0 and what was offered, on the same side of 0. For -100 offered, -30
// stays, 20 becomes 0 and -150 becomes -100. A NaN on either side gives 0, which ends a chain.
TEST(Hit, ClampRest) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { float returned, offered, want; };
  for (Case c : {Case{30, 100, 30}, Case{150, 100, 100}, Case{-20, 100, 0}, Case{-30, -100, -30},
                 Case{20, -100, 0}, Case{-150, -100, -100}, Case{nan, 100, 0}, Case{5, nan, 0}})
    EXPECT_EQ(hit::clamp_rest(c.returned, c.offered), c.want) << c.returned << " of " << c.offered;
}

TEST(Hit, FocusOrderAndNextFocus) {
  Arbol t;
  t.add(Rect{0, 0, 10, 10}, 4).rare_mut().focus_key = 1;
  t.add(std::nullopt).rare_mut().focus_key = 9;  // no box: not in the order
  t.add(Rect{0, 0, 10, 10}).rare_mut().focus_key = 2;
  // Far outside the root's box, yet still in the order: having a box is enough, wherever it is.
  auto& c = t.add(Rect{500, 500, 10, 10});
  c.rare_mut().focus_key = 3;
  c.over_layer = true;
  EXPECT_EQ(hit::focus_order(t.nodes, t.layout), (std::vector<std::uint64_t>{1, 2, 3}));

  const std::vector<std::uint64_t> order{10, 20, 30};
  struct Case { std::optional<std::uint64_t> cur; bool back; std::optional<std::uint64_t> want; };
  // The order wraps at both ends: after 30 comes 10, and back from 10 comes 30. A current key that
  // is not in the list, such as 99, acts like no focus at all: forward starts at the first key,
  // back at the last.
  for (Case k : {Case{30, false, 10}, Case{10, true, 30}, Case{20, false, 30}, Case{99, false, 10},
                 Case{99, true, 30}, Case{std::nullopt, false, 10}, Case{std::nullopt, true, 30}})
    EXPECT_EQ(hit::next_focus(order, k.cur, k.back), k.want);
  // With nothing to focus the result is empty even though a current key is given.
  EXPECT_EQ(hit::next_focus({}, 10, false), std::nullopt);
}

// One walk of a point answers every lookup as that lookup's own walk does: over a list with
// nested handlers, an over layer, a clip, a scale and a singular transform, at every point of
// a grid (edges, gaps, outside) and a NaN.
TEST(Hit, OneWalkPerPointAnswersAsEachLookup) {
  Arbol t;
  t.add(Rect{0, 0, 200, 200}, 12).rare_mut().cursor = 3;                        // 0
  auto& a = t.add(Rect{10, 10, 80, 80}, 4);                                      // 1
  clickable(a);
  a.rare_mut().focus_key = 5;
  a.hover_background = qc::Color{1, 0, 0, 1};
  t.add(Rect{20, 20, 30, 30}).rare_mut().on_double_tap = qc::Message(int(2));  // 2
  auto& c = t.add(Rect{40, 40, 40, 40});                                         // 3
  c.rare_mut().ripple = qc::RippleSpec{};
  c.rare_mut().selectable = 9;
  c.rare_mut().cursor = 7;
  auto& clip = t.add(Rect{100, 0, 50, 50}, 6);                                   // 4
  clip.clip = true;
  // Spans 120 to 180 by 30 to 90, but its parent shows only up to 150 across and 50 down, so
  // clicks count in that overlap alone.
  clickable(t.add(Rect{120, 30, 60, 60}));                                       // 5: overflows its clip
  auto& s = t.add(Rect{100, 100, 40, 40}, 8);                                    // 6: scaled about its centre
  // About the centre (120, 120) the box 100 to 140 grows to 80 to 160, and the child below grows
  // with it, to 100 to 120.
  s.rare_mut().transform = qc::Affine::scale(2);
  s.rare_mut().on_long_press = qc::Message(int(3));
  // The handler answers with an empty message, but the lookup asks only whether there is a
  // handler, so the node still counts.
  t.add(Rect{110, 110, 10, 10}).rare_mut().on_pointer_move =                     // 7
      qc::share<qc::Message(float, float, float, float)>([](float, float, float, float) { return qc::Message(); });
  auto& z = t.add(Rect{0, 150, 50, 50}, 9);                                      // 8: singular
  z.rare_mut().transform = qc::Affine::scale(0);
  // Without a box of its own; it puts node 10 on the over layer, above node 11, which covers the
  // whole root later in the list.
  auto& over = t.add(std::nullopt, 11);                                          // 9
  over.over_layer = true;
  auto& o = t.add(Rect{60, 60, 60, 60});                                         // 10: over the main layer
  clickable(o);
  o.hover_background = qc::Color{0, 1, 0, 1};
  o.rare_mut().focus_key = 6;
  t.add(Rect{0, 0, 200, 200}).rare_mut().ripple = qc::RippleSpec{};             // 11: later, main layer

  // The grid runs from -10 to 210 in steps of 5, which is 45 × 45 points, and with the NaN 2026.
  // Since the box coordinates are multiples of 5, many points fall exactly on edges, where the
  // half-open rule decides.
  std::vector<std::pair<float, float>> puntos{{std::numeric_limits<float>::quiet_NaN(), 20}};
  for (float y = -10; y <= 210; y += 5)
    for (float x = -10; x <= 210; x += 5) puntos.emplace_back(x, y);
  for (auto [x, y] : puntos) {
    // Walked once per point and then reused by nine lookups, each compared with the form that
    // walks by itself. A difference means that the shared walk visits or orders nodes otherwise
    // than a single lookup does.
    const auto p = hit::nodes_at(t.nodes, t.layout, x, y);
    const hit::Nodes n = t.nodes;
    EXPECT_EQ(hit::hit_test_pred(p, n, hit::is_click), hit::hit_test_click(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_pred(p, n, hit::is_double_tap), hit::hit_test_double_tap(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_pred(p, n, hit::is_long_press), hit::hit_test_long_press(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_pred(p, n, hit::is_ripple), hit::hit_test_ripple(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_pred(p, n, hit::is_selectable), hit::hit_test_selectable(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_pred(p, n, hit::is_hover), hit::hit_test_hover(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_pred(p, n, hit::is_pointer_move), hit::hit_test_pointer_move(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_cursor(p, n), hit::hit_test_cursor(n, t.layout, x, y)) << x << "," << y;
    EXPECT_EQ(hit::hit_test_focusable(p, n), hit::hit_test_focusable(n, t.layout, x, y)) << x << "," << y;
  }
  // The fixture reaches every kind of answer: the over layer's node, a scaled child, a miss.
  EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 100, 100), 10u);
  // Mapped back through the scale, 85 becomes 120 - 35 / 2 = 102.5, inside the untransformed box
  // of node 6.
  EXPECT_EQ(hit::hit_test_long_press(t.nodes, t.layout, 85, 85), 6u);
  // Inside node 5's own box but below the clip of node 4, which ends at 50; nothing else clickable
  // lies here.
  EXPECT_EQ(hit::hit_test_click(t.nodes, t.layout, 130, 70), std::nullopt);
}

/*
 * Lays out small trees and checks the flat map of absolute rectangles that comes back, then the
 * map itself, the error texts and the exit on stale ids. Trees are built from the leaves up, since
 * a node needs its children's ids when it is made, and are computed from the root. The finished
 * map can be handed to the next compute, which reuses it in place of a new one.
 */
#include "quandor_layout/layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

using namespace quandor_layout;
namespace pl = platform::layout;

namespace {

Style fixed(float w, float h) {
  Style s;
  s.size = {pl::Dimension::px(w), pl::Dimension::px(h)};
  return s;
}

// The margins move the node inside its parent, and flex_start leaves its child at its own size
// instead of stretching it.
Style offset(float dx, float dy) {
  Style s;
  s.margin.left = pl::Dimension::px(dx);
  s.margin.top = pl::Dimension::px(dy);
  s.align_items = pl::AlignItems::flex_start;
  return s;
}

const Measure kNoMeasure = [](KnownDimensions, AvailableSize, NodeId) { return MeasuredSize{0, 0}; };

}  // namespace

TEST(LayoutTree, ChildlessRootGivesOneEntryAtItsOwnLocation) {
  LayoutTree t;
  Style s = fixed(50, 20);
  s.margin.left = pl::Dimension::px(7);
  s.margin.top = pl::Dimension::px(3);
  NodeId root = *t.leaf(s);
  auto map = t.compute(root, 800, 600);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 1u);
  EXPECT_EQ(map->get(root), (Rect{7, 3, 50, 20}));
}

TEST(LayoutTree, AChainAddsUpEveryAncestorsLocation) {
  LayoutTree t;
  constexpr int n = 40;
  std::vector<NodeId> chain;
  chain.push_back(*t.leaf(fixed(4, 4)));
  for (int i = 1; i <= n; ++i) {
    // Builds from the inside out: chain[0] is the leaf and chain[n] ends up as the root.
    NodeId kid[] = {chain.back()};
    chain.push_back(*t.node(offset(10, 5), kid));
  }
  // The outermost node is the root: its own offset counts too.
  auto map = t.compute_with_measure_reciclando(chain.back(), 2000, 2000, kNoMeasure, std::nullopt);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), static_cast<std::size_t>(n + 1));
  for (int depth = 0; depth <= n; ++depth) {
    const Rect r = *map->get(chain[static_cast<std::size_t>(n - depth)]);
    // Counts the offsets summed on the way down. The root at depth 0 already has one, and depth 39
    // has 40. The leaf at depth 40 has no margin, so it also has 40 and lies at (400, 200), like
    // its parent.
    const float k = static_cast<float>(depth + (depth < n ? 1 : 0));
    EXPECT_EQ(r.x, 10.f * k) << depth;
    EXPECT_EQ(r.y, 5.f * k) << depth;
  }
}

TEST(LayoutTree, RecycledMapKeepsItsSeedButNotItsRectangles) {
  LayoutTree t;
  NodeId a = *t.leaf(fixed(10, 10));
  NodeId b = *t.leaf(fixed(10, 10));
  NodeId ab[] = {a, b};
  NodeId root = *t.node({}, ab);
  auto first = t.compute_with_measure_reciclando(root, 100, 100, kNoMeasure, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 3u);
  // Read before the map is moved into the second compute, after which it can no longer be relied
  // on.
  const std::uint64_t seed = first->seed();

  t.clear();
  NodeId c = *t.leaf(fixed(30, 30));
  NodeId only_c[] = {c};
  NodeId root2 = *t.node({}, only_c);
  auto second = t.compute_with_measure_reciclando(root2, 100, 100, kNoMeasure, std::move(*first));
  ASSERT_TRUE(second);
  // The new root and c make two; rectangles left over from the first run would raise this to as
  // many as five.
  EXPECT_EQ(second->size(), 2u);
  EXPECT_EQ(second->seed(), seed);
  EXPECT_TRUE(second->get(c));
  // The removed nodes' rectangles are gone (the slots may even be reused by new ids).
  for (NodeId gone : {a, b, root})
    if (gone != c && gone != root2) {
      EXPECT_FALSE(second->get(gone));
    }
  // Fresh maps draw their own seeds.
  EXPECT_NE(ComputedLayout{}.seed(), ComputedLayout{}.seed());
}

TEST(ComputedLayout, LimpiarShrinksOnlyFarOversizedStorage) {
  // limpiar empties the map and judges its storage by the number of entries present just before,
  // so the map is filled again ahead of the calls that test a ratio.
  ComputedLayout m;
  auto fill = [&m](int n) {
    for (int i = 0; i < n; ++i) m.insert(static_cast<NodeId>(i), Rect{});
  };
  fill(1000);
  const std::size_t big = m.capacity();
  ASSERT_GE(big, 1000u);
  m.limpiar();  // 1,000 live entries: kept
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.capacity(), big);
  fill(300);
  m.limpiar();  // 1,000 ≤ 4 · 300: kept
  EXPECT_EQ(m.capacity(), big);
  fill(100);
  m.limpiar();  // more than 4 · 100: shrunk to about 2 · 100
  EXPECT_TRUE(m.empty());
  EXPECT_LT(m.capacity(), 400u);
  EXPECT_GE(m.capacity(), 200u);
  // Counted as one entry, the limit is 4 · 1, so the 200 or more slots left by the previous step
  // are too many and shrink again.
  m.limpiar();  // empty: counted as one entry
  EXPECT_LE(m.capacity(), 4u);
}

// Against an ordered map: ids that share their low or high halves, overwrites, misses, and
// the same map cleared and filled again across growth and shrinking.
TEST(ComputedLayout, KeepsWhatAnOrderedMapKeeps) {
  struct Case {
    const char* nombre;
    std::function<NodeId(std::uint64_t)> id;
    std::uint64_t n;
  };
  const std::vector<Case> cases = {
      {"consecutive", [](std::uint64_t i) { return NodeId(i); }, 5000},
      {"same slot, other versions", [](std::uint64_t i) { return NodeId(i << 32 | 7); }, 3000},
      {"from the top down", [](std::uint64_t i) { return NodeId(~i); }, 2049},
      {"strided", [](std::uint64_t i) { return NodeId(i * 1024); }, 1025},
      {"one", [](std::uint64_t) { return NodeId(42); }, 9},
  };
  // One map serves all cases and both rounds, so a case starts with the storage the previous one
  // left. The last case leaves a single live id, which makes the second round grow from small
  // storage again.
  ComputedLayout m;
  for (int vuelta = 0; vuelta < 2; ++vuelta)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.nombre);
      std::map<NodeId, Rect> ref;
      for (std::uint64_t i = 0; i < c.n; ++i) {
        const Rect r{float(i), float(vuelta), 1, 2};
        m.insert(c.id(i), r);
        ref[c.id(i)] = r;
        // The rewritten id is already present: i = 6 writes id(3) again. The size must stay the
        // number of distinct ids.
        if (i % 3 == 0) {  // written again: the last value stays
          m.insert(c.id(i / 2), Rect{-1, float(i), 0, 0});
          ref[c.id(i / 2)] = Rect{-1, float(i), 0, 0};
        }
      }
      EXPECT_EQ(m.size(), ref.size());
      for (const auto& [id, r] : ref) ASSERT_EQ(m.get(id), std::optional<Rect>(r)) << id;
      // Sorting the entries into an ordered map first leaves the iteration order out of the
      // comparison.
      std::map<NodeId, Rect> walk(m.begin(), m.end());
      EXPECT_TRUE(walk == ref);
      // Looks up 50 ids past the filled range. In the case "one" they are all 42, which is
      // present, hence the guard.
      for (std::uint64_t i = c.n; i < c.n + 50; ++i)
        if (!ref.contains(c.id(i))) { EXPECT_FALSE(m.get(c.id(i))); }
      m.limpiar();
      EXPECT_TRUE(m.empty());
      EXPECT_FALSE(m.get(c.id(0)));
    }
}

TEST(LayoutError, TextsCarryTheEnginePrefix) {
  LayoutTree t;
  NodeId a = *t.leaf({});
  NodeId kid[] = {a};
  ASSERT_TRUE(t.node({}, kid));
  auto again = t.node({}, kid);  // a second parent
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "platform-layout: node already has a parent");
  EXPECT_EQ(again.error().debug(), "Engine(\"node already has a parent\")");
  // Quotes and backslashes inside the text are escaped, so the final backslash comes out doubled
  // before the closing quote.
  EXPECT_EQ((LayoutError{LayoutError::Kind::Engine, "say \"hi\"\\"}.debug()), "Engine(\"say \\\"hi\\\"\\\\\")");

  Style g;
  g.display = pl::Display::grid;
  g.grid_template_areas = {"a"};
  NodeId grid = *t.leaf(g);
  // Making the grid leaf succeeds; the unsupported style is reported by compute, as an error value
  // and not by ending the program.
  auto failed = t.compute(grid, 100, 100);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "platform-layout: grid template areas are not supported");
}

TEST(Rect, DebugFormKeepsFractions) {
  EXPECT_EQ(debug(Rect{100, 50, 20, 10}), "Rect { x: 100.0, y: 50.0, w: 20.0, h: 10.0 }");
  EXPECT_EQ(debug(Rect{0.5f, -3, 64, 1e-5f}), "Rect { x: 0.5, y: -3.0, w: 64.0, h: 1e-5 }");
}

TEST(LayoutTreeDeathTest, StaleIdsStopTheProgram) {
  // The statement runs in a child process, so the exit with code 101 does not end the test run.
  // The message is matched against that child's stderr.
  EXPECT_EXIT(
      {
        LayoutTree t;
        NodeId old = *t.leaf(fixed(1, 1));
        t.clear();
        (void)t.compute(old, 10, 10);
      },
      testing::ExitedWithCode(101), "stale node key");
  // flatten has to notice the stale key by itself, since no compute ran before it.
  EXPECT_EXIT(
      {
        LayoutTree t;
        NodeId old = *t.leaf(fixed(1, 1));
        ComputedLayout out;
        t.clear();
        (void)flatten(t, old, 0, 0, out);
      },
      testing::ExitedWithCode(101), "stale node key");
}

TEST(LayoutTree, MeasureSeesTheNodeIdAndSizesTheLeaf) {
  LayoutTree t;
  NodeId text = *t.leaf({});
  NodeId kid[] = {text};
  Style col;
  col.flex_direction = pl::FlexDirection::column;
  col.align_items = pl::AlignItems::flex_start;
  NodeId root = *t.node(col, kid);
  std::vector<NodeId> asked;
  // The leaf may be asked about more than once in a layout, so the ids are collected and compared
  // without fixing their number.
  Measure m = [&](KnownDimensions, AvailableSize, NodeId id) {
    asked.push_back(id);
    return MeasuredSize{42, 12};
  };
  auto map = t.compute_with_measure_reciclando(root, 300, 200, m, std::nullopt);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->get(text), (Rect{0, 0, 42, 12}));
  // Without this check the loop below would pass even if the measure function were never called.
  ASSERT_FALSE(asked.empty());
  for (NodeId id : asked) EXPECT_EQ(id, text);
}

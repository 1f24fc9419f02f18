#include "platform/layout/tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

using namespace platform::layout;

namespace {

Style fixed(float w, float h) {
  Style s;
  s.size = {Dimension::px(w), Dimension::px(h)};
  return s;
}

const Size<AvailableSpace> kWindow{AvailableSpace::definite(800), AvailableSpace::definite(600)};

Layout box(const Tree& t, NodeKey k) { return *t.layout(k); }

}  // namespace

TEST(Arena, KeysAreSlotLowVersionHigh) {
  Tree t;
  NodeKey a = *t.new_leaf({});
  EXPECT_EQ(a.bits & 0xffffffffu, a.slot());
  EXPECT_EQ(a.bits >> 32, a.version());
  ASSERT_TRUE(t.remove(a));
  NodeKey b = *t.new_leaf({});
  EXPECT_EQ(b.slot(), a.slot());  // the slot is reused...
  EXPECT_NE(b.version(), a.version());  // ...under a new version
  EXPECT_FALSE(t.contains(a));
  EXPECT_TRUE(t.contains(b));
}

TEST(Arena, StaleKeysAreRefusedEverywhere) {
  Tree t;
  NodeKey old = *t.new_leaf(fixed(10, 10));
  t.clear();
  NodeKey reused = *t.new_leaf(fixed(99, 99));  // takes the same slot
  ASSERT_EQ(reused.slot(), old.slot());
  EXPECT_EQ(t.style(old).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.set_style(old, {}).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.mark_dirty(old).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.child_count(old).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.child_at(old, 0).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.layout(old).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.compute(old, kWindow).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.remove(old).error().kind, Error::Kind::stale_key);
  NodeKey kids[] = {old};
  EXPECT_EQ(t.new_node({}, kids).error().kind, Error::Kind::stale_key);
  EXPECT_EQ(t.style(reused)->get().size.width, Dimension::px(99));  // untouched
  EXPECT_NE(t.style(old).error().message.find("stale"), std::string::npos);
}

TEST(Arena, BadParentingIsRefusedAndChangesNothing) {
  Tree t;
  NodeKey a = *t.new_leaf({});
  NodeKey b = *t.new_leaf({});
  NodeKey ab[] = {a, b};
  NodeKey p = *t.new_node({}, ab);
  // A second parent.
  NodeKey just_a[] = {a};
  EXPECT_EQ(t.new_node({}, just_a).error().kind, Error::Kind::has_parent);
  NodeKey q = *t.new_leaf({});
  EXPECT_EQ(t.add_child(q, a).error().kind, Error::Kind::has_parent);
  // The same child twice.
  NodeKey c = *t.new_leaf({});
  NodeKey twice[] = {c, c};
  EXPECT_EQ(t.new_node({}, twice).error().kind, Error::Kind::has_parent);
  // Its own descendant: a parent under its child, or a node under itself.
  NodeKey just_p[] = {p};
  EXPECT_EQ(t.set_children(a, just_p).error().kind, Error::Kind::cycle);
  EXPECT_EQ(t.add_child(a, p).error().kind, Error::Kind::cycle);
  EXPECT_EQ(t.add_child(p, p).error().kind, Error::Kind::cycle);
  EXPECT_EQ(*t.child_count(p), 2u);
  EXPECT_EQ(*t.child_at(p, 1), b);
  EXPECT_EQ(t.child_at(p, 2).error().kind, Error::Kind::child_index);
  EXPECT_EQ(**t.parent(a), p);
  // Reparenting after removal from the old parent works.
  ASSERT_TRUE(t.set_children(p, just_a));
  EXPECT_TRUE(t.add_child(q, b));
}

TEST(Arena, TooDeepIsAnErrorNotACrash) {
  {
    // The deepest accepted tree lays out: the (1, 1) offsets add up.
    Tree t;
    NodeKey leaf = *t.new_leaf(fixed(1, 1));
    NodeKey n = leaf;
    for (std::size_t i = 1; i < kMaxDepth; ++i) {
      Style s;
      s.padding = {Length::px(1), Length::px(0), Length::px(1), Length::px(0)};
      NodeKey kid[] = {n};
      n = *t.new_node(s, kid);
    }
    ASSERT_TRUE(t.compute(n, kWindow));
    EXPECT_EQ(box(t, leaf).location, (Point<float>{1, 1}));
  }
  Tree t;
  NodeKey n = *t.new_leaf(fixed(1, 1));
  for (std::size_t i = 0; i < kMaxDepth; ++i) {
    NodeKey kid[] = {n};
    n = *t.new_node({}, kid);
  }
  auto r = t.compute(n, kWindow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::too_deep);
}

TEST(Arena, UnsupportedGridFeaturesAreErrors) {
  struct Case { const char* what; void (*edit)(Style& grid, Style& item); };
  const Case cases[] = {
      {"areas", [](Style& g, Style&) { g.grid_template_areas = {"a b"}; }},
      {"subgrid", [](Style& g, Style&) { g.grid_rows_subgrid = true; }},
      {"dense", [](Style& g, Style&) { g.grid_auto_flow = GridAutoFlow::row_dense; }},
      {"column flow", [](Style& g, Style&) { g.grid_auto_flow = GridAutoFlow::column; }},
      {"named line", [](Style&, Style& i) { i.grid_column.start = {GridLine::Kind::named, 0, "side"}; }},
  };
  for (const Case& c : cases) {
    Tree t;
    Style g, item;
    g.display = Display::grid;
    c.edit(g, item);
    NodeKey kid[] = {*t.new_leaf(item)};
    NodeKey root = *t.new_node(g, kid);
    auto r = t.compute(root, kWindow);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, Error::Kind::unsupported_grid) << c.what;
  }
}

TEST(Arena, StylesTheEngineDoesNotLayOutAreErrors) {
  struct Case { const char* what; void (*edit)(Style& grid, Style& item); };
  const Case cases[] = {
      {"grid align-items baseline", [](Style& g, Style&) { g.align_items = AlignItems::baseline; }},
      {"grid item align-self baseline", [](Style&, Style& i) { i.align_self = AlignItems::baseline; }},
      {"grid item auto margin", [](Style&, Style& i) { i.margin.top = Dimension::autom(); }},
      {"absolute box placed in a grid area", [](Style&, Style& i) {
         i.position = Position::absolute;
         i.grid_row.start = GridLine::line(2);
       }},
  };
  for (const Case& c : cases) {
    Tree t;
    Style g, item;
    g.display = Display::grid;
    c.edit(g, item);
    NodeKey kid[] = {*t.new_leaf(item)};
    NodeKey root = *t.new_node(g, kid);
    auto r = t.compute(root, kWindow);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, Error::Kind::unsupported_style) << c.what;
  }
  // The same values where they are laid out: flex items, a hidden grid item.
  Tree t;
  Style item, hidden, row;
  item.align_self = AlignItems::baseline;
  item.margin.top = Dimension::autom();
  hidden.display = Display::none;
  hidden.margin.top = Dimension::autom();
  NodeKey kids[] = {*t.new_leaf(item)};
  NodeKey flex = *t.new_node(row, kids);
  EXPECT_TRUE(t.compute(flex, kWindow));
  Style g;
  g.display = Display::grid;
  NodeKey gkids[] = {*t.new_leaf(hidden)};
  EXPECT_TRUE(t.compute(*t.new_node(g, gkids), kWindow));
}

TEST(Style, EqualityCoversTheWholeRecordAndFixedSizesRewrite) {
  Style a, b;
  EXPECT_EQ(a, b);
  b.grid_template_columns.push_back(TrackSize::fr(1));
  EXPECT_NE(a, b);
  b = a;
  b.align_self = AlignItems::center;
  EXPECT_NE(a, b);
  Style s = fixed(100, 40);
  ASSERT_EQ(s.size.width.fixed_px(), 100.f);
  s.size.width = Dimension::px(*s.size.width.fixed_px() + 87.5f);
  EXPECT_EQ(s.size.width.fixed_px(), 187.5f);
  EXPECT_FALSE(Dimension::percent(50).fixed_px());
}

TEST(Style, SetStyleDirtiesOnlyWhenItDiffers) {
  Tree t;
  NodeKey leaf = *t.new_leaf(fixed(10, 10));
  NodeKey kid[] = {leaf};
  NodeKey root = *t.new_node({}, kid);
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_FALSE(*t.dirty(root));
  ASSERT_TRUE(t.set_style(leaf, fixed(10, 10)));
  EXPECT_FALSE(*t.dirty(root));
  ASSERT_TRUE(t.set_style(leaf, fixed(20, 10)));
  EXPECT_TRUE(*t.dirty(leaf));
  EXPECT_TRUE(*t.dirty(root));
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, leaf).size.width, 20.f);
}

TEST(Layout, DisplayNoneIsAZeroBoxWithItsSubtreeSkipped) {
  Tree t;
  NodeKey inner = *t.new_leaf(fixed(30, 30));
  Style none = fixed(50, 50);
  none.display = Display::none;
  NodeKey in[] = {inner};
  NodeKey hidden = *t.new_node(none, in);
  NodeKey after = *t.new_leaf(fixed(10, 10));
  NodeKey kids[] = {hidden, after};
  NodeKey root = *t.new_node({}, kids);
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, hidden), Layout{});
  EXPECT_EQ(box(t, inner), Layout{});
  EXPECT_EQ(box(t, after).location.x, 0.f);  // takes no room
}

TEST(Layout, RelativeInsetsMoveOnlyTheBox) {
  Tree t;
  Style moved = fixed(10, 10);
  moved.inset = {Dimension::px(5), Dimension::px(100), Dimension::autom(), Dimension::px(3)};
  NodeKey a = *t.new_leaf(moved);
  NodeKey b = *t.new_leaf(fixed(10, 10));
  NodeKey kids[] = {a, b};
  NodeKey root = *t.new_node(fixed(100, 100), kids);
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, a).location, (Point<float>{5, -3}));  // left wins over right; bottom moves up
  EXPECT_EQ(box(t, b).location.x, 10.f);
}

// An absolute box with both vertical insets: stretched between them by default, content
// high and aligned between them otherwise; an over-constrained one with an explicit
// alignment that would overflow its containing block is moved inside it.
TEST(Layout, AbsoluteBoxesAlignBetweenTheirInsets) {
  struct Case {
    const char* name;
    std::optional<AlignItems> align;
    Dimension height;
    float top, bottom;
    float want_y, want_h;
  } cases[] = {
      {"normal stretches", std::nullopt, Dimension::autom(), 10, 20, 10, 70},
      {"start keeps the content height", AlignItems::start, Dimension::autom(), 10, 20, 10, 10},
      {"end", AlignItems::end, Dimension::autom(), 10, 20, 70, 10},
      {"center", AlignItems::center, Dimension::autom(), 10, 20, 40, 10},
      {"over-constrained normal starts at the top inset", std::nullopt, Dimension::px(150), 30, 0, 30, 150},
      {"over-constrained explicit moves into the block", AlignItems::stretch, Dimension::px(150), 30, 0, 0, 150},
      {"over-constrained end-aligned, fitting the block, stays aligned", AlignItems::end, Dimension::px(80), 30, 10, 10, 80},
      {"over-constrained centred, fitting the block, stays centred", AlignItems::center, Dimension::px(80), 30, 10, 20, 80},
      {"over-constrained centred, overflowing the block, is moved inside", AlignItems::center, Dimension::px(90), 50, 30, 10, 90},
      {"overlapping insets leave nothing to stretch into", std::nullopt, Dimension::autom(), 60, 60, 60, 0},
      {"overlapping insets align between their swapped edges", AlignItems::end, Dimension::autom(), 60, 60, 50, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    NodeKey content = *t.new_leaf(fixed(10, 10));
    Style abs;
    abs.position = Position::absolute;
    abs.inset = {Dimension::px(0), Dimension::autom(), Dimension::px(c.top), Dimension::px(c.bottom)};
    abs.size.height = c.height;
    abs.align_self = c.align;
    NodeKey a = *t.new_node(abs, std::span<const NodeKey>(&content, 1));
    Style parent = fixed(100, 100);
    parent.align_items = AlignItems::flex_end;  // not an absolute box's concern
    NodeKey root = *t.new_node(parent, std::span<const NodeKey>(&a, 1));
    ASSERT_TRUE(t.compute(root, kWindow));
    EXPECT_EQ(box(t, a).location.y, c.want_y);
    EXPECT_EQ(box(t, a).size.height, c.want_h);
  }
}

// Without horizontal insets, an absolute box at the end of a row-reverse container may only
// grow from there towards the start: its shrink-to-fit width is bounded by that room.
TEST(Layout, AbsoluteStaticPositionBoundsTheAvailableWidth) {
  Tree t;
  std::vector<NodeKey> words;
  for (int i = 0; i < 3; ++i) words.push_back(*t.new_leaf(fixed(30, 10)));
  Style wrap;
  wrap.position = Position::absolute;
  wrap.flex_wrap = FlexWrap::wrap;
  NodeKey a = *t.new_node(wrap, words);
  Style parent = fixed(100, 100);
  parent.flex_direction = FlexDirection::row_reverse;
  parent.padding.right = Length::px(40);
  NodeKey root = *t.new_node(parent, std::span<const NodeKey>(&a, 1));
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, a).size.width, 60.f);  // not the 90 of one line
  EXPECT_EQ(box(t, a).location.x, 0.f);
  EXPECT_EQ(box(t, a).size.height, 20.f);
}

TEST(Layout, HostileValuesGiveFiniteBoxes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case { const char* what; void (*edit)(Style&); };
  const Case cases[] = {
      {"nan width", [](Style& s) { s.size.width = Dimension::px(std::numeric_limits<float>::quiet_NaN()); }},
      {"inf height", [](Style& s) { s.size.height = Dimension::px(std::numeric_limits<float>::infinity()); }},
      {"negative size", [](Style& s) { s.size = {Dimension::px(-50), Dimension::px(-1)}; }},
      {"nan percent", [](Style& s) { s.size.width = Dimension::percent(std::numeric_limits<float>::quiet_NaN()); }},
      {"inf margin", [](Style& s) { s.margin.left = Dimension::px(std::numeric_limits<float>::infinity()); }},
      {"negative padding", [](Style& s) { s.padding.left = Length::px(-30); }},
      {"nan grow", [](Style& s) { s.flex_grow = std::numeric_limits<float>::quiet_NaN(); }},
      {"inf shrink and basis", [](Style& s) { s.flex_shrink = std::numeric_limits<float>::infinity(); s.flex_basis = Dimension::px(1e30f); }},
      {"nan aspect", [](Style& s) { s.aspect_ratio = std::numeric_limits<float>::quiet_NaN(); }},
      {"nan gap", [](Style& s) { s.gap.width = Length::px(std::numeric_limits<float>::quiet_NaN()); }},
      {"inf min and max", [](Style& s) { s.min_size.width = Dimension::px(std::numeric_limits<float>::infinity()); s.max_size.width = Dimension::px(-5); }},
      {"nan inset", [](Style& s) { s.position = Position::absolute; s.inset.left = Dimension::px(std::numeric_limits<float>::quiet_NaN()); }},
  };
  for (const Case& c : cases) {
    for (const Size<AvailableSpace> avail : {kWindow, Size<AvailableSpace>{AvailableSpace::definite(nan), AvailableSpace::definite(inf)}}) {
      Tree t;
      Style odd;
      c.edit(odd);
      NodeKey a = *t.new_leaf(odd);
      NodeKey b = *t.new_leaf(fixed(10, 10));
      NodeKey kids[] = {a, b};
      Style root_style;
      c.edit(root_style);
      NodeKey root = *t.new_node(root_style, kids);
      ASSERT_TRUE(t.compute(root, avail)) << c.what;
      for (NodeKey k : {a, b, root}) {
        for (const Layout& l : {*t.layout(k), *t.unrounded_layout(k)}) {
          EXPECT_TRUE(std::isfinite(l.location.x) && std::isfinite(l.location.y)) << c.what;
          EXPECT_TRUE(std::isfinite(l.size.width) && l.size.width >= 0) << c.what;
          EXPECT_TRUE(std::isfinite(l.size.height) && l.size.height >= 0) << c.what;
        }
      }
    }
  }
}

TEST(Rounding, EdgesRoundAndSizesAreTheirDifferences) {
  Tree t;
  std::vector<NodeKey> kids;
  for (int i = 0; i < 3; ++i) {
    Style s;
    s.flex_grow = 1;
    kids.push_back(*t.new_leaf(s));
  }
  Style root = fixed(100, 10);
  root.margin.left = Dimension::px(0.4f);
  NodeKey r = *t.new_node(root, kids);
  ASSERT_TRUE(t.compute(r, kWindow));
  EXPECT_FLOAT_EQ(t.unrounded_layout(kids[0])->size.width, 100.f / 3);
  // Absolute edges 0.4, 33.73, 67.07, 100.4 → 0, 34, 67, 100.
  EXPECT_EQ(box(t, kids[0]).size.width, 34.f);
  EXPECT_EQ(box(t, kids[1]).location.x, 34.f);
  EXPECT_EQ(box(t, kids[1]).size.width, 33.f);
  EXPECT_EQ(box(t, kids[2]).size.width, 33.f);
  EXPECT_EQ(box(t, r).location.x, 0.f);
  t.set_rounding(false);
  EXPECT_FLOAT_EQ(box(t, kids[1]).location.x, 100.f / 3);
}

TEST(Rounding, HalfPixelsRoundUpOnBothSidesOfZero) {
  // Edges at -1.5, -0.5, 0.5 and 1.5 round to -1, 0, 1 and 2.
  for (const float x : {-1.5f, -0.5f, 0.5f, 1.5f}) {
    Tree t;
    Style child = fixed(10, 10);
    child.margin.left = Dimension::px(x);
    NodeKey kid[] = {*t.new_leaf(child)};
    NodeKey r = *t.new_node(fixed(100, 100), kid);
    ASSERT_TRUE(t.compute(r, kWindow));
    EXPECT_EQ(box(t, kid[0]).location.x, std::floor(x + 0.5f)) << x;
    EXPECT_EQ(box(t, kid[0]).size.width, 10.f) << x;
  }
}

namespace {
struct Counted {
  int calls = 0;
  MeasureFn fn() {
    return [this](Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeKey) {
      ++calls;
      // Ten "words" of 10 × 8 that wrap.
      float w = known.width ? *known.width
                : avail.width.kind == AvailableSpace::Kind::min_content ? 10.f
                : avail.width.kind == AvailableSpace::Kind::max_content ? 100.f
                                                                         : std::clamp(avail.width.value, 10.f, 100.f);
      const int per_line = std::max(1, static_cast<int>(w / 10));
      return Size<float>{w, known.height ? *known.height : 8.f * static_cast<float>((10 + per_line - 1) / per_line)};
    };
  }
};
}  // namespace

TEST(MeasureCache, SteadyRelayoutMakesNoCallAndOneDirtyLeafOnlyItsOwn) {
  Tree t;
  std::vector<NodeKey> rows;
  std::vector<NodeKey> leaves;
  for (int r = 0; r < 4; ++r) {
    std::vector<NodeKey> cells;
    for (int c = 0; c < 5; ++c) {
      Style s;
      s.flex_grow = 1;
      cells.push_back(*t.new_leaf(s));
      leaves.push_back(cells.back());
    }
    rows.push_back(*t.new_node({}, cells));
  }
  Style col;
  col.flex_direction = FlexDirection::column;
  NodeKey root = *t.new_node(col, rows);
  Counted m;
  MeasureFn fn = m.fn();
  ASSERT_TRUE(t.compute(root, kWindow, &fn));
  const int first = m.calls;
  EXPECT_GT(first, 0);
  const Layout before = box(t, leaves[7]);

  m.calls = 0;
  ASSERT_TRUE(t.compute(root, kWindow, &fn));
  EXPECT_EQ(m.calls, 0);
  EXPECT_EQ(box(t, leaves[7]), before);

  m.calls = 0;
  ASSERT_TRUE(t.mark_dirty(leaves[7]));
  ASSERT_TRUE(t.compute(root, kWindow, &fn));
  // Only the dirtied leaf is asked again (its siblings answer from their caches), and no
  // more often than in the first layout.
  EXPECT_GT(m.calls, 0);
  EXPECT_LE(m.calls, first / static_cast<int>(leaves.size()) + 1);
  EXPECT_EQ(box(t, leaves[7]), before);

  // Another window size is new input: everything is measured again.
  m.calls = 0;
  ASSERT_TRUE(t.compute(root, {AvailableSpace::definite(300), AvailableSpace::definite(600)}, &fn));
  EXPECT_GT(m.calls, static_cast<int>(leaves.size()));
}

TEST(Layout, HugeGridLinesAreBounded) {
  Tree t;
  Style g;
  g.display = Display::grid;
  g.grid_template_columns = {TrackSize::px(10), TrackSize::fr(1)};
  Style far;
  far.grid_column = {GridLine::line(2000000000), GridLine::span(2000000000)};
  far.grid_row = {GridLine::line(-2000000000), GridLine::autom()};
  Style spanning;
  spanning.grid_column = {GridLine::span(1 << 30), GridLine::autom()};
  NodeKey kids[] = {*t.new_leaf(far), *t.new_leaf(spanning), *t.new_leaf(fixed(5, 5))};
  NodeKey root = *t.new_node(g, kids);
  ASSERT_TRUE(t.compute(root, kWindow));
  for (NodeKey k : kids) {
    const Layout l = box(t, k);
    EXPECT_TRUE(std::isfinite(l.location.x) && std::isfinite(l.size.width));
  }
}

// A content-sized leaf with an aspect ratio and neither size set: its width comes from the
// content, its height from the ratio, but not below the content's height unless it clips.
TEST(Layout, RatioOfAnAutoSizedLeafFollowsItsContentWidth) {
  struct Case {
    const char* name;
    float ratio;
    Overflow overflow;
    float want_h;
  } cases[] = {
      {"tall ratio", 0.5f, Overflow::visible, 200},
      {"flat ratio keeps the content height", 20.f, Overflow::visible, 8},
      {"flat ratio of a clipping box", 20.f, Overflow::hidden, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    Counted m;
    MeasureFn fn = m.fn();
    Style leaf;
    leaf.aspect_ratio = c.ratio;
    leaf.overflow = {c.overflow, c.overflow};
    NodeKey k = *t.new_leaf(leaf);
    Style row;
    row.size.width = Dimension::px(300);
    row.align_items = AlignItems::start;
    NodeKey root = *t.new_node(row, std::span<const NodeKey>(&k, 1));
    ASSERT_TRUE(t.compute(root, kWindow, &fn));
    EXPECT_EQ(box(t, k).size.width, 100.f);
    EXPECT_EQ(box(t, k).size.height, c.want_h);
  }
}

// A flex item whose width only comes from its height through the ratio: that width is no
// specified size, so the item does not shrink below its content's min-content width.
TEST(Layout, RatioWidthIsNoSpecifiedSizeForTheAutomaticMinimum) {
  Tree t;
  Counted m;
  MeasureFn fn = m.fn();
  Style leaf;
  leaf.aspect_ratio = 1.f;
  leaf.size.height = Dimension::px(5);
  leaf.flex_basis = Dimension::px(2);
  NodeKey k = *t.new_leaf(leaf);
  NodeKey root = *t.new_node(fixed(300, 50), std::span<const NodeKey>(&k, 1));
  ASSERT_TRUE(t.compute(root, kWindow, &fn));
  EXPECT_EQ(box(t, k).size.width, 10.f);  // one word, not the 5 of the ratio nor the basis
  EXPECT_EQ(box(t, k).size.height, 5.f);
}

// The min-content width of a row holding an item that cannot shrink: a single line cannot
// be narrower than the item's flex base size, but a line that wraps can.
TEST(Layout, UnshrinkableItemBoundsOnlyASingleLinesMinContent) {
  struct Case {
    FlexWrap wrap;
    float want_w;
  } cases[] = {{FlexWrap::nowrap, 100}, {FlexWrap::wrap, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wrap));
    Tree t;
    Counted m;
    MeasureFn fn = m.fn();
    Style item;
    item.flex_basis = Dimension::px(100);
    item.flex_shrink = 0;
    NodeKey leaf = *t.new_leaf(item);
    Style row;
    row.flex_wrap = c.wrap;
    NodeKey r = *t.new_node(row, std::span<const NodeKey>(&leaf, 1));
    Style col = fixed(50, 100);
    col.flex_direction = FlexDirection::column;
    col.align_items = AlignItems::start;
    NodeKey root = *t.new_node(col, std::span<const NodeKey>(&r, 1));
    ASSERT_TRUE(t.compute(root, kWindow, &fn));
    EXPECT_EQ(box(t, r).size.width, c.want_w);
  }
}

// Items a wrapping column does not stretch fit their content into their line's cross size,
// which may be wider than the container; a single line fits them into the container.
TEST(Layout, WrappingColumnFitsItemsIntoTheirLine) {
  struct Case {
    FlexWrap wrap;
    float want_w;
  } cases[] = {{FlexWrap::nowrap, 60}, {FlexWrap::wrap, 80}, {FlexWrap::wrap_reverse, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wrap));
    Tree t;
    Counted m;
    MeasureFn fn = m.fn();
    NodeKey wide = *t.new_leaf(fixed(80, 10));
    NodeKey words = *t.new_leaf({});
    NodeKey kids[] = {wide, words};
    Style col;
    col.size.width = Dimension::px(60);
    col.flex_direction = FlexDirection::column;
    col.flex_wrap = c.wrap;
    col.align_items = AlignItems::flex_start;
    NodeKey root = *t.new_node(col, kids);
    ASSERT_TRUE(t.compute(root, kWindow, &fn));
    EXPECT_EQ(box(t, words).size.width, c.want_w);
  }
}

// The flex base size of an item sized by its width is that width, not the width its minimum
// raises it to: the free space is shared from the unclamped size.
TEST(Layout, FlexBaseSizeIsTheUnclampedStyleSize) {
  Tree t;
  Style a = fixed(20, 10);
  a.min_size.width = Dimension::px(40);
  a.flex_grow = 1;
  Style b;
  b.flex_basis = Dimension::px(0);
  b.flex_grow = 1;
  NodeKey ka = *t.new_leaf(a), kb = *t.new_leaf(b);
  NodeKey kids[] = {ka, kb};
  NodeKey root = *t.new_node(fixed(100, 10), kids);
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, ka).size.width, 60.f);  // 20 + 80 / 2
  EXPECT_EQ(box(t, kb).size.width, 40.f);
}

// A grid of its own fixed height: an auto row holding a scroll container gives way to that
// height, one holding visible content does not.
TEST(Layout, GridRowOfAScrollContainerGivesWayToTheGridsHeight) {
  struct Case {
    Overflow overflow;
    float want_h;
  } cases[] = {{Overflow::visible, 100}, {Overflow::hidden, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.overflow));
    Tree t;
    NodeKey tall = *t.new_leaf(fixed(10, 100));
    Style cell;
    cell.overflow = {c.overflow, c.overflow};
    NodeKey item = *t.new_node(cell, std::span<const NodeKey>(&tall, 1));
    Style grid = fixed(40, 50);
    grid.display = Display::grid;
    grid.grid_template_columns = {TrackSize::autom()};
    grid.grid_template_rows = {TrackSize::autom()};
    NodeKey root = *t.new_node(grid, std::span<const NodeKey>(&item, 1));
    ASSERT_TRUE(t.compute(root, kWindow));
    EXPECT_EQ(box(t, item).size.height, c.want_h);
  }
}

// A grid item whose width comes from its height through the ratio is not stretched across
// its column, but keeps its content's min-content width as its automatic minimum.
TEST(Layout, RatioSizedGridItemKeepsItsAutomaticMinimumWidth) {
  struct Case {
    float ratio;
    float want_w;
  } cases[] = {{0.5f, 10}, {3.f, 30}};  // 5 from the ratio → the 10 of one word; 30 as is
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    Tree t;
    Counted m;
    MeasureFn fn = m.fn();
    Style leaf;
    leaf.size.height = Dimension::px(10);
    leaf.aspect_ratio = c.ratio;
    NodeKey k = *t.new_leaf(leaf);
    Style grid = fixed(100, 50);
    grid.display = Display::grid;
    grid.grid_template_columns = {TrackSize::px(100)};
    NodeKey root = *t.new_node(grid, std::span<const NodeKey>(&k, 1));
    ASSERT_TRUE(t.compute(root, kWindow, &fn));
    EXPECT_EQ(box(t, k).size.width, c.want_w);
    EXPECT_EQ(box(t, k).size.height, 10.f);
  }
}

// An item locked to a full row gets a new implicit column rather than overlapping, and the
// auto-placement that follows uses that column too.
TEST(Layout, RowLockedItemGrowsAnImplicitColumn) {
  Tree t;
  Style a = fixed(20, 10);
  a.grid_column = {GridLine::line(1), GridLine::autom()};
  a.grid_row = {GridLine::line(1), GridLine::autom()};
  Style b = fixed(10, 10);
  b.grid_row = {GridLine::line(1), GridLine::autom()};
  NodeKey ka = *t.new_leaf(a), kb = *t.new_leaf(b), kc = *t.new_leaf(fixed(5, 5)), kd = *t.new_leaf(fixed(5, 5));
  NodeKey kids[] = {ka, kb, kc, kd};
  Style grid = fixed(100, 40);
  grid.display = Display::grid;
  grid.grid_template_columns = {TrackSize::fr(1)};
  grid.grid_template_rows = {TrackSize::px(10), TrackSize::px(10)};
  NodeKey root = *t.new_node(grid, kids);
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, kb).location, (Point<float>{90, 0}));  // the 1fr column keeps 90
  EXPECT_EQ(box(t, kc).location, (Point<float>{0, 10}));
  EXPECT_EQ(box(t, kd).location, (Point<float>{90, 10}));
}

// Between two insets, automatic margins share what the box leaves of the area.
TEST(Layout, AbsoluteAutoMarginsBetweenInsets) {
  struct Case {
    const char* name;
    float w, h;
    Sides<Dimension> margin;
    Point<float> want;
  } cases[] = {
      {"both horizontal centre", 20, 20, {Dimension::autom(), Dimension::autom(), Dimension::px(0), Dimension::px(0)}, {40, 10}},
      {"one takes the rest", 20, 20, {Dimension::autom(), Dimension::px(5), Dimension::px(0), Dimension::px(0)}, {65, 10}},
      {"too tall: equal negative shares", 20, 100, {Dimension::px(0), Dimension::px(0), Dimension::autom(), Dimension::autom()}, {10, 0}},
      {"too wide: the start margin stays 0", 100, 20, {Dimension::autom(), Dimension::autom(), Dimension::px(0), Dimension::px(0)}, {10, 10}},
      {"a negative share for one auto margin", 20, 100, {Dimension::px(0), Dimension::px(0), Dimension::autom(), Dimension::px(0)}, {10, -10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    Style abs = fixed(c.w, c.h);
    abs.position = Position::absolute;
    abs.inset = {Dimension::px(10), Dimension::px(10), Dimension::px(10), Dimension::px(10)};
    abs.margin = c.margin;
    NodeKey a = *t.new_leaf(abs);
    NodeKey root = *t.new_node(fixed(100, 100), std::span<const NodeKey>(&a, 1));
    ASSERT_TRUE(t.compute(root, kWindow));
    EXPECT_EQ(box(t, a).location, c.want);
  }
}

// A row's content width counts a ratio-sized item at its automatic minimum width, not at
// the narrower width its ratio carries over from its height.
TEST(Layout, RowContentWidthCountsARatioItemsAutomaticMinimum) {
  Tree t;
  Counted m;
  MeasureFn fn = m.fn();
  Style leaf;
  leaf.size.height = Dimension::px(5);
  leaf.aspect_ratio = 1.f;
  NodeKey k = *t.new_leaf(leaf);
  NodeKey row = *t.new_node({}, std::span<const NodeKey>(&k, 1));
  Style col = fixed(300, 100);
  col.flex_direction = FlexDirection::column;
  col.align_items = AlignItems::start;
  NodeKey root = *t.new_node(col, std::span<const NodeKey>(&row, 1));
  ASSERT_TRUE(t.compute(root, kWindow, &fn));
  EXPECT_EQ(box(t, row).size.width, 10.f);  // one word, not the 5 of the ratio
  EXPECT_EQ(box(t, k).size.width, 10.f);
}

// A grid sizing itself counts an item that spans a flexible track: the track takes the
// item's excess, so the item fits.
TEST(Layout, ContentSizedGridCountsItemsSpanningAFlexibleTrack) {
  Tree t;
  Style wide = fixed(80, 10);
  wide.grid_column = {GridLine::line(1), GridLine::span(2)};
  NodeKey kw = *t.new_leaf(wide), kn = *t.new_leaf(fixed(10, 10));
  NodeKey kids[] = {kw, kn};
  Style grid;
  grid.display = Display::grid;
  grid.grid_template_columns = {TrackSize::fr(1)};
  NodeKey g = *t.new_node(grid, kids);
  Style col = fixed(300, 100);
  col.flex_direction = FlexDirection::column;
  col.align_items = AlignItems::start;
  NodeKey root = *t.new_node(col, std::span<const NodeKey>(&g, 1));
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, g).size.width, 80.f);  // not the 10 of the single-column item
}

// An item spanning two auto columns grows the one that still has room below its own
// max-content limit; a column whose items want nothing stays empty.
TEST(Layout, SpanningItemGrowsTheAutoTrackWithRoom) {
  Tree t;
  Counted m;
  MeasureFn fn = m.fn();
  Style empty = fixed(0, 10);
  empty.grid_column = {GridLine::line(1), GridLine::autom()};
  Style words;  // min-content 10, max-content 100
  words.grid_column = {GridLine::line(2), GridLine::autom()};
  Style wide = fixed(80, 10);
  wide.grid_column = {GridLine::line(1), GridLine::span(2)};
  NodeKey ke = *t.new_leaf(empty), kw = *t.new_leaf(words), kx = *t.new_leaf(wide);
  NodeKey kids[] = {ke, kw, kx};
  Style grid = fixed(80, 100);
  grid.display = Display::grid;
  grid.grid_template_columns = {TrackSize::autom(), TrackSize::autom()};
  NodeKey root = *t.new_node(grid, kids);
  ASSERT_TRUE(t.compute(root, kWindow, &fn));
  EXPECT_EQ(box(t, ke).size.width, 0.f);
  EXPECT_EQ(box(t, kw).location.x, 0.f);
  EXPECT_EQ(box(t, kw).size.width, 80.f);
}

// A grid item's containing block is its grid area: a percentage inset moves it by a share
// of its row, not of the grid.
TEST(Layout, GridItemInsetPercentagesResolveAgainstItsArea) {
  Tree t;
  Style item = fixed(10, 10);
  item.grid_row = {GridLine::line(2), GridLine::autom()};
  item.inset.top = Dimension::percent(50);
  NodeKey k = *t.new_leaf(item);
  Style grid = fixed(100, 100);
  grid.display = Display::grid;
  grid.grid_template_columns = {TrackSize::px(100)};
  grid.grid_template_rows = {TrackSize::px(40), TrackSize::px(60)};
  NodeKey root = *t.new_node(grid, std::span<const NodeKey>(&k, 1));
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, k).location.y, 70.f);  // 40 + 50% of 60
}

// A grid item whose height comes from its aspect ratio: the default alignment keeps the
// ratio's height unless the content (10 words, 2 a line: 40) is taller; an explicit stretch
// fills a taller row.
TEST(Layout, RatioSizedGridItemHeight) {
  struct Case {
    const char* name;
    std::optional<AlignItems> align;
    float ratio;
    bool tall_sibling;  // 50 high in the same row
    float want_h, want_row_h;
  } cases[] = {
      {"ratio kept", std::nullopt, 0.25f, false, 80, 80},
      {"content raises a flat ratio", std::nullopt, 10.f, false, 40, 40},
      {"default keeps it in a taller row", std::nullopt, 10.f, true, 40, 50},
      {"explicit stretch fills the row", AlignItems::stretch, 10.f, true, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    Counted m;
    MeasureFn fn = m.fn();
    Style item;
    item.size.width = Dimension::px(20);
    item.aspect_ratio = c.ratio;
    item.align_self = c.align;
    NodeKey k = *t.new_leaf(item);
    Style sibling = fixed(20, c.tall_sibling ? 50 : 0);
    sibling.grid_column = {GridLine::line(2), GridLine::autom()};
    NodeKey kids[] = {k, *t.new_leaf(sibling)};
    Style grid;
    grid.display = Display::grid;
    grid.size.width = Dimension::px(40);
    grid.grid_template_columns = {TrackSize::px(20), TrackSize::px(20)};
    NodeKey root = *t.new_node(grid, kids);
    ASSERT_TRUE(t.compute(root, kWindow, &fn));
    EXPECT_EQ(box(t, k).size.height, c.want_h);
    EXPECT_EQ(box(t, root).size.height, c.want_row_h);
  }
}

// An item spanning a flexible and an auto column: with a fixed width its excess goes to the
// flexible column; with an automatic width (even one an aspect ratio gives) its automatic
// minimum is zero and it asks for nothing.
TEST(Layout, ItemSpanningAFlexibleTrackInAGridOfKnownWidth) {
  struct Case {
    const char* name;
    bool fixed_width;
    float want_fr_w;
  } cases[] = {{"fixed width", true, 90}, {"ratio width", false, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    Style narrow;  // stretched over the flexible column: its width shows the column's
    narrow.min_size.width = Dimension::px(30);
    narrow.grid_column = {GridLine::line(1), GridLine::autom()};
    Style span;
    if (c.fixed_width) span.size.width = Dimension::px(90);
    else span.aspect_ratio = 9.f;
    span.size.height = Dimension::px(10);
    span.grid_column = {GridLine::line(1), GridLine::span(2)};
    NodeKey kn = *t.new_leaf(narrow), ks = *t.new_leaf(span);
    NodeKey kids[] = {kn, ks};
    Style grid = fixed(20, 40);  // narrower than its content: the tracks overflow it
    grid.display = Display::grid;
    grid.grid_template_columns = {TrackSize::fr(1), TrackSize::autom()};
    NodeKey root = *t.new_node(grid, kids);
    ASSERT_TRUE(t.compute(root, kWindow));
    EXPECT_EQ(box(t, kn).size.width, c.want_fr_w);
  }
}

// A wrapping column of no set height is as high as its longest line, broken at its maximum
// height, also when a parent asks it for its content height (its flex base size).
TEST(Layout, WrappingColumnContentHeightIsItsLongestLine) {
  Tree t;
  NodeKey a = *t.new_leaf(fixed(10, 30)), b = *t.new_leaf(fixed(10, 30));
  NodeKey kids[] = {a, b};
  Style col;
  col.flex_direction = FlexDirection::column;
  col.flex_wrap = FlexWrap::wrap;
  col.max_size.height = Dimension::px(50);
  NodeKey c = *t.new_node(col, kids);
  Style outer = fixed(200, 300);
  outer.flex_direction = FlexDirection::column;
  outer.align_items = AlignItems::flex_start;
  NodeKey root = *t.new_node(outer, std::span<const NodeKey>(&c, 1));
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, c).size.height, 30.f);
  EXPECT_EQ(box(t, b).location.x, 10.f);  // on the second line
}

// A percentage flex basis against a column of unknown height is the content's size (here
// none), not the item's own height.
TEST(Layout, PercentBasisOfAnIndefiniteColumnIsTheContentSize) {
  Tree t;
  Style item = fixed(10, 100);
  item.flex_basis = Dimension::percent(50);
  NodeKey k = *t.new_leaf(item);
  Style col;
  col.flex_direction = FlexDirection::column;
  NodeKey c = *t.new_node(col, std::span<const NodeKey>(&k, 1));
  Style outer = fixed(200, 300);
  outer.align_items = AlignItems::flex_start;
  NodeKey root = *t.new_node(outer, std::span<const NodeKey>(&c, 1));
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, k).size.height, 0.f);
  EXPECT_EQ(box(t, c).size.height, 0.f);
}

// The intrinsic width of a row counts an item that cannot grow at most at its flex base
// size: for its min-content contribution too in a single line, for its max-content one
// only when the row wraps (except wrap-reverse, where Chromium leaves it uncapped).
TEST(Layout, NonGrowingItemsIntrinsicWidthIsCappedByItsBasis) {
  struct Case {
    const char* name;
    FlexWrap wrap;
    float avail, want_w;
  } cases[] = {
      {"single line: 40 + a word's 10 at least", FlexWrap::nowrap, 30, 50},
      {"single line: fits the room", FlexWrap::nowrap, 80, 80},
      {"wrap: max-content 40 + 100", FlexWrap::wrap, 300, 140},
      {"wrap-reverse: as wrap, max-content 40 + 100", FlexWrap::wrap_reverse, 300, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    Counted m;
    MeasureFn fn = m.fn();
    Style capped = fixed(100, 10);
    capped.flex_basis = Dimension::px(40);
    capped.flex_grow = 0;
    Style words;
    words.flex_grow = 0;
    NodeKey kc = *t.new_leaf(capped), kw = *t.new_leaf(words);
    NodeKey kids[] = {kc, kw};
    Style row;
    row.flex_wrap = c.wrap;
    NodeKey r = *t.new_node(row, kids);
    Style outer = fixed(c.avail, 300);
    outer.flex_direction = FlexDirection::column;
    outer.align_items = AlignItems::flex_start;
    NodeKey root = *t.new_node(outer, std::span<const NodeKey>(&r, 1));
    ASSERT_TRUE(t.compute(root, kWindow, &fn));
    EXPECT_EQ(box(t, r).size.width, c.want_w);
  }
}

TEST(Baseline, RowItemsStandOnTheirFirstBaselinesAndASteadyLayoutMeasuresNothing) {
  // Leaves of 20 × 30 with a baseline at 24, of 20 × 10 with one at 8, and one without a
  // baseline (it stands on the bottom of its border box).
  int calls = 0;
  std::unordered_map<std::uint64_t, Measured> content;
  MeasureFn fn = [&](Size<std::optional<float>> known, Size<AvailableSpace>, NodeKey k) {
    ++calls;
    Measured m = content.at(k.bits);
    if (known.width) m.width = *known.width;
    if (known.height) m.height = *known.height;
    return m;
  };
  Tree t;
  Style tall, small, plain;
  small.margin.top = Dimension::px(4);
  plain.size = {Dimension::px(5), Dimension::px(12)};
  NodeKey kids[] = {*t.new_leaf(tall), *t.new_leaf(small), *t.new_leaf(plain)};
  content[kids[0].bits] = {20, 30, 24.f};
  content[kids[1].bits] = {20, 10, 8.f};
  content[kids[2].bits] = {0, 0};
  Style row;
  row.align_items = AlignItems::baseline;
  NodeKey root = *t.new_node(row, kids);
  ASSERT_TRUE(t.compute(root, kWindow, &fn));
  EXPECT_EQ(box(t, kids[0]).location.y, 0.f);
  EXPECT_EQ(box(t, kids[1]).location.y, 16.f);  // 24 - 8
  EXPECT_EQ(box(t, kids[2]).location.y, 12.f);  // 24 - 12
  EXPECT_EQ(box(t, root).size.height, 30.f);
  // The container's baseline is its first item's: a parent lines it up by that.
  Style outer;
  outer.align_items = AlignItems::baseline;
  NodeKey other = *t.new_leaf({});
  content[other.bits] = {10, 40, 36.f};
  NodeKey both[] = {root, other};
  NodeKey top = *t.new_node(outer, both);
  ASSERT_TRUE(t.compute(top, kWindow, &fn));
  EXPECT_EQ(box(t, root).location.y, 12.f);  // 36 - 24
  calls = 0;
  ASSERT_TRUE(t.compute(top, kWindow, &fn));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(box(t, root).location.y, 12.f);
}

// A percentage height resolves only against a definite height; otherwise it acts as
// automatic (the box takes its content's 30 px) and the box is not stretched by its line.
TEST(Layout, PercentageHeightsNeedADefiniteBase) {
  struct Case {
    const char* name;
    FlexDirection direction;
    std::optional<float> container_height;
    std::optional<AlignItems> item_align;
    float item_grow;
    float want_inner;
  } cases[] = {
      {"stretched item of a definite row", FlexDirection::row, 100.f, std::nullopt, 0, 50},
      {"stretched item of an auto-height row, once the line is known", FlexDirection::row, std::nullopt,
       std::nullopt, 0, 15},
      {"non-stretched item", FlexDirection::row, 100.f, AlignItems::flex_start, 0, 30},
      {"flexed item of a definite column", FlexDirection::column, 100.f, std::nullopt, 1, 50},
      {"flexed item of an auto-height column", FlexDirection::column, std::nullopt, std::nullopt, 1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    NodeKey content = *t.new_leaf(fixed(10, 30));
    Style inner;
    inner.size = {Dimension::px(10), Dimension::percent(50)};
    NodeKey in = *t.new_node(inner, std::span<const NodeKey>(&content, 1));
    Style item;
    item.align_self = c.item_align;
    item.flex_grow = c.item_grow;
    NodeKey it = *t.new_node(item, std::span<const NodeKey>(&in, 1));
    Style parent;
    parent.flex_direction = c.direction;
    parent.size.width = Dimension::px(100);
    if (c.container_height) parent.size.height = Dimension::px(*c.container_height);
    NodeKey root = *t.new_node(parent, std::span<const NodeKey>(&it, 1));
    ASSERT_TRUE(t.compute(root, kWindow));
    EXPECT_EQ(box(t, in).size.height, c.want_inner);
  }

  // A percentage height with nothing definite to resolve against is not stretched either.
  Tree t;
  NodeKey content = *t.new_leaf(fixed(10, 30));
  Style pct;
  pct.size.height = Dimension::percent(50);
  NodeKey a = *t.new_node(pct, std::span<const NodeKey>(&content, 1));
  NodeKey tall = *t.new_leaf(fixed(10, 80));
  NodeKey kids[] = {a, tall};
  Style row;
  row.size.width = Dimension::px(100);
  NodeKey root = *t.new_node(row, kids);
  ASSERT_TRUE(t.compute(root, kWindow));
  EXPECT_EQ(box(t, a).size.height, 30.f);
}

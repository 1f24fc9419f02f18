/*
 * Finds views whose content depends on their laid-out size, reads those sizes and expands the
 * builders. The path takes two passes: one copy of the tree is mounted and computed to collect
 * constraints, then expand_rec walks a second copy and takes them by position through a cursor.
 * Both copies must therefore have the same shape, which is why make() is called twice.
 */
#include "quandor_compositor/layout_builder.hpp"

#include <gtest/gtest.h>

#include "kids.hpp"

using namespace quandor_compositor;
using quandor_compositor::layout_builder::collect_builder_constraints;
using quandor_compositor::layout_builder::Constraints;
using quandor_compositor::layout_builder::expand_rec;
using quandor_compositor::layout_builder::has_layout_builder;

namespace {
// A builder that records the size it was given in the returned view's radius.
View builder_view(float w, float h) {
  // Packs both sides into one number: 300×120 gives 300120. Heights below 1000 keep the two apart,
  // and floats hold whole numbers of this size exactly.
  return View::new_().width_px(w).height_px(h).layout_builder(
      [](float bw, float bh) { return View::new_().radius(bw * 1000 + bh); });
}
}  // namespace

TEST(LayoutBuilder, Detection) {
  EXPECT_FALSE(has_layout_builder(View::new_().children(kids(View::new_(), View::new_().children(kids(View::new_()))))));
  View deep = View::new_().children(kids(View::new_().children(kids(View::new_().children(kids(builder_view(1, 1)))))));
  EXPECT_TRUE(has_layout_builder(deep));
}

TEST(LayoutBuilder, TwoPasses) {
  auto make = [] {
    return View::new_()
        .flex_direction(platform::layout::FlexDirection::column)
        .align_items(platform::layout::AlignItems::flex_start)
        .children(kids(builder_view(300, 120).children(kids(View::new_().radius(-1))), View::new_().children(kids(builder_view(40, 30)))));
  };
  quandor_layout::LayoutTree tree;
  Mounted m = montaje::mount(tree, make());
  EXPECT_TRUE(m.nodes[1].has_layout_builder);
  auto layout = tree.compute(m.root, 800, 600);
  ASSERT_TRUE(layout);
  auto c = collect_builder_constraints(m.nodes, *layout);
  EXPECT_EQ(c, (std::vector<Constraints>{{300, 120}, {40, 30}}));

  // Passed by reference and advanced during the walk, so its final value tells how many
  // constraints were used.
  std::size_t cursor = 0;
  View out = expand_rec(make(), c, cursor);
  EXPECT_EQ(cursor, 2u);
  ASSERT_EQ(out.kids[0].kids.size(), 1u);  // the declared child was replaced
  EXPECT_EQ(out.kids[0].kids[0].radius_v, 300 * 1000 + 120);
  EXPECT_FALSE(out.kids[0].rare->layout_builder);
  EXPECT_EQ(out.kids[1].kids[0].kids[0].radius_v, 40 * 1000 + 30);
}

TEST(LayoutBuilder, MissingRectanglesAndConstraintsGiveZero) {
  Mounted m;
  m.nodes.resize(1);
  m.nodes[0].has_layout_builder = true;
  m.nodes[0].subtree_end = 1;
  // No rectangle exists under this id, so the builder still gets an entry, of zero size; dropping
  // it would shift the entries after it.
  m.nodes[0].layout_id = 77;
  EXPECT_EQ(collect_builder_constraints(m.nodes, quandor_layout::ComputedLayout{}), (std::vector<Constraints>{{0, 0}}));
  std::size_t cursor = 0;
  View out = expand_rec(builder_view(5, 5), {}, cursor);
  EXPECT_EQ(out.kids[0].radius_v, 0);
}

TEST(LayoutBuilder, NestedBuilderDoesNotShiftLaterOnes) {
  // Outer builder (200×100) declares a nested builder child; a later sibling builder is 50×20.
  auto make = [] {
    return View::new_()
        .flex_direction(platform::layout::FlexDirection::column)
        .align_items(platform::layout::AlignItems::flex_start)
        .children(kids(builder_view(200, 100).children(kids(builder_view(10, 10))), builder_view(50, 20)));
  };
  quandor_layout::LayoutTree tree;
  Mounted m = montaje::mount(tree, make());
  auto layout = tree.compute(m.root, 800, 600);
  ASSERT_TRUE(layout);
  auto c = collect_builder_constraints(m.nodes, *layout);
  // The 10×10 builder has no entry because expanding its parent replaces the declared children.
  // Were it counted, the sibling would take 10×10 and yield 10010 instead of 50020.
  EXPECT_EQ(c, (std::vector<Constraints>{{200, 100}, {50, 20}}));
  std::size_t cursor = 0;
  View out = expand_rec(make(), c, cursor);
  EXPECT_EQ(out.kids[1].kids[0].radius_v, 50 * 1000 + 20);
}

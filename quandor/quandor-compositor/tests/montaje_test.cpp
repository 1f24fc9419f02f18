/*
 * Mounts small View trees into a LayoutTree and checks the flat node list that comes back against
 * the engine's own tree. Nodes lie in preorder, so the tests name a node by its index, and
 * subtree_end is the index one past its last descendant. The layout_id of a node joins the list to
 * the engine and to the maps of text measures and intrinsic sizes. The last test mounts again over
 * the ids of a first pass and reads the engine's dirty flags.
 */
#include "quandor_compositor/render/montaje.hpp"

#include <gtest/gtest.h>

#include "kids.hpp"

using namespace quandor_compositor;

namespace {
const Color kBlack{0, 0, 0, 1};

// The radii number the nodes in preorder, so they reveal the visiting order: the root keeps the
// unset 0, its first child is 1, the text leaf below that is 2 and the second child is 3.
View sample() {
  return View::new_().padding_px(2).children(
      kids(View::new_().radius(1).children(kids(View::new_().radius(2).text("a", 10, kBlack))),
           View::new_().radius(3).width_px(10)));
}
}  // namespace

TEST(Montaje, PreorderAndSubtreeEnds) {
  quandor_layout::LayoutTree tree;
  Mounted m = montaje::mount(tree, sample());
  ASSERT_EQ(m.nodes.size(), 4u);
  std::vector<double> radii, ends;
  for (auto& n : m.nodes) {
    radii.push_back(n.radius);
    ends.push_back(double(n.subtree_end));
  }
  EXPECT_EQ(radii, (std::vector<double>{0, 1, 2, 3}));
  // The root spans the whole list and ends at 4. Node 1 and its leaf both end at 3, where node 3
  // begins.
  EXPECT_EQ(ends, (std::vector<double>{4, 3, 3, 4}));
  EXPECT_EQ(m.root, m.nodes[0].layout_id);
  // The engine got the same shape and the styles as built.
  auto& e = tree.engine();
  EXPECT_EQ(*e.child_count({m.nodes[0].layout_id}), 2u);
  // The root's second child is node 3, because node 2 is a grandchild that sits between the two
  // siblings in preorder.
  EXPECT_EQ(e.child_at({m.nodes[0].layout_id}, 1)->bits, m.nodes[3].layout_id);
  EXPECT_EQ(e.style({m.nodes[3].layout_id})->get().size.width, platform::layout::Dimension::px(10));
}

TEST(Montaje, TextMeasuresAndIntrinsicSizesOnlyForLeaves) {
  quandor_layout::LayoutTree tree;
  Mounted m = montaje::mount(
      tree, View::new_().text("padre", 10, kBlack).intrinsic_size({5, 5}).children(kids(
                View::new_().text("hoja", 12, kBlack).font_weight(700),
                View::new_().text("runs", 12, kBlack).text_runs({{0, 2, RunBrush{1, 0, 0, 1}}}),
                View::new_().intrinsic_size({400, 300}))));
  // Only node 1 gets an entry: the root has text but also children, node 2 carries text runs, and
  // node 3 has no text. The root's own intrinsic size is left out in the same way below.
  EXPECT_EQ(m.text_measures.size(), 1u);
  ASSERT_TRUE(m.text_measures.contains(m.nodes[1].layout_id));
  const TextMeasure& t = m.text_measures.at(m.nodes[1].layout_id);
  EXPECT_EQ(t.text, "hoja");
  EXPECT_EQ(t.size, 12);
  EXPECT_EQ(t.weight, 700);
  EXPECT_EQ(m.intrinsic_sizes.size(), 1u);
  EXPECT_EQ(m.intrinsic_sizes.at(m.nodes[3].layout_id).w, 400);
  // The node keeps its text for painting.
  EXPECT_TRUE(m.nodes[2].text && m.nodes[2].text->runs);
}

TEST(Montaje, MemoPlaceholderIsALeaf) {
  quandor_layout::LayoutTree tree;
  // The builder is null, so mounting cannot run it, and the two children given here must reach
  // neither the node list nor the engine.
  Mounted m = montaje::mount(tree, View::new_().memo(MemoNode{nullptr, 9, 1}).children(kids(View::new_(), View::new_())));
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].memo_key, 9u);
  EXPECT_EQ(*tree.engine().child_count({m.root}), 0u);
}

TEST(Montaje, RareFieldsMoveIntoTheNode) {
  quandor_layout::LayoutTree tree;
  auto payload = std::make_shared<const CargaArrastre>(CargaArrastre{"x", {}, 1});
  Mounted m = montaje::mount(tree, View::new_()
                                       .cursor(1)
                                       .image_fit(1)
                                       .tooltip("tip")
                                       .drag_payload(payload)
                                       .draggable_velocity([](DragPhase, float, float, float, float) { return Message(); })
                                       .layout_builder([](float, float) { return View::new_(); })
                                       .focus_key(5));
  const auto& n = m.nodes[0];
  EXPECT_EQ(n.raro().cursor, 1);
  EXPECT_EQ(n.raro().image_fit, 1);
  EXPECT_EQ(n.raro().tooltip, "tip");
  // Comparing shared pointers compares addresses, so the node must hold this very payload and not
  // an equal copy.
  EXPECT_EQ(n.raro().drag_payload, payload);
  EXPECT_TRUE(n.raro().draggable_velocity);
  EXPECT_TRUE(n.has_layout_builder);
  EXPECT_EQ(n.raro().focus_key, 5u);

  Mounted plain = montaje::mount(tree, View::new_());
  // Unset fields read back as 21 and 4 rather than zero, so the value 1 checked above can only
  // come from the setters.
  EXPECT_EQ(plain.nodes[0].raro().cursor, 21);
  EXPECT_EQ(plain.nodes[0].raro().image_fit, 4);
  EXPECT_FALSE(plain.nodes[0].on_click || plain.nodes[0].raro().on_click_at || plain.nodes[0].raro().on_drop);
}

TEST(Montaje, PreviousIdsKeepUnchangedNodesClean) {
  quandor_layout::LayoutTree tree;
  Mounted first = montaje::mount(tree, sample());
  // Layout clears the dirty flags, as the loop below confirms. Without this step the later checks
  // could not tell a change from a node that had never been laid out.
  ASSERT_TRUE(tree.compute(first.root, 100, 100));
  std::vector<NodeId> ids;
  for (auto& n : first.nodes) ids.push_back(n.layout_id);
  auto& e = tree.engine();
  for (NodeId id : ids) ASSERT_FALSE(*e.dirty({id}));

  // Hands the ids of the first pass, in preorder, to the mount as candidates for reuse. The list
  // is captured by reference and never refreshed, so both remounts work from the same ids, while
  // the output and the stack start empty each time.
  auto remount = [&](View v) {
    Mounted m;
    std::vector<NodeId> stack;
    m.root = montaje::mount_recursive(tree, std::move(v), m.nodes, m.text_measures, m.intrinsic_sizes,
                                      std::span<const NodeId>(ids), stack);
    return m;
  };
  Mounted same = remount(sample());
  EXPECT_EQ(same.root, ids[0]);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(same.nodes[i].layout_id, ids[i]);
    EXPECT_FALSE(*e.dirty({ids[i]})) << i;
  }

  // A changed width on the last child dirties it and the root, not its sibling subtree.
  View changed = View::new_().padding_px(2).children(
      kids(View::new_().radius(1).children(kids(View::new_().radius(2).text("a", 10, kBlack))),
           View::new_().radius(3).width_px(11)));
  // The returned list is dropped because the shape is unchanged and the old ids still name the
  // nodes. The previous remount left every node clean and no layout runs in between, so the flags
  // read below come from this call.
  remount(std::move(changed));
  EXPECT_TRUE(*e.dirty({ids[3]}));
  EXPECT_TRUE(*e.dirty({ids[0]}));
  EXPECT_FALSE(*e.dirty({ids[1]}));
  EXPECT_EQ(e.style({ids[3]})->get().size.width, platform::layout::Dimension::px(11));
}

/*
 * Turns a view tree into a flat list of mounted nodes in pre-order, creating or reusing a layout
 * node for each. Sizes needed to measure leaves go into maps keyed by layout id, so a mounted
 * result is only meaningful with the tree it was mounted in. A view is consumed on the way: its
 * text, callables and rare record move into the node.
 */
#include "quandor_compositor/render/montaje.hpp"

#include <random>
#include <string>

#include "platform/sys.hpp"
#include "quandor_compositor/render/memo.hpp"

namespace quandor_compositor {

// Each hasher draws its own seed from a per-thread generator, so two maps holding the same ids may
// order them differently; nothing may depend on iteration order.
SeededHash::SeededHash() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  seed = gen();
}

// Every step can be undone on 64 bits, so distinct ids keep distinct 64-bit results under one
// seed.
std::size_t SeededHash::operator()(NodeId id) const noexcept {
  std::uint64_t z = id ^ seed;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return std::size_t(z ^ (z >> 31));
}

const ViewRare MountedNode::kEmptyRare{};

// Copy on write: a record shared with other nodes, such as memo clones, is duplicated first, so a
// change through this node does not show in them.
ViewRare& MountedNode::rare_mut() {
  if (!rare) rare = std::make_shared<const ViewRare>();
  else if (rare.use_count() > 1) rare = std::make_shared<const ViewRare>(*rare);
  return const_cast<ViewRare&>(*rare);
}

namespace montaje {
namespace {

// A text property that affects size must be copied here and also passed on in measure_text_node,
// or the leaf is measured without it.
TextMeasure measure_of(const TextSpec& t) {
  TextMeasure m;
  m.max_lines = t.max_lines;
  m.text = t.text;
  m.font_features = t.font_features;
  m.font_variations = t.font_variations;
  m.family = t.family;
  m.spans = t.spans;
  m.size = t.size;
  m.line_height = t.line_height;
  m.weight = t.weight;
  m.letter_spacing = t.letter_spacing;
  m.word_spacing = t.word_spacing;
  m.stretch = t.stretch;
  m.italic = t.italic;
  m.ellipsis = t.ellipsis;
  m.underline = t.underline;
  m.strikethrough = t.strikethrough;
  m.no_wrap = t.no_wrap;
  m.break_anywhere = t.break_anywhere;
  m.align = t.align;
  return m;
}

}  // namespace

NodeId mount_recursive(quandor_layout::LayoutTree& tree, View view, std::vector<MountedNode>& nodes,
                       NodeMap<TextMeasure>& text_measures, NodeMap<IntrinsicSize>& intrinsic_sizes,
                       std::optional<std::span<const NodeId>> previous, std::vector<NodeId>& child_stack) {
  const std::size_t i = nodes.size();
  std::vector<View> children = std::move(view.kids);
  std::optional<std::array<float, 2>> intrinsic;
  if (view.rare) {
    intrinsic = view.rare->intrinsic_size;
    // A memo placeholder's content comes from the memo splice, never from its declared children.
    if (view.rare->memo) children.clear();
  }

  {
    // This reference lives in its own block because mounting the children appends to the same
    // vector and may reallocate it; later code goes through nodes[i].
    MountedNode& n = nodes.emplace_back();
    if (view.text_spec) n.text = std::make_shared<const TextSpec>(std::move(*view.text_spec));
    n.on_click = std::move(view.on_click_msg);
    n.alpha = view.alpha_v;
    n.semantics = std::move(view.semantics);
    n.radius = view.radius_v;
    n.painter = std::move(view.painter);
    n.background = view.background_v;
    n.hover_background = view.hover_background_v;
    n.over_layer = view.over_layer_v;
    n.clip = view.clip_v;
    if (view.rare) {
      // The builders are consumed before mounting and never kept with the node.
      n.has_layout_builder = view.rare->layout_builder != nullptr;
      if (view.rare->memo) n.memo_key = view.rare->memo->key;
      view.rare->layout_builder = nullptr;
      view.rare->memo.reset();
      n.rare = std::move(view.rare);
    }
  }

  // All levels share one stack. Each call restores the length it found, so the entries from L on
  // are exactly this node's children: with L = 1 and two children it grows to 3, then returns to
  // 1.
  const std::size_t L = child_stack.size();
  for (auto& c : children) {
    const NodeId id =
        mount_recursive(tree, std::move(c), nodes, text_measures, intrinsic_sizes, previous, child_stack);
    child_stack.push_back(id);
  }
  const bool had_children = child_stack.size() > L;

  NodeId id = 0;
  auto& engine = tree.engine();
  // A synthetic id (which names no engine node) in `previous` asks for a new node.
  if (previous && (i >= previous->size() || (*previous)[i] != memo::kFirstSyntheticId)) {
    if (i >= previous->size()) platform::sys::fatal("layout node: no previous id for mounted node " + std::to_string(i));
    // Reuse goes by pre-order position, so the view must have the shape it had when previous was
    // recorded. Only the style is compared; the engine node keeps the children it already has.
    id = (*previous)[i];
    const platform::layout::NodeKey key{id};
    auto stored = engine.style(key);
    if (!stored) platform::sys::fatal("layout node: " + stored.error().message);
    if (!(stored->get() == view.style)) {
      // set_style marks the node and its ancestors dirty when the style differs.
      if (auto r = engine.set_style(key, std::move(view.style)); !r)
        platform::sys::fatal("layout node: " + r.error().message);
    }
  } else if (!had_children) {
    auto r = tree.leaf(std::move(view.style));
    if (!r) platform::sys::fatal("layout leaf: " + r.error().display());
    id = *r;
  } else {
    auto r = tree.node(std::move(view.style), std::span<const NodeId>(child_stack).subspan(L));
    if (!r) platform::sys::fatal("layout node: " + r.error().display());
    id = *r;
  }
  child_stack.resize(L);

  nodes[i].layout_id = id;
  // One past the last descendant: a root with two leaves gets 3, and the leaves get 2 and 3.
  nodes[i].subtree_end = nodes.size();

  // Only leaves are registered for measuring. Assigning replaces what a reused id may have held.
  if (!had_children) {
    if (intrinsic) intrinsic_sizes.insert_or_assign(id, IntrinsicSize{(*intrinsic)[0], (*intrinsic)[1]});
    const auto& t = nodes[i].text;
    if (t && !t->runs) text_measures.insert_or_assign(id, measure_of(*t));
  }
  return id;
}

Mounted mount(quandor_layout::LayoutTree& tree, View view) {
  Mounted m;
  // A mounted node is large: growing the list by doubling would move every node again.
  std::array<std::uint64_t, 2> census{0, 0};
  censo_rec(view, census);
  m.nodes.reserve(census[0]);
  std::vector<NodeId> stack;
  m.root = mount_recursive(tree, std::move(view), m.nodes, m.text_measures, m.intrinsic_sizes, std::nullopt, stack);
  return m;
}

}  // namespace montaje
}  // namespace quandor_compositor

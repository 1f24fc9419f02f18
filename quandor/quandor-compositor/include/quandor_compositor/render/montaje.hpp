#pragma once
// Mounting: a view tree consumed into one flat preorder list, one layout node per view, and
// the side tables the measure callable reads.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quandor_compositor/view.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_compositor {

using NodeId = quandor_layout::NodeId;

// What the measure callable needs of a text leaf: its TextSpec without colour and runs.
struct TextMeasure {
  std::optional<std::uint32_t> max_lines;
  std::string text;
  std::string font_features;
  std::string font_variations;
  std::optional<std::string> family;
  std::optional<std::vector<TextSpan>> spans;
  float size = 16, line_height = 1.2f, weight = 400, letter_spacing = 0, word_spacing = 0, stretch = 100;
  bool italic = false, ellipsis = false, underline = false, strikethrough = false, no_wrap = false,
       break_anywhere = false;
  std::uint8_t align = 1;
};

struct IntrinsicSize {
  float w = 0, h = 0;
};

// Node-id maps with a random seed of their own per map.
struct SeededHash {
  SeededHash();
  std::uint64_t seed;
  std::size_t operator()(NodeId id) const noexcept;
};
template <class V>
using NodeMap = std::unordered_map<NodeId, V, SeededHash>;

// A mounted view. The fields nearly every node uses are its own; every rarely used one stays in
// the view's rare record, which the node takes over whole and shares with its copies (a memo's
// kept nodes and their splices), as the view keeps them apart. `raro()` reads it: a node
// without one reads the defaults. The text is shared the same way: neither is changed after
// mounting.
struct MountedNode {
  std::shared_ptr<const TextSpec> text;
  Painter painter;
  Message on_click;
  std::optional<SemanticsSpec> semantics;
  std::shared_ptr<const ViewRare> rare;
  std::shared_ptr<const Scene> underlay;  // filled between mounting and painting

  std::optional<float> alpha;
  double radius = 0;
  std::optional<Color> background, hover_background;
  bool over_layer = false;
  bool clip = false;

  NodeId layout_id = 0;
  std::size_t subtree_end = 0;
  bool has_layout_builder = false;
  std::optional<std::uint64_t> memo_key;

  const ViewRare& raro() const noexcept { return rare ? *rare : kEmptyRare; }
  // The rare record to change: created, or copied when another node shares it.
  ViewRare& rare_mut();

  static const ViewRare kEmptyRare;
};

struct MountedSummary;

// The copies one memo entry spliced into the list, [begin, end) after its placeholder. The
// same key and generation in two frames are the same copies of the same kept nodes; `summary`
// is theirs (indices from `begin`), taken once when the entry was built.
struct MemoRun {
  std::size_t begin = 0, end = 0;
  std::uint64_t key = 0, generation = 0;
  std::shared_ptr<const MountedSummary> summary;
  friend bool operator==(const MemoRun&, const MemoRun&) = default;
};

struct Mounted {
  std::vector<MountedNode> nodes;
  // The last frame's nodes, lent by retained mounting to the memo splice: a kept copy written
  // over one of them changes only the fields that differ. The splice empties it.
  std::vector<MountedNode> earlier;
  NodeMap<TextMeasure> text_measures;
  NodeMap<IntrinsicSize> intrinsic_sizes;
  NodeId root = 0;
  // Set by the memo splice, in list order; empty where nothing was spliced at once.
  std::vector<MemoRun> memo_runs;
};

namespace montaje {

// Mounts into `tree` without clearing it (callers that reuse a tree clear it first).
Mounted mount(quandor_layout::LayoutTree& tree, View view);

// The recursive step. With `previous` (layout ids by mounted index) the engine nodes are
// reused, and a node's style is replaced (and dirtied) only when it changed; an entry of
// memo::kFirstSyntheticId mounts a new node there (the caller sets the children of a reused
// node whose list changed).
NodeId mount_recursive(quandor_layout::LayoutTree& tree, View view, std::vector<MountedNode>& nodes,
                       NodeMap<TextMeasure>& text_measures, NodeMap<IntrinsicSize>& intrinsic_sizes,
                       std::optional<std::span<const NodeId>> previous, std::vector<NodeId>& child_stack);

}  // namespace montaje
}  // namespace quandor_compositor

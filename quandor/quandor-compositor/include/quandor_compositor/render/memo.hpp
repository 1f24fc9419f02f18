#pragma once
// Memoised subtrees: a memo view gives a key, a hash of what its subtree depends on and a
// builder. The subtree is built, mounted and laid out in a tree of its own only when the hash
// or the placeholder's laid-out size changed; otherwise the kept copy is spliced into the
// frame's mounted list and layout under synthetic layout ids (counted down from the largest
// 64-bit value across all memos of a frame), which name no engine node.
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/summary.hpp"

namespace quandor_compositor::memo {

struct MemoRecord {
  Shared<View()> builder;
  std::uint64_t key = 0;
  std::uint64_t hash = 0;
  Style style;  // the memo view's own style, given to the wrapper root
};

struct MemoEntry {
  quandor_layout::LayoutTree tree;
  std::vector<MountedNode> nodes;  // node 0 is the wrapper root
  std::vector<quandor_layout::Rect> rects;  // relative to the wrapper root's corner
  std::uint64_t hash = 0;
  float width = 0, height = 0;
  std::uint64_t generation = 0;  // a new one at each build: its copies are told apart by it
  std::shared_ptr<const MountedSummary> summary;  // of nodes[1..], indices from the first copy
};

struct MemoRegistry {
  std::unordered_map<std::uint64_t, MemoEntry> entries;
  std::unordered_set<std::uint64_t> used;
  std::uint64_t generations = 0;
};

inline constexpr NodeId kFirstSyntheticId = std::numeric_limits<NodeId>::max();

// Moves every memo builder out of the tree (preorder), leaving key and hash in the view.
void take_memo_builders(View& view, std::vector<MemoRecord>& out);

// Builds or reuses each record's entry and splices it after its placeholder; entries whose
// key this frame did not meet are evicted. A frame without records changes nothing.
void splice_memos(std::vector<MemoRecord> records, Mounted& mounted, quandor_layout::ComputedLayout& layout,
                  MemoRegistry& registry, Typesetter& ts);

// A copy of a mounted node: texts and lists cloned, shared callables and payloads shared.
MountedNode clone_node(const MountedNode& n);

}  // namespace quandor_compositor::memo

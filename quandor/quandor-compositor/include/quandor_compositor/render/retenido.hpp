#pragma once
// Retained mounting: while the view tree keeps its shape (the child counts in preorder), the
// layout engine's nodes, and with them its cached measurements, are kept from frame to frame;
// only nodes whose style or text measure changed are dirtied. When only lists of keyed
// children changed (rows shown or hidden), the nodes of every subtree that kept its shape are
// kept too; any other change of shape mounts the whole tree anew. The previous frame's mounted
// list and the bookkeeping lists lend their storage. Whoever clears the layout tree elsewhere
// must drop the retained state too.
#include <cstdint>
#include <optional>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"

namespace quandor_compositor::retenido {

// What tells a node apart from its siblings when their list changes: its memo key (tipo 1),
// else its enter animation's key (tipo 2); tipo 0 has none.
struct ViewKey {
  std::uint8_t tipo = 0;
  std::uint64_t valor = 0;
  bool operator==(const ViewKey&) const = default;
};

struct RetainedLayout {
  std::vector<NodeId> ids;  // the previous frame's layout_id of mounted node i
  std::vector<std::size_t> child_counts;
  std::vector<std::optional<std::uint64_t>> measure_sigs;
  std::vector<ViewKey> keys;  // mounted node i's key
  std::vector<std::size_t> spare_child_counts;
  std::vector<std::optional<std::uint64_t>> spare_measure_sigs;
  std::vector<ViewKey> spare_keys;
  std::vector<NodeId> child_stack;
  NodeId root = 0;
};

struct RetainedMount {
  Mounted mounted;
  RetainedLayout retained;
  bool reused = false;  // the shape was the same: every engine node of the previous frame was kept
};

RetainedMount mount_incremental_reciclando(quandor_layout::LayoutTree& tree, View view,
                                             std::optional<RetainedLayout> retained,
                                             std::optional<Mounted> previous);

// The shape signature: a view's child count, then its children's signatures, in preorder.
void view_child_counts(const View& view, std::vector<std::size_t>& out);

// 0: nothing to measure (no text, or coloured runs) and no intrinsic size; none: span text,
// never taken as unchanged; otherwise a fixed-seed hash of what measuring reads, the leaf's
// intrinsic size included.
std::optional<std::uint64_t> measure_sig_of(const MountedNode& node, const IntrinsicSize* intrinsic = nullptr);

// The new lists become current; the lists they replace become the spare ones.
void intercambiar_retenido(RetainedLayout& r, std::vector<std::size_t>&& child_counts,
                           std::vector<std::optional<std::uint64_t>>&& measure_sigs);

}  // namespace quandor_compositor::retenido

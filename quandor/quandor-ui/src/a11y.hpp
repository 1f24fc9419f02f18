#pragma once
// The accessibility tree of the main mounted tree, and what its actions produce.
// Node ids: 1 the window, 1000 + i the mounted node i, 2^40 + i·2^24 + k the item k of the
// accessible subtree that mounted node i carries. Ids are list indices: valid for one frame.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/a11y.hpp"
#include "quandor_compositor/arbol_accesible.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_ui::a11y {

using quandor_compositor::ArbolAccesible;
using quandor_compositor::Message;
using quandor_compositor::MountedNode;
using quandor_compositor::Role;

inline constexpr std::uint64_t kRoot = 1;
inline constexpr std::uint64_t kMountedBase = 1000;
inline constexpr std::uint64_t kBaseItems = std::uint64_t(1) << 40;
inline constexpr std::uint64_t kItemsPerNode = std::uint64_t(1) << 24;

inline std::uint64_t node_id_for(std::size_t i) { return kMountedBase + i; }
inline std::uint64_t item_id_for(std::size_t carrier, std::size_t k) {
  return kBaseItems + std::uint64_t(carrier) * kItemsPerNode + k;
}
// Valid for 1000 ≤ id < 2^40; the index is id − 1000.
std::pair<bool, std::size_t> mounted_idx_for(std::uint64_t id);
bool es_campo(bool role_present, Role role);
platform::a11y::Rol role_of(Role role);

void apply_semantics(platform::a11y::Nodo& node, const quandor_compositor::SemanticsSpec& sem);

// Item k is reachable from item 0 through links that point forward and stay in range.
std::vector<bool> reachable(const ArbolAccesible& tree);

// Appends the reachable items of `tree` carried by mounted node `carrier` at (cx, cy); returns
// whether the tree's focus is a reachable item, and that item's id. With a store, the items'
// texts and children live there; without, each item owns its own.
std::pair<bool, std::optional<std::uint64_t>> injertar_externo(std::vector<platform::a11y::Nodo>& out,
                                                               std::size_t carrier, const ArbolAccesible& tree,
                                                               float cx, float cy, bool has_scroll_handler,
                                                               platform::a11y::Almacen* almacen = nullptr);

platform::a11y::TreeUpdate build_tree(const std::vector<MountedNode>& nodes,
                                      const quandor_layout::ComputedLayout& layout, std::optional<std::size_t> focus,
                                      const std::string& title, std::uint64_t tree_id);

// The message a click, collapse or expand on mounted node i produces (empty: none).
Message accion_propia(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                      std::size_t i, std::uint32_t action);

// The message an action on a grafted item produces; `id` is the item's published id. Ids whose
// carrier or item lies outside the current lists give none.
Message action_item(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                    std::uint64_t id, std::uint32_t action);

}  // namespace quandor_ui::a11y

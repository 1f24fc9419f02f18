/*
 * Derives accessibility facts from mounted nodes: visible direct children, label text and whether
 * a node is a click target. Nodes lie in a flat list, each parent before its subtree, with
 * subtree_end just past the last descendant. The functions only read that list and keep no state.
 */
#include "quandor_compositor/accesible.hpp"

#include <string>

#include "platform/sys.hpp"

namespace quandor_compositor::accesible {
namespace {
bool plain(const MountedNode& n) { return !n.semantics || n.semantics->role == Role::Generic; }
bool clickable(const MountedNode& n) { return n.on_click.has_value() || n.raro().on_click_at != nullptr; }
}  // namespace

std::vector<std::size_t> direct_children(const std::vector<MountedNode>& mounted, std::size_t index) {
  if (index >= mounted.size()) {
    platform::sys::fatal("accesible: index " + std::to_string(index) + " out of range (" +
                         std::to_string(mounted.size()) + " nodes)");
  }
  std::vector<std::size_t> out;
  const std::size_t end = std::min(mounted[index].subtree_end, mounted.size());
  std::size_t j = index + 1;
  while (j < end) {
    const auto& n = mounted[j];
    // Only an explicit True hides a child, and its subtree is skipped with it. With end 6 and a
    // child at 1 whose subtree_end is 4, j goes 1, 4.
    if (!n.semantics || n.semantics->hidden != Tri::True) out.push_back(j);
    // A malformed end never stalls the walk.
    j = std::max(n.subtree_end, j + 1);
  }
  return out;
}

// The tooltip is a last resort, consulted only for nodes with semantics.
std::optional<std::string> etiqueta(const MountedNode& node) {
  if (!node.semantics) {
    if (node.text) return node.text->text;
    return std::nullopt;
  }
  if (node.semantics->label) return *node.semantics->label;
  if (node.text) return node.text->text;
  if (node.raro().tooltip) return *node.raro().tooltip;
  return std::nullopt;
}

// Without a handler of its own, a node with a specific role needs exactly one clickable plain
// descendant, at any depth.
bool click_target(const std::vector<MountedNode>& mounted, std::size_t index) {
  if (index >= mounted.size()) return false;
  const auto& n = mounted[index];
  if (clickable(n)) return true;
  if (plain(n)) return false;
  const std::size_t end = std::min(n.subtree_end, mounted.size());
  bool found = false;
  for (std::size_t j = index + 1; j < end; ++j) {
    const auto& d = mounted[j];
    if (!plain(d) || !clickable(d)) continue;
    if (found) return false;  // two candidates: ambiguous
    found = true;
  }
  return found;
}

}  // namespace quandor_compositor::accesible

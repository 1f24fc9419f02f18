// The arena: generational slots, parenting checks, dirty marking, the entry point of a
// computation (validation, root sizing, rounding) and reading the results.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine.hpp"
#include "platform/numeric.hpp"

namespace platform::layout {

using detail::kNone;
using detail::Node;

namespace {

// Stores the nodes in one growing array and links them by slot number, in both directions: a node
// lists its children, and each child holds its parent. A key pairs a slot with a version, and
// calls that take a key look it up first and answer a stale one with an error. Calls that change
// links make all their checks before the first write, then clear caches from the changed node up
// to the root. A computation validates the tree, works out the root's inputs, runs the layout
// engine and then rounds; the layout getters only read what the last computation stored.
Error stale(NodeKey k) {
  return {Error::Kind::stale_key, "stale node key (slot " + std::to_string(k.slot()) + ", version " +
                                      std::to_string(k.version()) + ")"};
}

}  // namespace

// Clears the node's cache and that of each ancestor up to the root, because a parent's cached
// result was built from its children's sizes. Siblings and descendants keep theirs, so the next
// computation can answer them without measuring again.
void Tree::Impl::mark_dirty_from(std::uint32_t slot) {
  // Ancestors whose cache is already empty had their path dirtied before: stop there.
  while (slot != kNone) {
    Node& n = nodes[slot];
    n.cache.clear();
    slot = n.parent;
  }
}

Tree::Tree(std::size_t capacity) : impl_(std::make_unique<Impl>()) { impl_->nodes.reserve(capacity); }
Tree::~Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

// Takes the same path as a node with children, so slot reuse and the resetting of old state exist
// only in new_node.
std::expected<NodeKey, Error> Tree::new_leaf(Style style) { return new_node(std::move(style), {}); }

std::expected<NodeKey, Error> Tree::new_node(Style style, std::span<const NodeKey> children) {
  Impl& t = *impl_;
  // Check every child before anything changes, so a refused call leaves the tree as it was.
  for (std::size_t i = 0; i < children.size(); ++i) {
    // This pointer leads into the node array, so it must not be used after emplace_back below,
    // which may move the array.
    const Node* c = t.get(children[i]);
    if (!c) return std::unexpected(stale(children[i]));
    if (c->parent != kNone)
      return std::unexpected(Error{Error::Kind::has_parent, "node already has a parent"});
    // No parent link is written until every check has passed, so the parent test above cannot
    // notice a key listed twice; this comparison with the earlier entries does. Its cost grows
    // with the square of the child count.
    for (std::size_t j = 0; j < i; ++j)
      if (children[j] == children[i])
        return std::unexpected(Error{Error::Kind::has_parent, "node already has a parent"});
  }
  std::uint32_t slot;
  // The slot freed last is reused first. Its version was already raised when the old node went
  // away, so the new key differs from the old ones.
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    // kNone means "no node" in the links, so it can never be a slot number; the array stops
    // growing before it would reach that index.
    if (t.nodes.size() >= kNone) return std::unexpected(Error{Error::Kind::stale_key, "layout arena is full"});
    slot = static_cast<std::uint32_t>(t.nodes.size());
    t.nodes.emplace_back();
    t.nodes.back().version = 1;
  }
  // Taken only after the array has grown, since growth would leave an earlier reference dangling.
  Node& n = t.nodes[slot];
  n.style = std::move(style);
  n.children.clear();
  n.children.reserve(children.size());
  for (NodeKey c : children) {
    n.children.push_back(c.slot());
    t.nodes[c.slot()].parent = slot;
  }
  n.parent = kNone;
  n.alive = true;
  // A reused slot still holds the cache, baseline and boxes of its former node, because removal
  // does not reset them. Without these resets the new node could answer with the old one's
  // results.
  n.cache.clear();
  n.baseline.reset();
  n.baseline_known = false;
  n.baseline_item = kNone;
  n.unrounded = n.rounded = Layout{};
  ++t.live;
  return t.key_of(slot);
}

// Replaces the whole child list. Unlike new_node, it accepts children that already belong to this
// node, so a list can be reordered or trimmed in one call. Children left out become roots and stay
// alive.
std::expected<void, Error> Tree::set_children(NodeKey node, std::span<const NodeKey> children) {
  Impl& t = *impl_;
  if (!t.get(node)) return std::unexpected(stale(node));
  const std::uint32_t ps = node.slot();
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Node* c = t.get(children[i]);
    if (!c) return std::unexpected(stale(children[i]));
    if (c->parent != kNone && c->parent != ps)
      return std::unexpected(Error{Error::Kind::has_parent, "node already has a parent"});
    for (std::size_t j = 0; j < i; ++j)
      if (children[j] == children[i])
        return std::unexpected(Error{Error::Kind::has_parent, "node already has a parent"});
    // Climbs from the node to its root for each new child. Meeting the child on the way, or the
    // node itself at the first step, means the link would close a loop, and the upward walks here
    // and in mark_dirty_from would never end.
    for (std::uint32_t a = ps; a != kNone; a = t.nodes[a].parent)
      if (a == children[i].slot())
        return std::unexpected(Error{Error::Kind::cycle, "a node cannot be its own descendant"});
  }
  // Old children must be detached before new ones are linked. Going from [a, b] to [b, c], b loses
  // its parent here and gets it back below; in the reverse order b would end up listed but without
  // a parent.
  for (std::uint32_t old : t.nodes[ps].children) t.nodes[old].parent = kNone;
  auto& list = t.nodes[ps].children;
  list.clear();
  for (NodeKey c : children) {
    list.push_back(c.slot());
    t.nodes[c.slot()].parent = ps;
  }
  t.mark_dirty_from(ps);
  return {};
}

// Appends at the end of the list. A child that is already here has a parent and is refused for
// that reason, so no search for duplicates is needed.
std::expected<void, Error> Tree::add_child(NodeKey node, NodeKey child) {
  Impl& t = *impl_;
  if (!t.get(node)) return std::unexpected(stale(node));
  const Node* c = t.get(child);
  if (!c) return std::unexpected(stale(child));
  if (c->parent != kNone) return std::unexpected(Error{Error::Kind::has_parent, "node already has a parent"});
  // The child has no parent at this point, so a loop is possible only if it is the node itself or
  // the root of the node's own tree.
  for (std::uint32_t a = node.slot(); a != kNone; a = t.nodes[a].parent)
    if (a == child.slot()) return std::unexpected(Error{Error::Kind::cycle, "a node cannot be its own descendant"});
  t.nodes[node.slot()].children.push_back(child.slot());
  t.nodes[child.slot()].parent = node.slot();
  t.mark_dirty_from(node.slot());
  return {};
}

// Removes one node, not its subtree: the children stay alive as roots, with their keys still
// valid, and can be given a new parent.
std::expected<void, Error> Tree::remove(NodeKey node) {
  Impl& t = *impl_;
  if (!t.get(node)) return std::unexpected(stale(node));
  const std::uint32_t s = node.slot();
  Node& n = t.nodes[s];
  if (n.parent != kNone) {
    auto& sib = t.nodes[n.parent].children;
    // Relies on the two-way links: a node with a parent is always in that parent's list, so the
    // search finds it. Erasing this way keeps the order of the siblings.
    sib.erase(std::find(sib.begin(), sib.end(), s));
    t.mark_dirty_from(n.parent);
  }
  for (std::uint32_t c : n.children) t.nodes[c].parent = kNone;
  n.children.clear();
  n.parent = kNone;
  n.alive = false;
  ++n.version;  // every key handed out for this slot is now stale
  n.style = Style{};
  t.free_slots.push_back(s);
  --t.live;
  return {};
}

// Empties the tree but keeps the array, so its slots are reused. Keys handed out earlier go stale
// because the version of each live slot is raised; slots already free had theirs raised on
// removal.
void Tree::clear() {
  Impl& t = *impl_;
  // Emptied first, because the loop adds every slot again and one listed twice would be given to
  // two nodes.
  t.free_slots.clear();
  // Counts down so that slot 0 ends at the back of the free list and is handed out first: three
  // slots are pushed as 2, 1, 0. Testing before the decrement lets the unsigned counter stop at
  // zero, and an empty array skips the loop.
  for (std::uint32_t s = static_cast<std::uint32_t>(t.nodes.size()); s-- > 0;) {
    Node& n = t.nodes[s];
    if (n.alive) {
      n.alive = false;
      ++n.version;
    }
    n.children.clear();
    n.parent = kNone;
    t.free_slots.push_back(s);
  }
  t.live = 0;
}

// The reference points into the node array. Don't keep it across new_leaf or new_node, which may
// move the array, or across set_style or remove, which overwrite the style.
std::expected<std::reference_wrapper<const Style>, Error> Tree::style(NodeKey node) const {
  const Node* n = impl_->get(node);
  if (!n) return std::unexpected(stale(node));
  return std::cref(n->style);
}

std::expected<void, Error> Tree::set_style(NodeKey node, Style style) {
  Impl& t = *impl_;
  if (!t.get(node)) return std::unexpected(stale(node));
  Node& n = t.nodes[node.slot()];
  // An equal style leaves the caches alone, so setting the same values again before each layout
  // costs no new measuring.
  if (n.style == style) return {};
  n.style = std::move(style);
  t.mark_dirty_from(node.slot());
  return {};
}

// For changes the style does not show, such as new text behind the measure function: the caches
// would otherwise keep answering with the old size.
std::expected<void, Error> Tree::mark_dirty(NodeKey node) {
  if (!impl_->get(node)) return std::unexpected(stale(node));
  impl_->mark_dirty_from(node.slot());
  return {};
}

std::expected<bool, Error> Tree::dirty(NodeKey node) const {
  const Node* n = impl_->get(node);
  if (!n) return std::unexpected(stale(node));
  return n->cache.empty();
}

std::expected<std::size_t, Error> Tree::child_count(NodeKey node) const {
  const Node* n = impl_->get(node);
  if (!n) return std::unexpected(stale(node));
  return n->children.size();
}

std::expected<NodeKey, Error> Tree::child_at(NodeKey node, std::size_t index) const {
  const Node* n = impl_->get(node);
  if (!n) return std::unexpected(stale(node));
  if (index >= n->children.size())
    return std::unexpected(Error{Error::Kind::child_index, "child index " + std::to_string(index) +
                                                               " out of range (" +
                                                               std::to_string(n->children.size()) + " children)"});
  return impl_->key_of(n->children[index]);
}

// Two layers of result: the outer one fails for a stale key, while the inner one is empty for a
// root, which is no error.
std::expected<std::optional<NodeKey>, Error> Tree::parent(NodeKey node) const {
  const Node* n = impl_->get(node);
  if (!n) return std::unexpected(stale(node));
  if (n->parent == kNone) return std::optional<NodeKey>{};
  return std::optional<NodeKey>{impl_->key_of(n->parent)};
}

std::size_t Tree::size() const { return impl_->live; }
bool Tree::contains(NodeKey node) const { return impl_->get(node) != nullptr; }
void Tree::set_rounding(bool on) { impl_->rounding = on; }
bool Tree::rounding() const { return impl_->rounding; }

// Both forms are stored by each computation, so switching the rounding takes effect at the next
// read, without a new layout.
std::expected<Layout, Error> Tree::layout(NodeKey node) const {
  const Node* n = impl_->get(node);
  if (!n) return std::unexpected(stale(node));
  return impl_->rounding ? n->rounded : n->unrounded;
}

std::expected<Layout, Error> Tree::unrounded_layout(NodeKey node) const {
  const Node* n = impl_->get(node);
  if (!n) return std::unexpected(stale(node));
  return n->unrounded;
}

namespace {

// Depth and the grid features this engine does not have, checked without recursion before
// the layout runs (the layout itself then cannot fail).
std::expected<void, Error> validate(const Tree::Impl& t, std::uint32_t root) {
  struct Frame { std::uint32_t slot; std::size_t depth; };
  // The root counts as depth 1, so a tree of exactly kMaxDepth levels passes and one more level is
  // refused.
  std::vector<Frame> stack{{root, 1}};
  auto grid_line_ok = [](const GridLine& l) { return l.kind != GridLine::Kind::named; };
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.depth > kMaxDepth)
      return std::unexpected(Error{Error::Kind::too_deep,
                                   "tree deeper than " + std::to_string(kMaxDepth) + " levels"});
    const Node& n = t.nodes[f.slot];
    if (n.style.display == Display::none) continue;  // its subtree is skipped
    if (n.style.display == Display::grid) {
      const Style& s = n.style;
      if (!s.grid_template_areas.empty())
        return std::unexpected(Error{Error::Kind::unsupported_grid, "grid template areas are not supported"});
      if (s.grid_columns_subgrid || s.grid_rows_subgrid)
        return std::unexpected(Error{Error::Kind::unsupported_grid, "subgrid is not supported"});
      if (s.grid_auto_flow != GridAutoFlow::row)
        return std::unexpected(Error{Error::Kind::unsupported_grid, "only row auto-flow without dense packing is supported"});
      auto refuse = [](const char* what) { return std::unexpected(Error{Error::Kind::unsupported_style, what}); };
      // Refused on the container alone, even if it has no items or each item sets its own
      // alignment.
      if (s.align_items == AlignItems::baseline) return refuse("baseline alignment of grid items is not supported");
      for (std::uint32_t c : n.children) {
        // The line names are checked before hidden children are skipped, so a named line is
        // refused even on an item that is not displayed.
        const Style& cs = t.nodes[c].style;
        if (!grid_line_ok(cs.grid_row.start) || !grid_line_ok(cs.grid_row.end) ||
            !grid_line_ok(cs.grid_column.start) || !grid_line_ok(cs.grid_column.end))
          return std::unexpected(Error{Error::Kind::unsupported_grid, "named grid lines are not supported"});
        if (cs.display == Display::none) continue;
        if (cs.position == Position::absolute) {
          // An absolute child passes only with the default placement in both axes. It then skips
          // the checks below, so its automatic margins and baseline alignment are accepted.
          const GridPlacement none{};
          if (cs.grid_row != none || cs.grid_column != none)
            return refuse("a grid area as the containing block of an absolute box is not supported");
          continue;
        }
        if (cs.align_self == AlignItems::baseline) return refuse("baseline alignment of grid items is not supported");
        if (cs.margin.left.is_auto() || cs.margin.right.is_auto() || cs.margin.top.is_auto() ||
            cs.margin.bottom.is_auto())
          return refuse("automatic margins of grid items are not supported");
      }
    }
    // Children are taken from the back of the stack, last one first, so with several unsupported
    // styles the one reported need not be the first in tree order.
    for (std::uint32_t c : n.children) stack.push_back({c, f.depth + 1});
  }
  return {};
}

float safe(float v) { return std::isfinite(v) ? v : 0.f; }
// Half a pixel rounds up, on either side of zero (-0.5 to 0), as browsers round edges.
double round_edge(double v) { return std::floor(v + 0.5); }

// Absolute edges are rounded; a size is the difference of its rounded edges, so adjacent
// boxes never gap or overlap after rounding.
void round_tree(Tree::Impl& t, std::uint32_t root) {
  struct Frame { std::uint32_t slot; double abs_x, abs_y; };  // parent's unrounded absolute origin
  std::vector<Frame> stack{{root, 0.0, 0.0}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    Node& n = t.nodes[f.slot];
    Layout& u = n.unrounded;
    // The cleaned values are written back to the unrounded layout, so both forms are finite and
    // one bad offset cannot spread to the positions of the descendants.
    u.location = {safe(u.location.x), safe(u.location.y)};
    u.size = {std::max(0.f, safe(u.size.width)), std::max(0.f, safe(u.size.height))};
    const double x = f.abs_x + u.location.x, y = f.abs_y + u.location.y;
    const double rx = round_edge(x), ry = round_edge(y);
    // The location is relative to the parent's rounded origin, so rounded locations add up to the
    // rounded absolute edge. With the parent at 10.4 and a child at 0.3, 4.9 wide, the edges 10.7
    // and 15.6 become 11 and 16: location 11 - 10 = 1, width 5.
    n.rounded.location = {static_cast<float>(rx - round_edge(f.abs_x)), static_cast<float>(ry - round_edge(f.abs_y))};
    n.rounded.size = {static_cast<float>(round_edge(x + u.size.width) - rx),
                      static_cast<float>(round_edge(y + u.size.height) - ry)};
    // Passes on the unrounded origin; with the rounded one, the error would grow at each level.
    for (std::uint32_t c : n.children) stack.push_back({c, x, y});
  }
}

// Makes a definite space finite and not negative: NaN, minus infinity and negative values become
// 0. Plus infinity becomes max-content, so it never serves as a base for percentages.
AvailableSpace sane(AvailableSpace a) {
  if (a.kind != AvailableSpace::Kind::definite) return a;
  if (std::isnan(a.value)) return AvailableSpace::definite(0.f);
  if (std::isinf(a.value)) return a.value > 0 ? AvailableSpace::max_content() : AvailableSpace::definite(0.f);
  return AvailableSpace::definite(std::max(0.f, a.value));
}

}  // namespace

std::expected<void, Error> Tree::compute(NodeKey root, Size<AvailableSpace> available, const MeasureFn* measure) {
  Impl& t = *impl_;
  if (!t.get(root)) return std::unexpected(stale(root));
  // Comes before anything is written, so a refused computation leaves the previous results
  // readable.
  if (auto v = validate(t, root.slot()); !v) return v;
  available = {sane(available.width), sane(available.height)};
  // Borrowed for this call only and reset below, so no pointer to the caller's function remains in
  // the tree.
  t.measure = measure;
  const std::uint32_t s = root.slot();
  const Style& st = t.nodes[s].style;
  detail::Inputs in;
  in.available = available;
  // Percentages on the root resolve against the available space; a side that is not definite gives
  // them no base.
  in.parent_size = {available.width.is_definite() ? detail::OptF(available.width.value) : std::nullopt,
                    available.height.is_definite() ? detail::OptF(available.height.value) : std::nullopt};
  in.mode = detail::RunMode::perform_layout;
  Size<float> size{};
  if (st.display == Display::none) {
    detail::hide_subtree(t, s);
  } else {
    // A root of automatic width is block-level: it fills the definite available width.
    const detail::BoxModel b = detail::box_model(st, in.parent_size.width);
    const detail::StyleSizes ss = detail::style_sizes(st, in.parent_size, b);
    in.known = ss.size;
    // With 800 available and 10 of margin on each side, the width is 780, then held between
    // minimum and maximum. A width from the style wins, and a root with an aspect ratio is not
    // filled. Height has no such step and stays open for the content to decide.
    if (!in.known.width && available.width.is_definite() && !detail::aspect(st).has_value())
      in.known.width = detail::clamp_minmax(available.width.value - b.m_h(), ss.min.width, ss.max.width);
    in.available = {detail::avail_sub(available.width, b.m_h()), detail::avail_sub(available.height, b.m_v())};
    size = detail::compute_node(t, s, in);
    const detail::BoxModel bm = detail::box_model(st, in.parent_size.width);
    // The engine call returns only a size; the root has no parent to place it, so its own margins
    // give its position.
    detail::set_layout(t, s, {bm.margin.left, bm.margin.top}, size);
  }
  t.measure = nullptr;
  // Both forms are kept (this pass also makes every box finite), whichever is read.
  round_tree(t, s);
  return {};
}

}  // namespace platform::layout

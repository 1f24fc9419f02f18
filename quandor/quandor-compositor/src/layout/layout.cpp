#include "quandor_layout/layout.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/sys.hpp"
#include "platform/traza.hpp"

namespace quandor_layout {

namespace pl = platform::layout;
using platform::numeric::traza_depuracion;

namespace {

LayoutError engine_error(const pl::Error& e) { return LayoutError{LayoutError::Kind::Engine, e.message}; }

// A stale key is a broken invariant of the caller, never a frame to skip.
[[noreturn]] void stale_stop(const pl::Error& e) { platform::sys::fatal(e.message); }

std::uint64_t fresh_seed() {
  std::array<std::uint8_t, 8> b{};
  platform::sys::random_bytes(b);
  std::uint64_t s;
  std::memcpy(&s, b.data(), sizeof s);
  return s;
}

}  // namespace

std::string debug(const Rect& r) {
  return "Rect { x: " + traza_depuracion(r.x) + ", y: " + traza_depuracion(r.y) + ", w: " + traza_depuracion(r.w) +
         ", h: " + traza_depuracion(r.h) + " }";
}

std::string LayoutError::display() const { return std::string(kEnginePrefix) + ": " + texto; }

std::string LayoutError::debug() const {
  std::string out = "Engine(\"";
  for (char c : texto) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\")";
}

// ---- ComputedLayout ----------------------------------------------------------------

namespace {
std::size_t mix(NodeId id, std::uint64_t seed) noexcept {
  std::uint64_t z = id ^ seed;  // splitmix64 finaliser
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(z ^ (z >> 31));
}
}  // namespace

ComputedLayout::ComputedLayout() : seed_(fresh_seed()) {}

// The slot holding id, or the empty slot where it would go; the table is never full.
std::size_t ComputedLayout::slot_of(NodeId id) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = mix(id, seed_) & mask;; i = (i + 1) & mask) {
    const std::uint32_t e = slots_[i];
    if (e == 0 || entries_[e - 1].first == id) return i;
  }
}

void ComputedLayout::rehash(std::size_t slots) {
  slots_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::size_t i = mix(entries_[k].first, seed_) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(k + 1);
  }
}

std::optional<Rect> ComputedLayout::get(NodeId id) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t e = slots_[slot_of(id)];
  if (e == 0) return std::nullopt;
  return entries_[e - 1].second;
}

void ComputedLayout::insert(NodeId id, Rect r) {
  if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
  const std::size_t i = slot_of(id);
  if (slots_[i] != 0) {
    entries_[slots_[i] - 1].second = r;
    return;
  }
  entries_.emplace_back(id, r);
  slots_[i] = static_cast<std::uint32_t>(entries_.size());
}

void ComputedLayout::limpiar() {
  const std::size_t n = std::max<std::size_t>(entries_.size(), 1);
  if (capacity() > 4 * n) {
    // The entries go anyway: a new table of the smaller size, same seed.
    std::size_t slots = 4;
    while (slots < 4 * n) slots *= 2;
    entries_ = {};
    entries_.reserve(2 * n);
    slots_.assign(slots, 0);
    return;
  }
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), 0u);
}

// ---- LayoutTree ----------------------------------------------------------------------

LayoutTree::LayoutTree() : tree_(16) {}

std::expected<NodeId, LayoutError> LayoutTree::leaf(Style style) {
  auto k = tree_.new_leaf(std::move(style));
  if (!k) return std::unexpected(engine_error(k.error()));
  return k->bits;
}

std::expected<NodeId, LayoutError> LayoutTree::node(Style style, std::span<const NodeId> children) {
  std::vector<pl::NodeKey> keys;
  keys.reserve(children.size());
  for (NodeId c : children) keys.push_back({c});
  auto k = tree_.new_node(std::move(style), keys);
  if (!k) return std::unexpected(engine_error(k.error()));
  return k->bits;
}

void LayoutTree::clear() { tree_.clear(); }

std::expected<ComputedLayout, LayoutError> LayoutTree::compute(NodeId root, float width, float height) {
  return run(root, width, height, nullptr, std::nullopt);
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute_with_measure_reciclando(
    NodeId root, float width, float height, const Measure& measure, std::optional<ComputedLayout> previous) {
  return run(root, width, height, &measure, std::move(previous));
}

std::expected<ComputedLayout, LayoutError> LayoutTree::run(NodeId root, float width, float height,
                                                           const Measure* measure,
                                                           std::optional<ComputedLayout> previous) {
  pl::MeasureFn adapter;
  if (measure && *measure)
    adapter = [measure](KnownDimensions known, AvailableSize avail, pl::NodeKey k) { return (*measure)(known, avail, k.bits); };
  const pl::Size<AvailableSpace> avail{AvailableSpace::definite(width), AvailableSpace::definite(height)};
  auto done = tree_.compute({root}, avail, adapter ? &adapter : nullptr);
  if (!done) {
    if (done.error().kind == pl::Error::Kind::stale_key) stale_stop(done.error());
    return std::unexpected(engine_error(done.error()));
  }
  ComputedLayout out = previous ? std::move(*previous) : ComputedLayout{};
  out.limpiar();
  if (auto f = flatten(*this, root, 0.f, 0.f, out); !f) return std::unexpected(f.error());
  return out;
}

std::expected<void, LayoutError> flatten(const LayoutTree& tree, NodeId node, float parent_x, float parent_y,
                                         ComputedLayout& out) {
  const pl::Tree& t = tree.engine();
  // Depth-first with an explicit stack, children in order (the engine bounds the depth of
  // what it lays out, but a walk of any tree must not exhaust the stack either).
  struct Frame { NodeId id; float px, py; };
  std::vector<Frame> stack{{node, parent_x, parent_y}};
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    auto l = t.layout({f.id});
    if (!l) {
      if (l.error().kind == pl::Error::Kind::stale_key) stale_stop(l.error());
      return std::unexpected(engine_error(l.error()));
    }
    const Rect r{f.px + l->location.x, f.py + l->location.y, l->size.width, l->size.height};
    out.insert(f.id, r);
    auto n = t.child_count({f.id});
    if (!n) return std::unexpected(engine_error(n.error()));
    for (std::size_t i = *n; i-- > 0;) {
      auto c = t.child_at({f.id}, i);
      if (!c) return std::unexpected(engine_error(c.error()));
      stack.push_back({c->bits, r.x, r.y});
    }
  }
  return {};
}

}  // namespace quandor_layout

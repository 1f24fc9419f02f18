#pragma once
// The framework's layer over the layout engine: the window's node tree, the computed map
// from layout node id to absolute rectangle, and the engine's errors.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/layout/style.hpp"
#include "platform/layout/tree.hpp"

namespace quandor_layout {

using Style = platform::layout::Style;
// The engine's opaque 64-bit node key: slot in the low half, version in the high half.
using NodeId = std::uint64_t;
using KnownDimensions = platform::layout::Size<std::optional<float>>;
using AvailableSpace = platform::layout::AvailableSpace;
using AvailableSize = platform::layout::Size<AvailableSpace>;
// A content size, with the content's first baseline when it has one (a text's first line).
using MeasuredSize = platform::layout::Measured;
using Measure = std::function<MeasuredSize(KnownDimensions known, AvailableSize available, NodeId node)>;

// Absolute window coordinates (logical pixels) of a node's top-left corner, and its size.
struct Rect {
  float x = 0.f;
  float y = 0.f;
  float w = 0.f;
  float h = 0.f;
  bool operator==(const Rect&) const = default;
};
// "Rect { x: 100.0, y: 50.0, w: 20.0, h: 10.0 }"
std::string debug(const Rect& r);

struct LayoutError {
  enum class Kind : std::uint8_t { Engine };
  Kind kind = Kind::Engine;
  std::string texto;  // the engine's own text

  // "platform-layout: <engine text>"
  std::string display() const;
  // Engine("<engine text>")
  std::string debug() const;
};
inline constexpr std::string_view kEnginePrefix = "platform-layout";

// Node id → rectangle, with a random hash seed of its own per map.
class ComputedLayout {
 public:
  ComputedLayout();
  std::optional<Rect> get(NodeId id) const;
  void insert(NodeId id, Rect r);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Entries the map holds without growing its storage.
  std::size_t capacity() const { return slots_.size() / 2; }
  std::uint64_t seed() const { return seed_; }
  // Empties the map for reuse; storage grown far beyond the live size is given back
  // (more than four times the entries, at least 1: shrunk to twice that).
  void limpiar();

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  // Open addressing over a power-of-two table of entry numbers (0 empty), at most half full:
  // a frame's tens of thousands of inserts and its clearing allocate nothing per entry.
  std::size_t slot_of(NodeId id) const noexcept;
  void rehash(std::size_t slots);

  std::uint64_t seed_ = 0;
  std::vector<std::pair<NodeId, Rect>> entries_;
  std::vector<std::uint32_t> slots_;
};

class LayoutTree {
 public:
  LayoutTree();  // empty, room for 16 nodes, rounding on

  std::expected<NodeId, LayoutError> leaf(Style style);
  std::expected<NodeId, LayoutError> node(Style style, std::span<const NodeId> children);
  void clear();  // every id handed out before becomes stale

  // Without a measure callable: a leaf without an explicit size measures zero.
  std::expected<ComputedLayout, LayoutError> compute(NodeId root, float width, float height);
  // The operation every caller uses; `previous` only lends its storage (and seed).
  std::expected<ComputedLayout, LayoutError> compute_with_measure_reciclando(
      NodeId root, float width, float height, const Measure& measure, std::optional<ComputedLayout> previous);

  // The engine itself: style reads and replacements, dirty marking, child walks.
  platform::layout::Tree& engine() { return tree_; }
  const platform::layout::Tree& engine() const { return tree_; }

 private:
  std::expected<ComputedLayout, LayoutError> run(NodeId root, float width, float height, const Measure* measure,
                                                 std::optional<ComputedLayout> previous);
  platform::layout::Tree tree_;
};

// Writes the absolute rectangles of the subtree of `node` into `out`, offset by the
// parent's absolute position.
std::expected<void, LayoutError> flatten(const LayoutTree& tree, NodeId node, float parent_x, float parent_y,
                                         ComputedLayout& out);

}  // namespace quandor_layout

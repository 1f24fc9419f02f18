#pragma once
// A layout tree over a generational arena: 64-bit node keys (slot in the low half, version
// in the high half), flexbox and a minimal grid, a measure callback for content-sized
// leaves, a per-node cache that lives until the node is dirtied, and rounding to whole
// pixels (on by default).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/layout/style.hpp"

namespace platform::layout {

struct NodeKey {
  std::uint64_t bits = 0;
  constexpr std::uint32_t slot() const { return static_cast<std::uint32_t>(bits); }
  constexpr std::uint32_t version() const { return static_cast<std::uint32_t>(bits >> 32); }
  static constexpr NodeKey make(std::uint32_t slot, std::uint32_t version) {
    return {(static_cast<std::uint64_t>(version) << 32) | slot};
  }
  bool operator==(const NodeKey&) const = default;
};

struct Error {
  enum class Kind : std::uint8_t {
    stale_key,          // the node was removed (or the tree cleared) since the key was given
    child_index,        // no child at that index
    has_parent,         // a node can have one parent only
    cycle,              // a node cannot be its own descendant
    too_deep,           // deeper than kMaxDepth
    unsupported_grid,   // named areas or lines, subgrid, dense or column auto-flow
    unsupported_style,  // a style value the engine does not lay out (it would give a wrong box)
  };
  Kind kind;
  std::string message;
};

// Deeper trees are refused before any recursion, so the stack stays bounded (a level of
// the flex recursion takes under 2 KiB of stack in a release build, up to 32 KiB under
// AddressSanitizer: 256 levels fit an 8 MiB main-thread stack either way).
inline constexpr std::size_t kMaxDepth = 256;

struct AvailableSpace {
  enum class Kind : std::uint8_t { definite, min_content, max_content };
  Kind kind = Kind::max_content;
  float value = 0.f;

  static constexpr AvailableSpace definite(float v) { return {Kind::definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::min_content, 0.f}; }
  static constexpr AvailableSpace max_content() { return {Kind::max_content, 0.f}; }
  constexpr bool is_definite() const { return kind == Kind::definite; }
  bool operator==(const AvailableSpace&) const = default;
};

// What a measure callback gives back: the content size and, when the content has one (a
// text's first line), its first baseline, from the top of the content box. A plain size
// converts to it without a baseline; such a leaf aligns by the bottom of its border box.
struct Measured {
  float width = 0.f;
  float height = 0.f;
  std::optional<float> first_baseline;

  constexpr Measured() = default;
  constexpr Measured(float w, float h, std::optional<float> baseline = std::nullopt)
      : width(w), height(h), first_baseline(baseline) {}
  constexpr Measured(Size<float> s, std::optional<float> baseline = std::nullopt)
      : width(s.width), height(s.height), first_baseline(baseline) {}
  constexpr operator Size<float>() const { return {width, height}; }
  bool operator==(const Measured&) const = default;
};

// Asked for the content size of a childless node: the dimensions already fixed (content
// box), the space available to the content per axis, the node. Returns the content size
// (and its first baseline, which is asked for once the size is known).
using MeasureFn = std::function<Measured(Size<std::optional<float>> known,
                                         Size<AvailableSpace> available, NodeKey node)>;

// Location relative to the parent's border box, size of the node's own border box.
struct Layout {
  Point<float> location{};
  Size<float> size{};
  bool operator==(const Layout&) const = default;
};

class Tree {
 public:
  explicit Tree(std::size_t capacity = 16);
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;

  std::expected<NodeKey, Error> new_leaf(Style style);
  std::expected<NodeKey, Error> new_node(Style style, std::span<const NodeKey> children);
  // Replaces the children (the old ones become roots); refuses a child that has another
  // parent or that is the node itself or one of its ancestors.
  std::expected<void, Error> set_children(NodeKey node, std::span<const NodeKey> children);
  std::expected<void, Error> add_child(NodeKey node, NodeKey child);
  // Frees the node's slot (its key becomes stale); its children become roots.
  std::expected<void, Error> remove(NodeKey node);
  void clear();

  std::expected<std::reference_wrapper<const Style>, Error> style(NodeKey node) const;
  // Replaces the style; when it differs from the stored one the node is marked dirty.
  std::expected<void, Error> set_style(NodeKey node, Style style);
  // Drops the cached results of the node and of its ancestors.
  std::expected<void, Error> mark_dirty(NodeKey node);
  std::expected<bool, Error> dirty(NodeKey node) const;

  std::expected<std::size_t, Error> child_count(NodeKey node) const;
  std::expected<NodeKey, Error> child_at(NodeKey node, std::size_t index) const;
  std::expected<std::optional<NodeKey>, Error> parent(NodeKey node) const;
  std::size_t size() const;  // live nodes
  bool contains(NodeKey node) const;

  // Lays out the subtree of `root` in the available space. A root whose width is automatic
  // fills a definite available width (less its margins); its height follows its content.
  std::expected<void, Error> compute(NodeKey root, Size<AvailableSpace> available,
                                     const MeasureFn* measure = nullptr);

  void set_rounding(bool on);
  bool rounding() const;
  // The rounded layout when rounding is on, the unrounded one otherwise.
  std::expected<Layout, Error> layout(NodeKey node) const;
  std::expected<Layout, Error> unrounded_layout(NodeKey node) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::layout

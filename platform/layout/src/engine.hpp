#pragma once
// The arena behind Tree and the shared pieces of the layout algorithms.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/layout/tree.hpp"

namespace platform::layout::detail {

using OptF = std::optional<float>;
using OptSize = Size<OptF>;
inline constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

enum class RunMode : std::uint8_t { perform_layout, compute_size };

// Everything a node's result depends on besides its own subtree: the cache key.
struct Inputs {
  OptSize known{};
  OptSize parent_size{};  // what percentages resolve against
  Size<AvailableSpace> available{};
  RunMode mode = RunMode::compute_size;
  // Axes (1 width, 2 height) whose style size, minimum and maximum are ignored: a flex
  // base size and the content size suggestion ask for the content's size, unclamped.
  std::uint8_t content_only = 0;
  // Axes (1 width, 2 height) whose known size is not definite: the node takes it, but the
  // percentages of its children treat it as unknown (an item's content height, say); 4: its
  // style's own height is not definite either; 8: that height is the node's own content
  // height, as measured (a wrapping column breaks no lines at it).
  std::uint8_t indefinite = 0;
  // Axes (1 width, 2 height) where a ratio box is not raised to its content: a flex item's
  // flex base size, where the flex automatic minimum stands in for the ratio's.
  std::uint8_t no_ratio_minimum = 0;
  // The one-byte fields first: most cache entries differ there.
  bool operator==(const Inputs& o) const {
    return mode == o.mode && content_only == o.content_only && indefinite == o.indefinite &&
           no_ratio_minimum == o.no_ratio_minimum && available == o.available && known == o.known &&
           parent_size == o.parent_size;
  }
};

struct CacheEntry {
  Inputs inputs;
  Size<float> size;
};

// Per-node results kept between computations until the node is dirtied. The layout entry
// is the one whose placement of the children is the current one; the size entries answer
// the sizing questions a parent asks while it flexes (base sizes, minimum sizes, cross
// sizes), including every call of the measure callback for a leaf.
struct Cache {
  std::optional<CacheEntry> layout;
  // (Room for the questions a row of definite height asks each stretched item beside
  // those of its own layout, so that a nested chain is not measured again.)
  static constexpr std::size_t kSizes = 10;
  std::array<CacheEntry, kSizes> sizes{};
  std::uint8_t count = 0;
  std::uint8_t next = 0;

  const Size<float>* find(const Inputs& in) const {
    if (in.mode == RunMode::perform_layout) return layout && layout->inputs == in ? &layout->size : nullptr;
    for (std::size_t i = 0; i < count; ++i)
      if (sizes[i].inputs == in) return &sizes[i].size;
    // A full layout answers a sizing question asked with the same inputs.
    if (layout) {
      Inputs as_layout = in;
      as_layout.mode = RunMode::perform_layout;
      if (layout->inputs == as_layout) return &layout->size;
    }
    return nullptr;
  }
  void store(const Inputs& in, Size<float> s) {
    if (in.mode == RunMode::perform_layout) {
      layout = CacheEntry{in, s};
      return;
    }
    sizes[next] = CacheEntry{in, s};
    next = static_cast<std::uint8_t>((next + 1) % kSizes);
    if (count < kSizes) ++count;
  }
  void clear() {
    layout.reset();
    count = 0;
    next = 0;
    pct_cross_margins = -1;
  }
  // Whether the node, a row, holds percentage cross margins that would show an earlier width
  // (flex.cpp; -1: not asked yet). It depends on its subtree alone, which dirtying clears.
  mutable std::int8_t pct_cross_margins = -1;
  bool empty() const { return !layout && count == 0; }
};

struct EarlierPass;  // flex.cpp

struct Node {
  Style style;
  std::vector<std::uint32_t> children;  // slots
  std::uint32_t parent = kNone;
  std::uint32_t version = 1;
  bool alive = false;
  Cache cache;
  // The first baseline of the current layout (from the border box's top), found when first
  // asked: a container's from the item it names as it places them, a leaf's from the
  // measure callback.
  std::optional<float> baseline;
  bool baseline_known = false;
  std::uint32_t baseline_item = kNone;
  // The vertical relative offset its container last placed it with: a container's baseline
  // leaves it out, as Chromium's does.
  float relative_y = 0.f;
  Sides<float> leaf_inset{};  // a leaf's padding plus border, as last laid out
  // A flex row's content width where the wrapping column around it measured it, set by that
  // column before the row's final layout (negative: none); see flex.cpp. For a grid, the
  // width the grid around it laid it out at in its first pass, when that differs from its
  // final one; see grid.cpp.
  float earlier_width = -1.f;
  Layout unrounded{};
  Layout rounded{};
};

}  // namespace platform::layout::detail

namespace platform::layout {

struct Tree::Impl {
  std::vector<detail::Node> nodes;
  std::vector<std::uint32_t> free_slots;
  std::size_t live = 0;
  bool rounding = true;
  const MeasureFn* measure = nullptr;
  // Set while a flex row is laid out again at an earlier width (flex.cpp).
  detail::EarlierPass* earlier_pass = nullptr;

  const detail::Node* get(NodeKey k) const {
    const std::uint32_t s = k.slot();
    if (s >= nodes.size() || !nodes[s].alive || nodes[s].version != k.version()) return nullptr;
    return &nodes[s];
  }
  NodeKey key_of(std::uint32_t slot) const { return NodeKey::make(slot, nodes[slot].version); }
  void mark_dirty_from(std::uint32_t slot);
};

}  // namespace platform::layout

namespace platform::layout::detail {

// ---- value helpers (non-finite style values never reach the arithmetic) ----------------

inline float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
inline float nonneg(float v) { return std::isfinite(v) && v > 0.f ? v : 0.f; }
// Hidden and scroll overflow make a scroll container (clip does not).
inline bool scrolls(Overflow o) { return o == Overflow::hidden || o == Overflow::scroll; }

// Distributed alignment of n pieces in `free` space: where the first starts and what goes
// between them. Overflowing, space-around and space-evenly start at `overflow_start`.
enum class Distribution : std::uint8_t { space_between, space_around, space_evenly };
struct Spread {
  float start = 0.f, between = 0.f;
};
inline void distributed_alignment(Distribution d, float free, std::size_t n, float overflow_start, float& start,
                                  float& between) {
  const float nf = static_cast<float>(n);
  Spread r;
  switch (d) {
    case Distribution::space_between:
      if (free > 0.f && n > 1) r.between = free / (nf - 1.f);
      break;
    case Distribution::space_around:
      if (free > 0.f) {
        r.between = free / nf;
        r.start = r.between / 2.f;
      } else {
        r.start = overflow_start;
      }
      break;
    case Distribution::space_evenly:
      if (free > 0.f) {
        r.between = free / (nf + 1.f);
        r.start = r.between;
      } else {
        r.start = overflow_start;
      }
      break;
  }
  start = r.start;
  between = r.between;
}

// Browsers hold lengths in 1/64 px and resolve a percentage down to that grid.
inline float snap_pct(float v) { return std::isfinite(v) ? std::floor(v * 64.f + 1e-2f) / 64.f : v; }

inline OptF resolve(const Dimension& d, OptF base) {
  switch (d.kind) {
    case Dimension::Kind::automatic: return std::nullopt;
    case Dimension::Kind::px:
      if (!std::isfinite(d.value)) return std::nullopt;
      return d.value;
    case Dimension::Kind::percent:
      if (!base || !std::isfinite(d.value)) return std::nullopt;
      return snap_pct(*base * d.value / 100.f);
  }
  return std::nullopt;
}
// Sizes: negative values count as zero.
inline OptF resolve_size(const Dimension& d, OptF base) {
  OptF v = resolve(d, base);
  if (v && *v < 0.f) v = 0.f;
  return v;
}
inline float resolve_len(const Length& l, OptF base) {
  if (!std::isfinite(l.value)) return 0.f;
  float v = l.kind == Length::Kind::px ? l.value : (base ? snap_pct(*base * l.value / 100.f) : 0.f);
  return std::isfinite(v) ? v : 0.f;
}
// Margins may be negative; automatic ones resolve to 0 here.
inline float resolve_margin(const Dimension& d, OptF base) {
  OptF v = resolve(d, base);
  return v && std::isfinite(*v) ? *v : 0.f;
}

inline float clamp_minmax(float v, OptF mn, OptF mx) {
  if (mx && v > *mx) v = *mx;
  if (mn && v < *mn) v = *mn;  // min wins over max
  return v;
}
inline OptF clamp_opt(OptF v, OptF mn, OptF mx) {
  if (!v) return v;
  return clamp_minmax(*v, mn, mx);
}
inline OptF opt_sub(OptF v, float d) { return v ? OptF(*v - d) : std::nullopt; }

inline std::optional<float> aspect(const Style& s) {
  if (s.aspect_ratio && std::isfinite(*s.aspect_ratio) && *s.aspect_ratio > 0.f) return *s.aspect_ratio;
  return std::nullopt;
}
inline OptSize apply_aspect(OptSize v, std::optional<float> ratio) {
  if (!ratio) return v;
  if (v.width && !v.height) v.height = *v.width / *ratio;
  else if (v.height && !v.width) v.width = *v.height * *ratio;
  return v;
}

inline AvailableSpace avail_sub(AvailableSpace a, float d) {
  if (a.kind == AvailableSpace::Kind::definite) return AvailableSpace::definite(std::max(0.f, a.value - d));
  return a;
}

struct BoxModel {
  Sides<float> padding, border, margin;
  Sides<bool> margin_auto;
  float pb_h() const { return padding.left + padding.right + border.left + border.right; }
  float pb_v() const { return padding.top + padding.bottom + border.top + border.bottom; }
  float m_h() const { return margin.left + margin.right; }
  float m_v() const { return margin.top + margin.bottom; }
};
// Padding, border and margin percentages all resolve against the containing block's width.
inline BoxModel box_model(const Style& s, OptF cb_width) {
  BoxModel b;
  auto len = [&](const Length& l) { return std::max(0.f, resolve_len(l, cb_width)); };
  b.padding = {len(s.padding.left), len(s.padding.right), len(s.padding.top), len(s.padding.bottom)};
  b.border = {len(s.border.left), len(s.border.right), len(s.border.top), len(s.border.bottom)};
  b.margin = {resolve_margin(s.margin.left, cb_width), resolve_margin(s.margin.right, cb_width),
              resolve_margin(s.margin.top, cb_width), resolve_margin(s.margin.bottom, cb_width)};
  b.margin_auto = {s.margin.left.is_auto(), s.margin.right.is_auto(), s.margin.top.is_auto(),
                   s.margin.bottom.is_auto()};
  return b;
}

// The node's own border-box sizes from its style against the containing block: size,
// min and max (min never below padding + border), with the aspect ratio applied.
struct StyleSizes {
  OptSize size, min, max;
  OptSize raw;  // size before the aspect ratio: a known dimension takes precedence over it
};
inline StyleSizes style_sizes(const Style& s, OptSize cb, const BoxModel& b, std::uint8_t content_only = 0) {
  StyleSizes r;
  auto ratio = aspect(s);
  r.size = {content_only & 1 ? std::nullopt : resolve_size(s.size.width, cb.width),
            content_only & 2 ? std::nullopt : resolve_size(s.size.height, cb.height)};
  // An axis asked for its content size leaves the node's own limits to the asker.
  r.min = {content_only & 1 ? std::nullopt : resolve_size(s.min_size.width, cb.width),
           content_only & 2 ? std::nullopt : resolve_size(s.min_size.height, cb.height)};
  r.max = {content_only & 1 ? std::nullopt : resolve_size(s.max_size.width, cb.width),
           content_only & 2 ? std::nullopt : resolve_size(s.max_size.height, cb.height)};
  r.min.width = std::max(r.min.width.value_or(0.f), b.pb_h());
  r.min.height = std::max(r.min.height.value_or(0.f), b.pb_v());
  // A size is clamped before the ratio carries it over to the other axis.
  r.size.width = clamp_opt(r.size.width, r.min.width, r.max.width);
  r.size.height = clamp_opt(r.size.height, r.min.height, r.max.height);
  r.raw = r.size;
  r.size = apply_aspect(r.size, ratio);
  r.size.width = clamp_opt(r.size.width, r.min.width, r.max.width);
  r.size.height = clamp_opt(r.size.height, r.min.height, r.max.height);
  return r;
}

// A container's sizes as it is given them or its style fixes them, through its ratio and
// within its limits: its box and style sizes are set first.
inline OptSize known_size(const Inputs& in, const Style& s, const StyleSizes& css) {
  OptSize known{in.known.width ? in.known.width : css.raw.width, in.known.height ? in.known.height : css.raw.height};
  known = apply_aspect(known, aspect(s));
  known.width = clamp_opt(known.width, css.min.width, css.max.width);
  known.height = clamp_opt(known.height, css.min.height, css.max.height);
  return known;
}

// ---- the algorithms ------------------------------------------------------------------

Size<float> compute_node(Tree::Impl& t, std::uint32_t slot, const Inputs& in);
Size<float> flex_layout(Tree::Impl& t, std::uint32_t slot, const Inputs& in);
Size<float> grid_layout(Tree::Impl& t, std::uint32_t slot, const Inputs& in);
// Places the absolutely positioned children of a container whose border box is `size`.
void layout_absolute_children(Tree::Impl& t, std::uint32_t slot, Size<float> size);
void hide_subtree(Tree::Impl& t, std::uint32_t slot);
// The first baseline of a node laid out at its current size, from its border box's top;
// none when its content has none.
std::optional<float> first_baseline(Tree::Impl& t, std::uint32_t slot);
// The baseline an item aligns by: its own, or the bottom of its border box without one.
inline Size<float> laid_out_size(const Tree::Impl& t, std::uint32_t slot) {
  const Node& n = t.nodes[slot];
  return n.cache.layout ? n.cache.layout->size : n.unrounded.size;
}
// (A scroll container's is already held within its border box.)
inline float alignment_baseline(Tree::Impl& t, std::uint32_t slot) {
  const std::optional<float> b = first_baseline(t, slot);
  return b ? *b : laid_out_size(t, slot).height;
}
// A relatively positioned box moves by its insets (left before right, top before bottom)
// without disturbing its siblings.
inline Point<float> relative_offset(const Style& s, OptSize cb) {
  if (s.position != Position::relative) return {};
  auto axis = [](const Dimension& a, const Dimension& b, OptF base) {
    if (OptF v = resolve(a, base)) return *v;
    if (OptF v = resolve(b, base)) return -*v;
    return 0.f;
  };
  return {axis(s.inset.left, s.inset.right, cb.width), axis(s.inset.top, s.inset.bottom, cb.height)};
}
inline void set_layout(Tree::Impl& t, std::uint32_t slot, Point<float> loc, Size<float> size) {
  t.nodes[slot].unrounded = Layout{loc, size};
}

}  // namespace platform::layout::detail

// Dispatch with the per-node cache, content-sized leaves (the measure callback),
// hidden subtrees and absolutely positioned children.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine.hpp"

namespace platform::layout::detail {

namespace {

Size<float> leaf_layout(Tree::Impl& t, std::uint32_t slot, const Inputs& in) {
  const Style& s = t.nodes[slot].style;
  const BoxModel b = box_model(s, in.parent_size.width);
  if (in.mode == RunMode::perform_layout)
    t.nodes[slot].leaf_inset = {b.padding.left + b.border.left, b.padding.right + b.border.right,
                                b.padding.top + b.border.top, b.padding.bottom + b.border.bottom};
  const StyleSizes ss = style_sizes(s, in.parent_size, b, in.content_only);
  OptSize known{in.known.width ? in.known.width : ss.raw.width,
                in.known.height ? in.known.height : ss.raw.height};
  const OptSize before_ratio = known;
  known = apply_aspect(known, aspect(s));
  // A size carried over by the ratio keeps to its own limits.
  if (!before_ratio.width) known.width = clamp_opt(known.width, ss.min.width, ss.max.width);
  if (!before_ratio.height) known.height = clamp_opt(known.height, ss.min.height, ss.max.height);
  // A width that comes from the aspect ratio is still at least the content's min-content
  // width (the automatic minimum of ratio-sized boxes), unless the style limits it.
  if (aspect(s) && known.width && !in.known.width && !ss.raw.width && s.min_size.width.is_auto() &&
      !(in.no_ratio_minimum & 1) &&
      !scrolls(s.overflow.x) &&
      t.measure && *t.measure) {
    const Size<float> mc = (*t.measure)({std::nullopt, std::nullopt},
                                        {AvailableSpace::min_content(), AvailableSpace::max_content()}, t.key_of(slot));
    // (That minimum is capped by the maximum width.)
    known.width = std::max(*known.width, clamp_opt(nonneg(mc.width) + b.pb_h(), std::nullopt, ss.max.width).value());
  }
  // Likewise a height that comes from the ratio is at least the content's height at that width.
  // (Not under a percentage height, even one that acts as automatic: Chromium keeps the
  // ratio there.)
  const bool pct_height = s.size.height.kind == Dimension::Kind::percent;
  // (But a flex item's content size suggestion where that percentage resolves is its content's height.)
  const bool keeps_ratio = pct_height && !((in.content_only & 2) && resolve_size(s.size.height, in.parent_size.height));
  if (aspect(s) && known.width && known.height && !in.known.height && !ss.raw.height && !keeps_ratio &&
      !(in.no_ratio_minimum & 2) &&
      s.min_size.height.is_auto() && !scrolls(s.overflow.y) && t.measure && *t.measure) {
    const float cw = std::max(0.f, *known.width - b.pb_h());
    const Size<float> mc = (*t.measure)({cw, std::nullopt},
                                        {AvailableSpace::definite(cw), AvailableSpace::max_content()}, t.key_of(slot));
    known.height = std::max(*known.height, clamp_opt(nonneg(mc.height) + b.pb_v(), std::nullopt, ss.max.height).value());
  }
  if (known.width && known.height)
    return {std::max(*known.width, b.pb_h()), std::max(*known.height, b.pb_v())};

  Size<float> content{0.f, 0.f};
  if (t.measure && *t.measure) {
    const OptSize content_known{opt_sub(known.width, b.pb_h()), opt_sub(known.height, b.pb_v())};
    // The available space given is the border box's: margins are the parent's business.
    const Size<AvailableSpace> content_avail{avail_sub(in.available.width, b.pb_h()),
                                             avail_sub(in.available.height, b.pb_v())};
    content = (*t.measure)({content_known.width ? OptF(std::max(0.f, *content_known.width)) : std::nullopt,
                            content_known.height ? OptF(std::max(0.f, *content_known.height)) : std::nullopt},
                           content_avail, t.key_of(slot));
    content = {nonneg(content.width), nonneg(content.height)};
  }
  float w = content.width + b.pb_h();
  if (!known.width && !known.height && aspect(s)) {
    // The height's limits carried over by the ratio bound the content's width.
    if (ss.max.height) w = std::min(w, *ss.max.height * *aspect(s));
    w = std::max(w, *ss.min.height * *aspect(s));
  }
  w = known.width ? *known.width : clamp_minmax(w, ss.min.width, ss.max.width);
  if (!known.width && !known.height && t.measure && *t.measure && w != content.width + b.pb_h()) {
    // The width is settled before the content flows: a clamped width is measured again.
    const float cw = std::max(0.f, w - b.pb_h());
    const Size<float> again = (*t.measure)({cw, std::nullopt},
                                           {AvailableSpace::definite(cw), avail_sub(in.available.height, b.pb_v())},
                                           t.key_of(slot));
    content.height = nonneg(again.height);
  }
  float h = known.height ? *known.height : clamp_minmax(content.height + b.pb_v(), ss.min.height, ss.max.height);
  if (!known.height && aspect(s)) {
    // A ratio with both sizes automatic: the height follows the width the content gave,
    // but is never below the content's own height (the automatic minimum of such boxes;
    // not under a percentage height that acts as automatic, where Chromium keeps the ratio).
    const bool scroll = scrolls(s.overflow.y);
    const bool pct_auto = pct_height && !resolve_size(s.size.height, in.parent_size.height);
    const float ratio_h = clamp_minmax(std::max(w, b.pb_h()) / *aspect(s), ss.min.height, ss.max.height);
    h = s.min_size.height.is_auto() && !scroll && !pct_auto && !(in.no_ratio_minimum & 2) ? std::max(ratio_h, h) : ratio_h;
  }
  return {std::max(w, b.pb_h()), std::max(h, b.pb_v())};
}

}  // namespace

namespace {

// A scroll container's baseline, like Chromium's, never lies outside its border box, however
// far its content overflows.
std::optional<float> clamp_to_scroller(const Node& n, std::optional<float> b, float height) {
  if (b && (scrolls(n.style.overflow.x) || scrolls(n.style.overflow.y))) return std::clamp(*b, 0.f, height);
  return b;
}

}  // namespace

std::optional<float> first_baseline(Tree::Impl& t, std::uint32_t slot) {
  Node& n = t.nodes[slot];
  if (n.baseline_known) return n.baseline;
  n.baseline_known = true;
  n.baseline.reset();
  if (!n.children.empty()) {
    if (n.baseline_item != kNone) {
      const std::uint32_t item = n.baseline_item;
      const float y = t.nodes[item].unrounded.location.y - t.nodes[item].relative_y;
      const float b = alignment_baseline(t, item);
      // (the recursion holds no reference into the arena)
      t.nodes[slot].baseline = clamp_to_scroller(t.nodes[slot], y + b, laid_out_size(t, slot).height);
    }
    return t.nodes[slot].baseline;
  }
  if (!t.measure || !*t.measure) return n.baseline;
  const Sides<float>& e = n.leaf_inset;
  const Size<float> size = laid_out_size(t, slot);
  const float cw = std::max(0.f, size.width - e.left - e.right);
  const float ch = std::max(0.f, size.height - e.top - e.bottom);
  const Measured m = (*t.measure)({cw, ch}, {AvailableSpace::definite(cw), AvailableSpace::definite(ch)}, t.key_of(slot));
  if (m.first_baseline && std::isfinite(*m.first_baseline)) n.baseline = clamp_to_scroller(n, e.top + *m.first_baseline, size.height);
  return n.baseline;
}

void hide_subtree(Tree::Impl& t, std::uint32_t slot) {
  std::vector<std::uint32_t> stack{slot};
  while (!stack.empty()) {
    std::uint32_t s = stack.back();
    stack.pop_back();
    t.nodes[s].unrounded = Layout{};
    // A hidden node's cached results would describe a layout it no longer has.
    t.nodes[s].cache.clear();
    for (std::uint32_t c : t.nodes[s].children) stack.push_back(c);
  }
}

namespace {

bool pct(const Dimension& d) { return d.kind == Dimension::Kind::percent; }
bool pct(const Length& l) { return l.kind == Length::Kind::percent; }
template <typename T>
bool pct(const Sides<T>& s) { return pct(s.left) || pct(s.right) || pct(s.top) || pct(s.bottom); }

// Whether anything of the node's own style resolves against its containing block.
bool uses_containing_block(const Style& s) {
  return pct(s.size.width) || pct(s.size.height) || pct(s.min_size.width) || pct(s.min_size.height) ||
         pct(s.max_size.width) || pct(s.max_size.height) || pct(s.margin) || pct(s.padding) || pct(s.border) ||
         pct(s.inset) || pct(s.flex_basis);
}

}  // namespace

Size<float> compute_node(Tree::Impl& t, std::uint32_t slot, const Inputs& given) {
  Node& n = t.nodes[slot];
  // Inputs that cannot change the result are dropped from the cache key, so that the
  // same question asked by different steps of the parent is answered once.
  Inputs in = given;
  if (!uses_containing_block(n.style)) in.parent_size = {};
  if (in.content_only) {
    const bool w = in.content_only & 1;
    const Dimension& d = w ? n.style.size.width : n.style.size.height;
    const Dimension& mn = w ? n.style.min_size.width : n.style.min_size.height;
    const Dimension& mx = w ? n.style.max_size.width : n.style.max_size.height;
    if (d.is_auto() && mn.is_auto() && mx.is_auto() && !aspect(n.style)) in.content_only = 0;
  }
  if (in.no_ratio_minimum && (!n.children.empty() || !aspect(n.style))) in.no_ratio_minimum = 0;
  if (const Size<float>* hit = n.cache.find(in)) return *hit;
  if (in.mode == RunMode::perform_layout) {
    n.baseline.reset();
    n.baseline_known = false;
    n.baseline_item = kNone;
  }
  Size<float> r{};
  if (n.style.display == Display::none) {
    if (in.mode == RunMode::perform_layout) hide_subtree(t, slot);
    return r;
  }
  if (n.children.empty()) r = leaf_layout(t, slot, in);
  else if (n.style.display == Display::grid) r = grid_layout(t, slot, in);
  else r = flex_layout(t, slot, in);
  r = {nonneg(r.width), nonneg(r.height)};
  t.nodes[slot].cache.store(in, r);  // the reference above may have moved: index again
  return r;
}

// An absolute ratio leaf of no height of its own between a top and a bottom inset, as Chromium
// sizes it: stretched there, its width is the ratio's wider than its content's min-content
// width (its own width too; not one between two insets of its own); then, aligned normally,
// its height is the ratio's of that width (at least its content's), not the stretched one.
// `known` holds the width and height the insets give, as for any box.
[[gnu::noinline]] void ratio_between_insets(Tree::Impl& t, std::uint32_t c, const Style& s, const BoxModel& b,
                                            const StyleSizes& ss, const OptSize& cb, bool lr_fill, float stretched_h,
                                            OptSize& known) {
  const bool normal = !s.align_self.has_value();
  float w;
  if (known.width) {
    w = *known.width;
    if (!lr_fill || ss.raw.width) {
      if (s.min_size.width.is_auto() && s.overflow.x == Overflow::visible && t.measure && *t.measure) {
        const Size<float> mc = (*t.measure)({std::nullopt, std::nullopt},
                                            {AvailableSpace::min_content(), AvailableSpace::max_content()}, t.key_of(c));
        w = std::max(w, clamp_opt(nonneg(mc.width) + b.pb_h(), std::nullopt, ss.max.width).value());
      }
      w = clamp_minmax(w, ss.min.width, ss.max.width);
    }
  } else {
    // Through the ratio from the stretched height (the leaf raises it to its content's minimum).
    Inputs probe{{std::nullopt, clamp_minmax(stretched_h, ss.min.height, ss.max.height)}, cb,
                 {AvailableSpace::max_content(), AvailableSpace::max_content()}, RunMode::compute_size};
    if (s.overflow.x == Overflow::clip) probe.no_ratio_minimum = 1;
    w = compute_node(t, c, probe).width;
  }
  known.width = w;
  if (normal) known.height.reset();
  else if (!known.height) known.height = clamp_minmax(stretched_h, ss.min.height, ss.max.height);
}

namespace {

// An axis's area an absolute box is placed in (padding-box coordinates).
struct Area {
  float start, size, frac;
  bool fill;  // sized to the area rather than to the content
};

// The margin box's start in the area. One with an explicit alignment between two insets
// that would overflow the containing block is kept inside the union of the area and the
// block (at its start when larger), as browsers do; without one, it is simply aligned in
// the area. A scroll container holds it back only on the side its scrolling starts from
// (Chromium: the bottom in a column-reverse or a wrap-reverse row), where the overflow
// could not be scrolled to.
float place_in_area(const Area& a, float outer, bool explicit_align, float cb_len, int origin) {
  const float p = a.start + (a.size - outer) * a.frac;
  if (!explicit_align || (p >= 0.f && p + outer <= cb_len)) return p;
  const float lo = std::min(a.start, 0.f), hi = std::max(a.start + a.size, cb_len);
  if (origin > 0) return std::max(lo, p);
  if (origin < 0) return std::min(p, hi - outer);
  return std::max(lo, std::min(p, hi - outer));
}

// Between two insets, automatic margins take what the box leaves of the area: both of
// them equal shares (horizontally never a negative start), one of them all of it.
std::optional<float> auto_margin_start(const Area& a, float size, float m_lo, float m_hi, bool auto_lo, bool auto_hi,
                                       bool horizontal) {
  if (!auto_lo && !auto_hi) return std::nullopt;
  const float free = a.size - size - m_lo - m_hi;
  if (auto_lo && auto_hi) return horizontal && free < 0.f ? 0.f : free / 2.f;
  return auto_lo ? free : m_lo;
}

// A container's absolutely positioned children: sized by their insets or their content
// inside the padding box; placed by their insets or, where both insets of an axis are
// automatic, at their static position (the container's justify-content and the child's
// align-self, as if it were the only item).
class AbsoluteChildren {
 public:
  AbsoluteChildren(Tree::Impl& t, std::uint32_t slot, Size<float> size)
      : t(t), ps(t.nodes[slot].style), pb(box_model(ps, size.width)),
        cb_w(std::max(0.f, size.width - pb.border.left - pb.border.right)),
        cb_h(std::max(0.f, size.height - pb.border.top - pb.border.bottom)), cb{cb_w, cb_h},
        content_w(std::max(0.f, cb_w - pb.padding.left - pb.padding.right)),
        content_h(std::max(0.f, cb_h - pb.padding.top - pb.padding.bottom)),
        row(ps.flex_direction == FlexDirection::row || ps.flex_direction == FlexDirection::row_reverse),
        grid(ps.display == Display::grid) {}

  void lay_out(std::uint32_t c) {
    const Style& s = t.nodes[c].style;
    const BoxModel b = box_model(s, cb_w);
    const StyleSizes ss = style_sizes(s, cb, b);
    const OptF l = resolve(s.inset.left, cb_w), r = resolve(s.inset.right, cb_w);
    const OptF tp = resolve(s.inset.top, cb_h), bt = resolve(s.inset.bottom, cb_h);
    // Vertically, a box aligned other than by stretching keeps its content height and is
    // aligned inside its area, as browsers do. (An automatic align-self is `normal` here:
    // the parent's align-items does not apply.)
    const AlignItems valign = s.align_self.value_or(AlignItems::stretch);
    const Area ax = area(s, l, r, cb_w, pb.padding.left, content_w, true, true);
    Area ay = area(s, tp, bt, cb_h, pb.padding.top, content_h, false, valign == AlignItems::stretch);
    if (tp && bt && !ay.fill)
      ay.frac = valign == AlignItems::end || valign == AlignItems::flex_end ? 1.f : valign == AlignItems::center ? 0.5f : 0.f;
    const Size<float> final_size = size_in_areas(c, s, b, ss, ax, ay, tp && bt);
    std::optional<float> mx, my;
    if (l && r) mx = auto_margin_start(ax, final_size.width, b.margin.left, b.margin.right, b.margin_auto.left,
                                      b.margin_auto.right, true);
    if (tp && bt) my = auto_margin_start(ay, final_size.height, b.margin.top, b.margin.bottom, b.margin_auto.top,
                                        b.margin_auto.bottom, false);
    const bool aligned_between = tp && bt && s.align_self.has_value();
    const float x = pb.border.left + (mx ? ax.start + *mx
                                         : b.margin.left + place_in_area(ax, final_size.width + b.m_h(), false, cb_w, 0));
    const float y = pb.border.top + (my ? ay.start + *my
                                        : b.margin.top + place_in_area(ay, final_size.height + b.m_v(), aligned_between,
                                                                       cb_h, aligned_between ? v_origin() : 0));
    set_layout(t, c, {x, y}, final_size);
  }

 private:
  // Where a box without insets in an axis sits: 0 start, 0.5 centre, 1 end of the box its
  // static position is taken in (a grid's padding box, a flex container's content box).
  float static_frac(const Style& s, bool horizontal) const {
    if (grid && horizontal) return 0.f;
    const bool main = !grid && horizontal == row;
    const bool reverse = main ? (ps.flex_direction == FlexDirection::row_reverse ||
                                 ps.flex_direction == FlexDirection::column_reverse)
                              : !grid && ps.flex_wrap == FlexWrap::wrap_reverse;
    if (main) {
      switch (ps.justify_content.value_or(JustifyContent::flex_start)) {
        case JustifyContent::start: return 0.f;
        case JustifyContent::end: return 1.f;
        case JustifyContent::flex_start: case JustifyContent::space_between: return reverse ? 1.f : 0.f;
        case JustifyContent::flex_end: return reverse ? 0.f : 1.f;
        case JustifyContent::center: case JustifyContent::space_around: case JustifyContent::space_evenly:
          return 0.5f;
      }
      return 0.f;
    }
    switch (s.align_self.value_or(ps.align_items.value_or(AlignItems::stretch))) {
      case AlignItems::start: return 0.f;
      case AlignItems::end: return 1.f;
      case AlignItems::flex_start: case AlignItems::stretch: return reverse ? 1.f : 0.f;
      // (Baseline alignment falls back to start, which wrap-reverse does not flip.)
      case AlignItems::baseline: return 0.f;
      case AlignItems::flex_end: return reverse ? 0.f : 1.f;
      case AlignItems::center: return 0.5f;
    }
    return 0.f;
  }

  // Each axis has an area the box is placed in: between its insets; from one inset to the
  // far edge; or, without insets, from its static position to the edge it faces (both edges,
  // evenly, when centred).
  Area area(const Style& s, OptF lo, OptF hi, float cb_len, float pad_lo, float content_len, bool horizontal,
            bool stretch) const {
    if (lo && hi) {
      const float len = cb_len - *lo - *hi;
      // Overlapping insets leave an empty area at the start inset.
      return Area{*lo, std::max(0.f, len), 0.f, stretch};
    }
    if (lo) return Area{*lo, cb_len - *lo, 0.f, false};
    if (hi) return Area{0.f, cb_len - *hi, 1.f, false};
    const float frac = static_frac(s, horizontal);
    const float box_lo = grid ? 0.f : pad_lo, box_len = grid ? cb_len : content_len;
    const float point = box_lo + box_len * frac;
    if (frac == 0.f) return Area{point, cb_len - point, 0.f, false};
    if (frac == 1.f) return Area{0.f, point, 1.f, false};
    const float half = std::min(point, cb_len - point);
    return Area{point - half, 2.f * half, 0.5f, false};
  }

  // The box's size in its areas, laid out there. `both_v`: both vertical insets are set.
  Size<float> size_in_areas(std::uint32_t c, const Style& s, const BoxModel& b, const StyleSizes& ss, const Area& ax,
                            const Area& ay, bool both_v) {
    // A leaf carries a size over by its ratio itself, raised to its content's minimum.
    const bool leaf = t.nodes[c].children.empty();
    OptSize known = leaf ? ss.raw : ss.size;
    // (The ratio, not the insets, gives the size of the axis a style size does not.)
    const bool ratio_sized = leaf && aspect(s) && (ss.raw.width.has_value() != ss.raw.height.has_value());
    if (!known.width && ax.fill && !ratio_sized) known.width = clamp_minmax(std::max(0.f, ax.size - b.m_h()), ss.min.width, ss.max.width);
    if (!known.height && ay.fill && !ratio_sized) known.height = clamp_minmax(std::max(0.f, ay.size - b.m_v()), ss.min.height, ss.max.height);
    if (leaf && aspect(s) && both_v && ay.fill && !ss.raw.height)
      ratio_between_insets(t, c, s, b, ss, cb, ax.fill, std::max(0.f, ay.size - b.m_v()), known);
    if (!leaf) known = apply_aspect(known, aspect(s));
    known.width = clamp_opt(known.width, ss.min.width, ss.max.width);
    known.height = clamp_opt(known.height, ss.min.height, ss.max.height);
    const float aw = ax.size - b.m_h(), ah = ay.size - b.m_v();
    // A grid's min-content width can exceed its max-content one (ratio items take widths
    // from rows found at it); Chromium then sizes it at its min-content width, as if its
    // max-content width were never below it.
    if (s.display == Display::grid && !known.width) {
      auto under = [&](AvailableSpace a) {
        Inputs mi{known, cb, {a, AvailableSpace::definite(std::max(0.f, ah))}, RunMode::compute_size};
        return compute_node(t, c, mi).width;
      };
      const float mn = under(AvailableSpace::min_content());
      if (mn > under(AvailableSpace::max_content()) + 1e-3f) known.width = clamp_minmax(mn, ss.min.width, ss.max.width);
    }
    Inputs probe{known, cb, {AvailableSpace::definite(std::max(0.f, aw)), AvailableSpace::definite(std::max(0.f, ah))},
                 RunMode::compute_size};
    // Chromium gives an absolute box clipped horizontally no content minimum for the width its
    // ratio carries over (its height keeps the one it has).
    if (leaf && s.overflow.x == Overflow::clip) probe.no_ratio_minimum = 1;
    Size<float> sz = known.width && known.height ? Size<float>{*known.width, *known.height} : compute_node(t, c, probe);
    if (!known.width) known.width = sz.width;
    // A height measured from the content is no base for the children's percentages.
    const bool content_height = !known.height;
    if (!known.height) known.height = sz.height;  // measured at the width just found
    Inputs fin{known, cb, {AvailableSpace::definite(*known.width), AvailableSpace::definite(*known.height)},
               RunMode::perform_layout};
    fin.indefinite = content_height ? 2 | 8 : 0;
    return compute_node(t, c, fin);
  }

  int v_origin() const {
    if (!scrolls(ps.overflow.x) && !scrolls(ps.overflow.y)) return 0;
    const bool from_end = !grid && (row ? ps.flex_wrap == FlexWrap::wrap_reverse
                                        : ps.flex_direction == FlexDirection::column_reverse);
    return from_end ? -1 : 1;
  }

  Tree::Impl& t;
  const Style& ps;
  const BoxModel pb;
  const float cb_w, cb_h;
  const OptSize cb;
  const float content_w, content_h;
  const bool row, grid;
};

}  // namespace

void layout_absolute_children(Tree::Impl& t, std::uint32_t slot, Size<float> size) {
  AbsoluteChildren abs(t, slot, size);
  for (std::uint32_t c : t.nodes[slot].children) {
    const Style& s = t.nodes[c].style;
    if (s.position != Position::absolute || s.display == Display::none) continue;
    abs.lay_out(c);
  }
}

}  // namespace platform::layout::detail

#include "quandor_compositor/render/rango.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/numeric.hpp"
#include "quandor_compositor/render/geometria.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/pintado.hpp"
#include "quandor_text/draw.hpp"

namespace quandor_compositor::rango {

using platform::geometry::BezPath;
using platform::geometry::Point;
using platform::geometry::Rect;
using platform::scene::BlendMode;
using platform::scene::Fill;

namespace {

constexpr std::size_t kMaxClipLayers = 3;

struct MaskRecord {
  ImageBrush mask;
  MaskList masks;
  pintado::Caja box;
  Affine transform;
  std::optional<MaskPlacement> placement;
};
struct LayerRecord {
  std::size_t close = 0;
  std::optional<MaskRecord> mask;
  bool clip = false;
};
struct ClipBox {
  std::size_t close = 0;
  float x = 0, y = 0, w = 0, h = 0;
};

float unit_alpha(float a) { return std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f); }

void draw_shadow(Scene& scene, const Affine& xf, float x, float y, float w, float h, double radius,
                 const ShadowSpec& s) {
  if (!(s.color.a > 0) || !(w > 0) || !(h > 0)) return;
  if (!std::isfinite(s.blur) || !std::isfinite(s.spread) || !std::isfinite(s.offset_x) || !std::isfinite(s.offset_y))
    return;
  const Rect r{x + s.offset_x - s.spread, y + s.offset_y - s.spread, x + w + s.offset_x + s.spread,
               y + h + s.offset_y + s.spread};
  const double cr = std::isfinite(radius) ? std::max(s.spread + radius, 0.0) : std::max(s.spread, 0.0);
  scene.draw_blurred_rounded_rect(xf, r, s.color, cr, std::max(s.blur, 0.0));
}

// The kind of an ellipse radius: truncated toward zero, saturated, NaN 0.
double ellipse_radius(const std::array<float, 5>& r, double W, double H, double cx, double cy, bool x_axis) {
  const std::int32_t kind = platform::numeric::sat_i32(std::trunc(r[4]));
  switch (kind) {
    case 0: return r[0] + r[1] * W / 100.0 + r[2] * H / 100.0 + r[3] * std::sqrt(W * W + H * H) / std::sqrt(2.0) / 100.0;
    case 1: return std::min({cx, W - cx, cy, H - cy});
    case 2: return std::max({cx, W - cx, cy, H - cy});
    case 3: return x_axis ? std::min(cx, W - cx) : std::min(cy, H - cy);
    default: return x_axis ? std::max(cx, W - cx) : std::max(cy, H - cy);
  }
}

// The shape the children are clipped to; none when clip path data does not parse.
std::optional<std::pair<platform::scene::Shape, Fill>> child_clip(const MountedNode& n, float x, float y, float w,
                                                                  float h) {
  double bx = x, by = y, bw = w, bh = h;
  if (n.raro().clip_rect_inset) {
    const auto& in = *n.raro().clip_rect_inset;  // top, right, bottom, left
    bx += in[3];
    by += in[0];
    bw = std::max(bw - in[3] - in[1], 0.0);
    bh = std::max(bh - in[0] - in[2], 0.0);
  }
  auto rule = [](std::uint8_t r) { return r == 1 ? Fill::EvenOdd : Fill::NonZero; };
  if (n.raro().clip_path) {
    auto p = BezPath::from_svg(n.raro().clip_path->data);
    if (!p) return std::nullopt;
    return std::pair{platform::scene::Shape{p->transformed(Affine::translate(bx, by))}, rule(n.raro().clip_path->fill_rule)};
  }
  if (n.raro().clip_polygon) {
    BezPath path;
    bool first = true;
    for (const auto& v : n.raro().clip_polygon->vertices) {
      const Point pt{bx + v[0] + v[1] * bw / 100.0, by + v[2] + v[3] * bh / 100.0};
      if (first) path.move_to(pt);
      else path.line_to(pt);
      first = false;
    }
    if (!first) path.close_path();
    return std::pair{platform::scene::Shape{std::move(path)}, rule(n.raro().clip_polygon->fill_rule)};
  }
  if (n.raro().clip_shape) {
    const auto& e = *n.raro().clip_shape;
    const double cx = e.cx[0] + e.cx[1] * bw / 100.0, cy = e.cy[0] + e.cy[1] * bh / 100.0;
    const double rx = std::abs(ellipse_radius(e.rx, bw, bh, cx, cy, true));
    const double ry = std::abs(ellipse_radius(e.ry, bw, bh, cx, cy, false));
    return std::pair{platform::scene::Shape{platform::scene::Ellipse{{bx + cx, by + cy}, rx, ry}}, Fill::NonZero};
  }
  if (n.raro().clip_inset) {
    const auto& in = *n.raro().clip_inset;
    return std::pair{platform::scene::Shape{Rect{bx + in[3], by + in[0], bx + bw - in[1], by + bh - in[2]}},
                     Fill::NonZero};
  }
  return std::pair{platform::scene::Shape{Rect::from_xywh(bx, by, bw, bh)}, Fill::NonZero};
}

quandor_text::Color text_color(Color c) { return {c.r, c.g, c.b, c.a}; }

void paint_text(Scene& scene, Typesetter& ts, const TextSpec& t, const Affine& xf, float x, float y, float w, float h) {
  const std::optional<float> limit = std::isfinite(w) ? std::optional<float>(w + 1.0f) : std::nullopt;
  auto centred = [&](float lh) {
    const float dy = t.align == 1 ? std::max((h - lh) * 0.5f, 0.0f) : 0.0f;
    return xf * Affine::translate(x, y + (std::isfinite(dy) ? dy : 0.0f));
  };
  if (t.spans && !t.spans->empty()) {
    auto l = ts.layout_spans(t.text, t.size, text_color(t.color), t.weight, t.line_height, t.italic, t.family,
                             t.underline, t.strikethrough, *t.spans, limit, t.align);
    quandor_text::draw_layout_runs_xf(scene, l, centred(l.layout.height()));
  } else if (!t.runs) {
    auto l = ts.layout_clamped(t.text, t.size, t.no_wrap ? std::nullopt : limit, t.align, t.line_height, t.italic,
                               t.family, t.weight, t.max_lines, t.ellipsis, t.underline, t.strikethrough,
                               t.letter_spacing, t.word_spacing, t.break_anywhere, t.font_features, t.font_variations,
                               t.stretch);
    quandor_text::draw_layout_xf(scene, l, text_color(t.color), centred(l.height()));
  } else {
    auto l = ts.layout_runs(t.text, t.size, text_color(t.color), *t.runs, t.align, t.line_height, t.weight,
                            t.underline, t.strikethrough, t.family);
    quandor_text::draw_layout_runs_xf(scene, l, xf * Affine::translate(x, y));
  }
}

// Culling below a plain clip: a subtree whose drawing stays above or below the clip's rows,
// by more than any antialiased edge or device scale can reach, cannot change a pixel.
constexpr float kCutMargin = 8.0f;

struct Reach {
  float top = std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  bool bounded = true;

  void merge(float t, float b) {
    top = std::min(top, t);
    bottom = std::max(bottom, b);
  }
  void merge(const Reach& o) {
    bounded = bounded && o.bounded;
    if (bounded) merge(o.top, o.bottom);
  }
};

bool finite(std::initializer_list<float> v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
}

// The rows a text can reach without laying it out: at most a line per byte and one more, lines
// of at most twice the line height, and ink two sizes past them.
std::optional<std::pair<float, float>> text_reach(const TextSpec& t, float y, float h) {
  float size = t.size;
  if (t.spans)
    for (const auto& s : *t.spans)
      if (s.size) size = std::max(size, *s.size);
  if (!finite({size, t.line_height, y, h}) || size < 0) return std::nullopt;
  const float lineas = float(t.text.size()) + 1.0f;
  const float alto = lineas * size * std::max(t.line_height, 1.0f) * 2.0f;
  const float ink = 2.0f * size;
  const float bottom = y + std::max(h, 0.0f) + alto + ink;
  if (!std::isfinite(bottom)) return std::nullopt;
  return std::pair{y - ink, bottom};
}

// The rows a shadow's blurred rectangle can reach: its tail ends within 3.2 deviations.
std::optional<std::pair<float, float>> shadow_reach(const ShadowSpec& s, float y, float h) {
  const double ext = std::abs(s.spread) + 4.0 * std::max(s.blur, 0.0) + 2.0;
  const double top = double(y) + s.offset_y - ext, bottom = double(y) + std::max(h, 0.0f) + s.offset_y + ext;
  if (!std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(s.blur)) return std::nullopt;
  return std::pair{float(top), float(bottom)};
}

// What paint_range draws of the node itself, in layout rows; unbounded when something can draw
// outside its box by an amount not read here (painters not kept to their box, underlays, moves).
Reach own_reach(const MountedNode& n, const quandor_layout::ComputedLayout& layout) {
  Reach a;
  const ViewRare& r = n.raro();
  if ((n.painter && !r.painter_in_box) || n.underlay || r.sticky || r.transform || r.translate_frac || r.mask_image) {
    a.bounded = false;
    return a;
  }
  const auto rect = layout.get(n.layout_id);
  if (!rect) return a;
  if (!finite({rect->y, rect->h}) || (r.image && (r.image_fit == 1 || r.image_fit == 3))) {
    a.bounded = false;
    return a;
  }
  const float y = rect->y, h = rect->h;
  a.merge(std::min(y, y + h), std::max(y, y + h));
  auto merge = [&](std::optional<std::pair<float, float>> p) {
    if (p) a.merge(p->first, p->second);
    else a.bounded = false;
  };
  if (n.painter) merge(std::pair{y - std::abs(h), y + 2 * std::abs(h)});
  if (r.shadow) merge(shadow_reach(*r.shadow, y, h));
  for (const auto& f : r.filters)
    if (const auto* ds = std::get_if<FilterOp::DropShadow>(&f.op)) merge(shadow_reach(ds->shadow, y, h));
  if (n.text) merge(text_reach(*n.text, y, h));
  return a;
}

// A plain rectangular clip that painting applies (fewer than the limit of clips open above it)
// keeps every descendant's drawing inside the node's box, which the node's own reach holds: its
// subtree's reach is its own, whatever the children draw.
bool clips_own_box(const MountedNode& n, const quandor_layout::ComputedLayout& layout, std::size_t clip_count) {
  if (!n.clip || clip_count >= kMaxClipLayers) return false;
  const ViewRare& r = n.raro();
  if (r.clip_inset || r.clip_shape || r.clip_polygon || r.clip_path || r.clip_rect_inset) return false;
  const auto rect = layout.get(n.layout_id);
  return rect && finite({rect->x, rect->y, rect->w, rect->h});
}

struct Ventana {
  std::size_t close = 0;
  float top = 0, bottom = 0;
  Affine transform;
};

bool same(const Affine& p, const Affine& q) {
  return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d && p.e == q.e && p.f == q.f;
}

// 10. Background: the drop target's or hover fill where the node has one, else its own.
void paint_background(Scene& scene, const MountedNode& n, const Affine& transform, const Rect& box, float x, float y,
                  float w, float h, bool is_drop, bool is_hover) {
  std::optional<Color> solid;
  const Gradient* grad = nullptr;
  if (is_drop) {
    solid = n.raro().drop_hover_fill ? n.raro().drop_hover_fill : n.hover_background ? n.hover_background : n.background;
    if (!solid && n.raro().gradient) grad = &*n.raro().gradient;
  } else if (is_hover) {
    solid = n.hover_background ? n.hover_background : n.background;
    if (!solid && n.raro().gradient) grad = &*n.raro().gradient;
  } else if (n.raro().gradient) {
    grad = &*n.raro().gradient;
  } else {
    solid = n.background;
  }
  if (!solid && !grad) return;
  const auto rr = geometria::node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius, n.raro().corner_radii, 0);
  if (grad) {
    const std::optional<Affine> bt =
        n.raro().gradient_absolute ? std::nullopt : std::optional<Affine>(Affine::translate(x, y) * Affine::scale(w, h));
    scene.fill(Fill::NonZero, transform, *grad, bt, rr);
  } else {
    scene.fill(Fill::NonZero, transform, *solid, std::nullopt, rr);
  }
}

// 11. Border, inside the box.
void paint_edge(Scene& scene, const MountedNode& n, const Affine& transform, const Rect& box, float w, float h) {
  if (!n.raro().border || !(n.raro().border->width > 0) || !(w > 0) || !(h > 0) || !(n.raro().border->color.a > 0))
    return;
  const double bw = n.raro().border->width;
  platform::scene::Stroke st;
  st.width = bw;
  st.join = platform::scene::Join::Round;
  st.start_cap = st.end_cap = platform::scene::Cap::Round;
  st.miter_limit = 4.0;
  scene.stroke(st, transform, n.raro().border->color, std::nullopt,
               geometria::node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius, n.raro().corner_radii, bw * 0.5));
}

// 12. Where an image of iw × ih goes in the node's box by its fit.
Affine image_fit_mode(std::uint8_t fit, double iw, double ih, float x, float y, float w, float h) {
  const double sx = w / iw, sy = h / ih;
  switch (fit) {
    case 1: {
      const double s = std::max(sx, sy);
      return Affine::translate(x + (w - s * iw) * 0.5, y + (h - s * ih) * 0.5) * Affine::scale(s);
    }
    case 2: return Affine::translate(x, y) * Affine::scale(sx, sy);
    case 3: return Affine::translate(x + (w - iw) * 0.5, y + (h - ih) * 0.5);
    default: {
      double s = std::min(sx, sy);
      if (std::isnan(s)) s = sx;
      return Affine::translate(x + (w - s * iw) * 0.5, y + (h - s * ih) * 0.5) * Affine::scale(s);
    }
  }
}

// One call's walk over its range: the layers, transforms, sticky reference boxes and culling
// windows open at the current node, each closed at the end of the subtree that opened it.
class Travel {
 public:
  Travel(Scene& scene, const std::vector<MountedNode>& mounted, const quandor_layout::ComputedLayout& layout,
            Typesetter& ts, std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
            std::size_t start, std::size_t end, Affine& transform, bool cull)
      : scene_(scene), mounted_(mounted), layout_(layout), ts_(ts), hovered_(hovered), drop_target_(drop_target),
        start_(start), end_(end), transform_(transform), cull_(cull), limit_(medicion::max_capas()),
        probe_(medicion::sonda_capas_activa()) {}

  void recorrer() {
    std::size_t j = start_;
    while (j < end_) j = paint_node(j);
    if (probe_) medicion::reportar_capas(deepest_, drawn_, present_, end_ >= start_ ? end_ - start_ : 0);
    while (!layers_.empty()) {
      close_layer(layers_.back());
      layers_.pop_back();
    }
  }

 private:
  // Paints node j (unless it is culled) and returns the next node to visit.
  std::size_t paint_node(std::size_t j) {
    close_to(j);
    const MountedNode& n = mounted_[j];
    if (j != start_ && n.over_layer) return std::max(n.subtree_end, j + 1);
    if (outside_window(j)) return std::max(n.subtree_end, j + 1);
    const auto rect = layout_.get(n.layout_id);
    if (!rect) return j + 1;
    const float x = rect->x, y = rect->y, w = rect->w, h = rect->h;
    const std::size_t close = std::max(n.subtree_end, j + 1);

    // 1. Underlay.
    if (n.underlay) scene_.append(*n.underlay, transform_);
    // 2. Sticky shift against the enclosing clip box.
    if (n.raro().sticky) shift_sticky(*n.raro().sticky, x, y, w, h, close);
    // 3. The reference box of sticky descendants.
    if (n.clip) clip_boxes_.push_back({close, x, y, w, h});
    // 4. Node transform.
    if (auto t = pintado::resolve_node_transform(n.raro().transform, n.raro().translate_frac, n.raro().transform_origin,
                                                 *rect)) {
      transforms_.emplace_back(close, transform_);
      transform_ = transform_ * *t;
    }
    const Rect box{x, y, double(x) + w, double(y) + h};
    open_layers(n, box, close);
    // 8. Box shadow, 9. drop-shadow filters from last to first.
    if (n.raro().shadow) draw_shadow(scene_, transform_, x, y, w, h, n.radius, *n.raro().shadow);
    for (auto it = n.raro().filters.rbegin(); it != n.raro().filters.rend(); ++it)
      if (auto* ds = std::get_if<FilterOp::DropShadow>(&it->op))
        draw_shadow(scene_, transform_, x, y, w, h, n.radius, ds->shadow);
    const bool is_drop = drop_target_ && *drop_target_ == j;
    const bool is_hover = !is_drop && hovered_ && *hovered_ == j;
    paint_background(scene_, n, transform_, box, x, y, w, h, is_drop, is_hover);
    paint_edge(scene_, n, transform_, box, w, h);
    if (n.raro().image) paint_image(n, box, x, y, w, h);
    // 13. Custom painter, in window coordinates.
    if (n.painter) (*n.painter)(scene_, ts_, PaintRect{x, y, w, h});
    // 14. Text.
    if (n.text) paint_text(scene_, ts_, *n.text, transform_, x, y, w, h);
    // 15. Clip for the children (the node's own content above is not clipped).
    if (n.clip && open_clips_ < kMaxClipLayers) open_clip(n, x, y, w, h, close);
    // 16. Probe.
    deepest_ = std::max<std::uint64_t>(deepest_, layers_.size());
    return j + 1;
  }

  // What subtrees that ended before node j opened.
  void close_to(std::size_t j) {
    while (!layers_.empty() && layers_.back().close <= j) {
      close_layer(layers_.back());
      layers_.pop_back();
    }
    while (!transforms_.empty() && transforms_.back().first <= j) {
      transform_ = transforms_.back().second;
      transforms_.pop_back();
    }
    while (!clip_boxes_.empty() && clip_boxes_.back().close <= j) clip_boxes_.pop_back();
    while (!windows_.empty() && windows_.back().close <= j) windows_.pop_back();
  }

  void close_layer(LayerRecord& l) {
    if (l.mask)
      pintado::paint_mask_close(scene_, l.mask->mask, l.mask->masks, l.mask->box, l.mask->transform, l.mask->placement);
    scene_.pop_layer();
    if (l.clip && open_clips_ > 0) --open_clips_;
  }

  // Culling: node j's subtree draws wholly above or below the innermost plain clip.
  bool outside_window(std::size_t j) {
    if (windows_.empty() || !same(windows_.back().transform, transform_)) return false;
    const Reach& a = alcance(j);
    const Ventana& v = windows_.back();
    return a.bounded && (a.bottom <= v.top - kCutMargin || a.top >= v.bottom + kCutMargin);
  }

  void shift_sticky(const StickyInsets& s, float x, float y, float w, float h, std::size_t close) {
    constexpr double kBig = std::numeric_limits<float>::max();
    double rx = 0, ry = 0, rr = kBig, rb = kBig;
    if (!clip_boxes_.empty()) {
      const auto& c = clip_boxes_.back();
      rx = c.x;
      ry = c.y;
      rr = double(c.x) + c.w;
      rb = double(c.y) + c.h;
    }
    double dx = 0, dy = 0;
    if (s.top && ry + *s.top > y) dy = ry + *s.top - y;
    else if (s.bottom && double(y) + h > rb - *s.bottom) dy = (rb - *s.bottom) - (double(y) + h);
    if (s.left && rx + *s.left > x) dx = rx + *s.left - x;
    if (dx == 0 && s.right && double(x) + w > rr - *s.right) dx = (rr - *s.right) - (double(x) + w);
    if (!std::isfinite(dx)) dx = 0;
    if (!std::isfinite(dy)) dy = 0;
    if (dx != 0 || dy != 0) {
      transforms_.emplace_back(close, transform_);
      transform_ = transform_ * Affine::translate(dx, dy);
    }
  }

  // 5. Blend layer, 6. opacity layer: only below the layer limit. 7. Mask layer, whatever the
  // depth.
  void open_layers(const MountedNode& n, const Rect& box, std::size_t close) {
    if (n.raro().blend && layers_.size() < limit_) {
      scene_.push_layer(*n.raro().blend, 1.0f, transform_, box);
      layers_.push_back({close, std::nullopt, false});
    }
    if (n.alpha && layers_.size() < limit_) {
      scene_.push_layer(BlendMode{}, unit_alpha(*n.alpha), transform_, box);
      layers_.push_back({close, std::nullopt, false});
    }
    if (n.raro().mask_image) {
      scene_.push_layer(BlendMode{}, 1.0f, transform_, box);
      layers_.push_back({close,
                         MaskRecord{*n.raro().mask_image, n.raro().masks, {box.x0, box.y0, box.x1, box.y1}, transform_,
                                    n.raro().mask_placement},
                         false});
    }
  }

  // 12. Image, fitted into the box and clipped to its rounded rectangle while clip layers last.
  void paint_image(const MountedNode& n, const Rect& box, float x, float y, float w, float h) {
    ++present_;
    const double iw = n.raro().image->image ? n.raro().image->image->width() : 0;
    const double ih = n.raro().image->image ? n.raro().image->image->height() : 0;
    if (!(iw > 0 && ih > 0 && w > 0 && h > 0)) return;
    const Affine place = image_fit_mode(n.raro().image_fit, iw, ih, x, y, w, h);
    ++drawn_;
    const bool clipped = open_clips_ < kMaxClipLayers;
    if (clipped) {
      scene_.push_layer(BlendMode{}, 1.0f, transform_,
                        geometria::node_rrect(box.x0, box.y0, box.x1, box.y1, n.radius, n.raro().corner_radii, 0));
      deepest_ = std::max<std::uint64_t>(deepest_, layers_.size() + 1);
    }
    scene_.draw_image(*n.raro().image, transform_ * place);
    if (clipped) scene_.pop_layer();
  }

  // 15. The children's clip; a plain rectangle in an unrotated space also opens a culling window.
  void open_clip(const MountedNode& n, float x, float y, float w, float h, std::size_t close) {
    auto c = child_clip(n, x, y, w, h);
    if (!c) return;
    scene_.push_layer(BlendMode{}, 1.0f, transform_, c->first, c->second);
    layers_.push_back({close, std::nullopt, true});
    ++open_clips_;
    const ViewRare& r = n.raro();
    const bool rectangular = !r.clip_inset && !r.clip_shape && !r.clip_polygon && !r.clip_path && !r.clip_rect_inset;
    if (!cull_ || !rectangular || probe_ || transform_.a != 1 || transform_.b != 0 || transform_.c != 0 ||
        transform_.d != 1 || !finite({y, h}))
      return;
    if (ready_.empty()) {
      reach_.assign(end_ - start_, Reach{});
      ready_.assign(end_ - start_, 0);
    }
    Ventana v{close, std::min(y, y + h), std::max(y, y + h), transform_};
    // Within an outer clip in the same space only what both show can be seen.
    if (!windows_.empty() && same(windows_.back().transform, transform_)) {
      v.top = std::max(v.top, windows_.back().top);
      v.bottom = std::min(v.bottom, windows_.back().bottom);
    }
    windows_.push_back(v);
  }

  Scene& scene_;
  const std::vector<MountedNode>& mounted_;
  const quandor_layout::ComputedLayout& layout_;
  Typesetter& ts_;
  const std::optional<std::size_t> hovered_, drop_target_;
  const std::size_t start_, end_;
  Affine& transform_;
  const bool cull_;
  const std::size_t limit_;
  const bool probe_;
  std::uint64_t deepest_ = 0, drawn_ = 0, present_ = 0;
  std::vector<LayerRecord> layers_;
  std::vector<std::pair<std::size_t, Affine>> transforms_;
  std::vector<ClipBox> clip_boxes_;
  std::size_t open_clips_ = 0;
  std::vector<Ventana> windows_;
  // Node j's subtree reach, children before parents, found when the culling first asks for it:
  // a subtree culled whole, or kept inside a clip, is not walked. Over-layer subtrees are the
  // over pass's and draw nothing here. Without recursion, so a deep tree cannot exhaust the stack.
  const Reach& alcance(std::size_t j) {
    if (ready_[j - start_]) return reach_[j - start_];
    stack_.clear();
    // Clips that apply above a node: those open at j, then every clipping node on the way down
    // (one whose clip painting would not apply counted too, which only walks more).
    const auto open = [&](std::size_t k, std::size_t clip_count) {
      const MountedNode& n = mounted_[k];
      const Reach s = own_reach(n, layout_);
      reach_[k - start_] = s;
      const std::size_t close = std::min(std::max(n.subtree_end, k + 1), end_);
      if (!s.bounded || k + 1 >= close || clips_own_box(n, layout_, clip_count)) {
        ready_[k - start_] = 1;
        return false;
      }
      stack_.push_back({k, k + 1, close, clip_count + (n.clip ? 1 : 0)});
      return true;
    };
    open(j, open_clips_);
    while (!stack_.empty()) {
      const std::size_t top = stack_.size() - 1;
      const std::size_t p = stack_[top].node, c = stack_[top].next_child;
      if (c >= stack_[top].close || !reach_[p - start_].bounded) {
        ready_[p - start_] = 1;
        stack_.pop_back();
        if (!stack_.empty()) reach_[stack_.back().node - start_].merge(reach_[p - start_]);
        continue;
      }
      stack_[top].next_child = std::max(mounted_[c].subtree_end, c + 1);
      if (mounted_[c].over_layer) continue;
      if (!ready_[c - start_] && open(c, stack_[top].clip_count)) continue;
      reach_[p - start_].merge(reach_[c - start_]);
    }
    return reach_[j - start_];
  }

  struct OpenNode {
    std::size_t node, next_child, close, clip_count;
  };
  std::vector<Reach> reach_;  // sized at the first clip that can cull
  std::vector<char> ready_;       // ready_[i] says whether reach_[i] holds node start + i's subtree reach
  std::vector<OpenNode> stack_;
};

}  // namespace

void paint_range(Scene& scene, const std::vector<MountedNode>& mounted, const quandor_layout::ComputedLayout& layout,
                 Typesetter& ts, std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                 std::size_t start, std::size_t end, Affine& transform) {
  paint_range(scene, mounted, layout, ts, hovered, drop_target, start, end, transform, true);
}

void paint_range(Scene& scene, const std::vector<MountedNode>& mounted, const quandor_layout::ComputedLayout& layout,
                 Typesetter& ts, std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                 std::size_t start, std::size_t end, Affine& transform, bool cull) {
  Travel(scene, mounted, layout, ts, hovered, drop_target, start, std::min(end, mounted.size()), transform, cull)
      .recorrer();
}

}  // namespace quandor_compositor::rango

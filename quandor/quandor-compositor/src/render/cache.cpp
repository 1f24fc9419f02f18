#include "quandor_compositor/render/cache.hpp"

#include <algorithm>
#include <variant>

#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "render/hash64.hpp"

namespace quandor_compositor {

void RepaintCache::gc() {
  std::erase_if(boundaries, [&](const auto& kv) { return !seen.contains(kv.first); });
}

void RepaintCache::clear() {
  boundaries.clear();
  seen.clear();
}

namespace cache {
namespace {

using detail::Hash64;

void color(Hash64& h, const Color& c) {
  h.f32(c.r);
  h.f32(c.g);
  h.f32(c.b);
  h.f32(c.a);
}

void point(Hash64& h, const platform::geometry::Point& p) {
  h.f64(p.x);
  h.f64(p.y);
}

void shadow(Hash64& h, const ShadowSpec& s) {
  color(h, s.color);
  h.f64(s.blur);
  h.f64(s.spread);
  h.f64(s.offset_x);
  h.f64(s.offset_y);
}

void gradient(Hash64& h, const Gradient& g) {
  h.u8(std::uint8_t(g.kind.index()));
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, platform::scene::Linear>) {
          point(h, k.start);
          point(h, k.end);
        } else if constexpr (std::is_same_v<K, platform::scene::Radial>) {
          point(h, k.start_center);
          h.f64(k.start_radius);
          point(h, k.end_center);
          h.f64(k.end_radius);
        } else {
          point(h, k.center);
          h.f64(k.start_angle);
          h.f64(k.end_angle);
        }
      },
      g.kind);
  h.u8(std::uint8_t(g.extend));
  h.u64(g.stops.size());
  for (const auto& s : g.stops) {
    h.f32(s.offset);
    color(h, s.color);
  }
}

void image(Hash64& h, const ImageBrush& b) {
  // By identity: image data is immutable and every buffer has an id of its own.
  h.u64(b.image ? b.image->id() : 0);
  h.u8(b.image ? std::uint8_t(b.image->alpha_type()) : 0xFF);
  h.u32(b.image ? b.image->width() : 0);
  h.u32(b.image ? b.image->height() : 0);
  h.u8(std::uint8_t(b.x_extend));
  h.u8(std::uint8_t(b.y_extend));
  h.u8(std::uint8_t(b.quality));
  h.f32(b.alpha);
}

void run_brush(Hash64& h, const RunBrush& c) {
  h.f32(c.r);
  h.f32(c.g);
  h.f32(c.b);
  h.f32(c.a);
}

void text(Hash64& h, const TextSpec& t) {
  h.str(t.text);
  h.f32(t.size);
  color(h, t.color);
  h.f32(t.weight);
  h.f32(t.line_height);
  h.u8(t.italic);
  h.u8(t.align);
  // Beyond the basic list: everything else that shapes or colours the drawn text.
  h.opt(t.family, [&](const std::string& f) { h.str(f); });
  h.opt(t.runs, [&](const auto& runs) {
    h.u64(runs.size());
    for (const auto& [a, b, c] : runs) {
      h.u64(a);
      h.u64(b);
      run_brush(h, c);
    }
  });
  h.opt(t.spans, [&](const std::vector<TextSpan>& spans) {
    h.u64(spans.size());
    for (const auto& s : spans) {
      h.opt(s.family, [&](const std::string& f) { h.str(f); });
      h.opt(s.size, [&](float v) { h.f32(v); });
      h.opt(s.weight, [&](float v) { h.f32(v); });
      h.opt(s.color, [&](const RunBrush& c) { run_brush(h, c); });
      h.opt(s.italic, [&](bool v) { h.u8(v); });
      h.opt(s.underline, [&](bool v) { h.u8(v); });
      h.opt(s.strikethrough, [&](bool v) { h.u8(v); });
      h.u64(s.start);
      h.u64(s.end);
    }
  });
  h.opt(t.max_lines, [&](std::uint32_t v) { h.u32(v); });
  h.str(t.font_features);
  h.str(t.font_variations);
  h.f32(t.letter_spacing);
  h.f32(t.word_spacing);
  h.f32(t.stretch);
  for (bool b : {t.ellipsis, t.underline, t.strikethrough, t.no_wrap, t.break_anywhere}) h.u8(b);
}

void insets(Hash64& h, const Insets4& v) {
  for (float f : v) h.f32(f);
}

// Which slots are set, in one word: most nodes set few of them.
std::uint64_t present_slots(const MountedNode& n, bool has_box) {
  std::uint64_t present = 0;
  int bit = 0;
  for (bool b : {has_box, n.background.has_value(), n.raro().corner_radii.has_value(), n.raro().border.has_value(),
                 n.raro().shadow.has_value(), n.alpha.has_value(), n.clip, n.raro().transform.has_value(),
                 n.raro().translate_frac.has_value(), n.raro().gradient.has_value(), n.raro().gradient_absolute, n.raro().image.has_value(),
                 (n.text != nullptr), n.raro().blend.has_value(), n.raro().transform_origin.has_value(), n.raro().clip_inset.has_value(),
                 n.raro().clip_shape.has_value(), n.raro().clip_polygon.has_value(), n.raro().clip_path.has_value(),
                 n.raro().clip_rect_inset.has_value(), n.over_layer})
    present |= std::uint64_t(b) << bit++;
  present |= std::uint64_t(n.raro().image_fit) << 24 | std::uint64_t(n.raro().filters.size()) << 32;
  return present;
}

// The box relative to the boundary's origin and what fills and outlines it.
void box_and_fill(Hash64& h, const MountedNode& n, const std::optional<quandor_layout::Rect>& r, float bx, float by) {
  if (r) {
    h.f32(r->x - bx);
    h.f32(r->y - by);
    h.f32(r->w);
    h.f32(r->h);
  } else {
    h.u32(0xFFFFFFFFu);
  }
  if (n.background) color(h, *n.background);
  h.f64(n.radius);
  if (n.raro().corner_radii)
    for (double v : *n.raro().corner_radii) h.f64(v);
  if (n.raro().border) {
    h.f64(n.raro().border->width);
    color(h, n.raro().border->color);
  }
  if (n.raro().shadow) shadow(h, *n.raro().shadow);
  if (n.alpha) h.f32(*n.alpha);
  if (n.raro().transform) {
    const Affine& a = *n.raro().transform;
    for (double v : {a.a, a.b, a.c, a.d, a.e, a.f}) h.f64(v);
  }
  if (n.raro().translate_frac) {
    h.f64((*n.raro().translate_frac)[0]);
    h.f64((*n.raro().translate_frac)[1]);
  }
  if (n.raro().gradient) gradient(h, *n.raro().gradient);
  if (n.raro().image) image(h, *n.raro().image);
  if (n.text) text(h, *n.text);
}

// The rest of what painting a range reads: blending, the transform's origin, the clips.
void blend_and_clips(Hash64& h, const MountedNode& n) {
  if (n.raro().blend) {
    h.u8(std::uint8_t(n.raro().blend->mix));
    h.u8(std::uint8_t(n.raro().blend->compose));
  }
  if (n.raro().transform_origin) {
    const auto& o = *n.raro().transform_origin;
    for (double v : {o.ox, o.oy, o.px, o.py}) h.f64(v);
  }
  if (n.raro().clip_inset) insets(h, *n.raro().clip_inset);
  if (n.raro().clip_shape) {
    const auto& e = *n.raro().clip_shape;
    for (float v : e.cx) h.f32(v);
    for (float v : e.cy) h.f32(v);
    for (float v : e.rx) h.f32(v);
    for (float v : e.ry) h.f32(v);
  }
  if (n.raro().clip_polygon) {
    h.u8(n.raro().clip_polygon->fill_rule);
    h.u64(n.raro().clip_polygon->vertices.size());
    for (const auto& v : n.raro().clip_polygon->vertices)
      for (float f : v) h.f32(f);
  }
  if (n.raro().clip_path) {
    h.u8(n.raro().clip_path->fill_rule);
    h.str(n.raro().clip_path->data);
  }
  if (n.raro().clip_rect_inset) insets(h, *n.raro().clip_rect_inset);
}

void filters(Hash64& h, const MountedNode& n) {
  for (const auto& f : n.raro().filters) {
    h.u8(std::uint8_t(f.op.index()));
    std::visit(
        [&](const auto& op) {
          using O = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<O, FilterOp::Blur>) h.f32(op.radius);
          else if constexpr (std::is_same_v<O, FilterOp::ColorMatrix>)
            for (float v : op.m) h.f32(v);
          else shadow(h, op.shadow);
        },
        f.op);
  }
}

void node(Hash64& h, const MountedNode& n, const quandor_layout::ComputedLayout& layout, float bx, float by) {
  const auto r = layout.get(n.layout_id);
  h.u64(present_slots(n, r.has_value()));
  box_and_fill(h, n, r, bx, by);
  blend_and_clips(h, n);
  filters(h, n);
}

// A range of the main pass: an over-layer root at its start is the over pass's alone.
void paint_gap(Scene& scene, const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
               Typesetter& ts, std::optional<std::size_t> hovered, std::optional<std::size_t> drop, std::size_t start,
               std::size_t end) {
  while (start < end && nodes[start].over_layer) start = std::max(nodes[start].subtree_end, start + 1);
  if (start >= end) return;
  Affine xf;
  rango::paint_range(scene, nodes, layout, ts, hovered, drop, start, end, xf);
}

bool within(std::optional<std::size_t> idx, std::size_t i, std::size_t e) { return idx && *idx >= i && *idx < e; }

struct Boundary {
  std::size_t start, end;
  std::uint64_t key;
};

}  // namespace

bool forms_layer(const MountedNode& n) {
  return n.clip || n.alpha || n.raro().blend || n.raro().transform || n.raro().translate_frac || n.raro().mask_image || n.raro().sticky || n.over_layer ||
         n.raro().clip_inset || n.raro().clip_shape || n.raro().clip_polygon || n.raro().clip_path || n.raro().clip_rect_inset;
}

bool is_dynamic(const MountedNode& n) {
  return n.painter || n.raro().gpu_painter || n.raro().paint_over || n.raro().mask_image || n.raro().enter || n.raro().hero || n.raro().ripple || n.underlay ||
         n.raro().sticky;
}

std::uint64_t boundary_hash(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                            std::size_t start, std::size_t end, float bx, float by) {
  Hash64 h;
  h.u64(end - start);
  for (std::size_t j = start; j < end; ++j) node(h, nodes[j], layout, bx, by);
  return h.finish();
}

void paint_cached(Scene& scene, const Mounted& mounted, const quandor_layout::ComputedLayout& layout, Typesetter& ts,
                  std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target, RepaintCache& cache) {
  const auto& nodes = mounted.nodes;
  cache.begin_frame();
  medicion::new_frame(ts);

  // Boundaries only where no ancestor forms a layer, so the ranges between them never cut
  // through an open layer, transform or clip.
  // Below a node that forms a layer nothing is a boundary: its subtree is passed whole.
  std::vector<Boundary> found;
  for (std::size_t i = 0; i < nodes.size();) {
    const auto& n = nodes[i];
    // An over-layer root is the over pass's, cached or not.
    // A subtree end outside (i, count] would be a fault of the mounted list: kept inside.
    const std::size_t end = std::clamp(n.subtree_end, i + 1, nodes.size());
    if (n.raro().repaint_boundary && !n.over_layer) found.push_back({i, end, *n.raro().repaint_boundary});
    i = forms_layer(n) ? end : i + 1;
  }

  std::size_t c = 0;
  for (const auto& [i, e, key] : found) {
    if (i < c) continue;  // inside a boundary already painted
    if (i > c) paint_gap(scene, nodes, layout, ts, hovered, drop_target, c, i);
    c = e;
    const auto box = layout.get(nodes[i].layout_id);
    const float bx = box ? box->x : 0.0f, by = box ? box->y : 0.0f;
    const bool direct = within(hovered, i, e) || within(drop_target, i, e) ||
                        std::any_of(nodes.begin() + std::ptrdiff_t(i), nodes.begin() + std::ptrdiff_t(e), is_dynamic);
    if (direct) {
      Affine xf;
      rango::paint_range(scene, nodes, layout, ts, hovered, drop_target, i, e, xf);
      continue;
    }
    const std::uint64_t h = boundary_hash(nodes, layout, i, e, bx, by);
    auto it = cache.boundaries.find(key);
    if (it != cache.boundaries.end() && it->second.hash == h) {
      ++cache.hits;
    } else {
      ++cache.misses;
      CachedBoundary rec;
      rec.hash = h;
      Affine xf = Affine::translate(-bx, -by);
      rango::paint_range(rec.scene, nodes, layout, ts, hovered, drop_target, i, e, xf);
      it = cache.boundaries.insert_or_assign(key, std::move(rec)).first;
    }
    cache.seen.insert(key);
    scene.append(it->second.scene, Affine::translate(bx, by));
  }
  if (c < nodes.size()) paint_gap(scene, nodes, layout, ts, hovered, drop_target, c, nodes.size());
  cache.gc();
}

}  // namespace cache
}  // namespace quandor_compositor

// Document to render tree: the walk over renderable elements with inheritance, transforms,
// viewports, `use` instantiation and `switch`, and the boxes each group needs for filters.
#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <cmath>
#include <new>
#include <numbers>

#include "convert.hpp"
#include "local_files.hpp"
#include "text_layout.hpp"
#include "platform/numeric.hpp"
#include "text.hpp"

namespace platform::svg {

namespace {

using geometry::Affine;
using geometry::Rect;

// The languages a `systemLanguage` test accepts: the program's own and English.
bool language_matches(std::string_view tag) {
  for (std::string_view lang : {"es", "en"})
    if (tag.size() >= 2 && iequals(tag.substr(0, 2), lang) && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_'))
      return true;
  return false;
}

// Conditional processing: no extension is supported; a language list must name one we accept.
bool conditions_pass(const Element& e) {
  if (e.attr("requiredExtensions")) return false;
  if (auto langs = e.attr("systemLanguage")) {
    std::string_view rest = *langs;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      if (language_matches(trim(rest.substr(0, comma)))) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return false;
  }
  return true;
}

// The CSS transform property where a style sets one that reads, else the attribute; then
// about transform-origin: translate(o)·T·translate(−o).
Affine element_transform(const Element& e, const Style& st, const Units& u) {
  Affine t;
  std::optional<Affine> css;
  if (st.css_transform) css = parse_css_transform(*st.css_transform);
  if (css) {
    t = *css;
  } else if (auto v = e.attr("transform")) {
    if (auto m = parse_transform(*v)) t = *m;
  }
  if (st.transform_origin && !t.is_identity()) {
    const double ox = to_px(st.transform_origin->first, u, Axis::X);
    const double oy = to_px(st.transform_origin->second, u, Axis::Y);
    t = Affine::translate(ox, oy) * t * Affine::translate(-ox, -oy);
  }
  return t;
}

std::string cycle_text() { return "un <use> se contiene a sí mismo"; }

std::string marker_cycle_text(std::string_view id) {
  return id.empty() ? std::string("un <marker> se contiene a sí mismo")
                    : fmt::format("el <marker> «{}» se contiene a sí mismo", id.substr(0, 60));
}

void unite(std::optional<Rect>& acc, const Rect& r) {
  acc = acc ? acc->union_with(r) : r;
}

// The path's box grown by the stroke, generously: the miter limit or a square cap's corner
// is assumed at every vertex.
Rect stroke_box(const Path& p) {
  if (!p.stroke) return p.bounding_box;
  double factor = 1;
  if (p.stroke->join == LineJoin::Miter || p.stroke->join == LineJoin::MiterClip)
    factor = std::max<double>(factor, p.stroke->miter_limit);
  if (p.stroke->cap == LineCap::Square) factor = std::max(factor, std::numbers::sqrt2);
  const double grow = p.stroke->width / 2.0 * factor;
  return p.bounding_box.inflate(grow, grow);
}

// The object and layer boxes of a group from its children, in the group's own user space.
void bounds(Group& g) {
  std::optional<Rect> box, layer;
  for (const Node& n : g.children) {
    if (const auto* p = std::get_if<Path>(&n)) {
      if (p->transform.is_identity()) {
        unite(box, p->bounding_box);
      } else if (auto b = p->data.transformed(p->transform).bounding_box()) {
        unite(box, *b);
      }
      unite(layer, p->transform.transform_rect_bbox(stroke_box(*p)));
    } else if (const auto* im = std::get_if<Image>(&n)) {
      // Without both sides the box waits for the decoded size: the group's own is left out.
      if (!im->width || !im->height) continue;
      const Rect r = im->transform.transform_rect_bbox(Rect::from_xywh(im->x, im->y, *im->width, *im->height));
      unite(box, r);
      unite(layer, r);
    } else {
      const auto* t = std::get_if<Text>(&n);
      const Group& c = t ? t->flattened : std::get<Group>(n);
      if (c.bounding_box) unite(box, c.transform.transform_rect_bbox(*c.bounding_box));
      if (c.layer_bounding_box) unite(layer, c.transform.transform_rect_bbox(*c.layer_bounding_box));
    }
  }
  g.bounding_box = box;
  g.layer_bounding_box = layer;
}

// Counts the element visits of the walk without making it: each renderable element once per
// time it is reached, through its parent or through a `use`. Cycles and totals beyond the
// limit are refused before anything is built.
std::expected<void, Error> check_expansion(const Document& doc, std::uint64_t max_elements, bool text) {
  const std::uint64_t limit = std::min<std::uint64_t>(max_elements, limits::kMaxExpansion);
  const std::uint64_t cap = limit + 1;
  std::vector<std::uint8_t> state(doc.size(), 0);  // 0 new, 1 on the current path, 2 counted
  std::vector<std::uint64_t> count(doc.size(), 0);
  struct Frame {
    std::uint32_t e, next_child;
    bool target_done;
    std::uint64_t total;
  };
  std::vector<Frame> stack{{0, doc[0].first_child, false, 1}};
  state[0] = 1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    std::optional<std::uint32_t> next;
    while (!next && f.next_child != kNone) {
      const std::uint32_t c = f.next_child;
      f.next_child = doc[c].next_sibling;
      if (counted(doc[c].tag, text)) next = c;
    }
    if (!next && !f.target_done) {
      f.target_done = true;
      if (doc[f.e].tag == Tag::Use)
        if (auto href = doc[f.e].attr("href")) next = doc.by_href(trim(*href));
    }
    if (next) {
      const std::uint32_t c = *next;
      if (state[c] == 1) return std::unexpected(Error(cycle_text()));
      if (state[c] == 2) {
        f.total = std::min(cap, f.total + count[c]);
      } else {
        state[c] = 1;
        stack.push_back({c, doc[c].first_child, false, 1});
      }
      continue;
    }
    const std::uint32_t e = f.e;
    const std::uint64_t total = f.total;
    stack.pop_back();
    state[e] = 2;
    count[e] = total;
    if (!stack.empty()) stack.back().total = std::min(cap, stack.back().total + total);
  }
  if (count[0] > limit) {
    return std::unexpected(Error(fmt::format("los <use> expanden el dibujo a más de {} elementos", limit)));
  }
  return {};
}

}  // namespace

bool renderable(Tag t) {
  switch (t) {
    case Tag::A: case Tag::Circle: case Tag::Ellipse: case Tag::G: case Tag::Image: case Tag::Line:
    case Tag::Path: case Tag::Polygon: case Tag::Polyline: case Tag::Rect: case Tag::Svg: case Tag::Switch:
    case Tag::Text: case Tag::Use:
      return true;
    default:
      return false;
  }
}

std::string too_many_elements_text(std::uint64_t limit) { return fmt::format("el dibujo tiene más de {} elementos", limit); }

std::string depth_error_text() { return fmt::format("elementos anidados a más de {} niveles", limits::kMaxDepth); }

class Converter {
 public:
  Converter(const Document& d, std::size_t tree_bytes, std::shared_ptr<const FontDatabase> fonts)
      : doc_(d), paints_(d, budget_), filters_(d, budget_), fonts_(std::move(fonts)) {
    budget_.limit = tree_bytes;
    paints_.pattern_content = [this](std::uint32_t owner, const Affine& content, const Units& u) {
      return pattern_content(owner, content, u);
    };
    filters_.image_content = [this](std::uint32_t fe, const filter::Region& sub, const Units& u) {
      return fe_image(fe, sub, u);
    };
  }

  // With `content`, the document has no size and no view box of its own: it takes that box
  // (the drawing's, from a first run) as its canvas.
  std::expected<Tree, Error> run(std::optional<Rect> content = std::nullopt);
  // Whether the document has no size and no view box of its own.
  bool sized_by_content() const;
  std::size_t bytes_used() const { return budget_.bytes; }

 private:
  // What the file holds that the tree does not draw, counted into the tree at the end.
  void note_undrawn(Tree& tree);
  struct Ctx {
    const Style* style;
    Units units;
    Affine abs;
    std::size_t depth;
    // The element whose fill and stroke context-fill and context-stroke name: the nearest
    // `use` around the content; none outside one.
    const Style* context = nullptr;
  };
  // While a marker's content is converted: the paints of the shape it is drawn on, in that
  // shape's user space (abs maps it to the document), for context-fill and context-stroke.
  struct ContextPaints {
    std::optional<Paint> fill, stroke;
    Affine abs;
  };
  // A use element's width and height, which size the symbol or svg it instantiates.
  struct UseSize {
    std::optional<Length> w, h;
  };
  // Where a use draws its target: its x and y on top of `t` (none when that is not finite),
  // and the width and height it passes to a symbol or an svg.
  static std::optional<Affine> use_placement(const Element& e, const Units& u, const Affine& t, UseSize& size);

  void ignored(std::string_view what, std::string_view detail = {}, std::string_view why = {}) {
    note_unrendered(unrendered_, what, detail, why);
  }
  void fail(std::string razon) {
    if (!error_) error_ = Error(std::move(razon));
  }
  bool failed() const { return error_.has_value(); }
  bool over_budget() {
    if (!budget_.exhausted()) return false;
    fail(fmt::format("el dibujo ocuparía más de {} MiB", budget_.limit >> 20));
    return true;
  }

  void children(std::uint32_t el, const Ctx& ctx, Group& out) {
    doc_.for_children(el, [&](std::uint32_t c) {
      if (!failed()) element(c, ctx, out);
    });
  }
  void element(std::uint32_t el, const Ctx& ctx, Group& out, const UseSize* use_size = nullptr);
  void shape(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx, Group& out);
  // An invisible shape draws nothing, but its box still counts for its group's filter region.
  void note_hidden(const geometry::BezPath& data, const Affine& t, Group& out);
  // The shape's path `p` with its outline, fill and stroke (black inside a clip path); false
  // when it paints nothing or the budget runs out.
  bool painted_path(geometry::BezPath&& data, const Style& st, const Units& u, const Affine& abs, Path& p);
  // The shape's filters resolved over what it draws into `filters` (reset when they are to be
  // ignored); false when nothing is drawn (they hide it, or the budget runs out).
  bool shape_filters(const Style& st, const Units& u, const Path& p, std::optional<FilterResolver::Result>& filters);
  // How a shape's group wraps it: its own transform, its markers, its filters.
  struct ShapeGroup {
    Affine transform;
    bool with_markers = false;
    std::optional<FilterResolver::Result> filters;
  };
  // A shape in a group of its own (opacity, filters, clip path, mask, markers, blending), with
  // the group's absolute transform `abs`.
  void grouped_shape(const Element& e, const Style& st, const Units& u, const Affine& abs, Path&& p, ShapeGroup&& how,
                     Group& out);
  void use(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx, Group& out);
  void text(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx, Group& out);
  void image(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx, Group& out);
  // The raster bytes an image element names (decoded once per element); null when there are
  // none to draw: drawn already as an SVG document or a neighbouring file, refused, or not read
  // (counted then).
  std::shared_ptr<const std::vector<std::uint8_t>> image_bytes(std::uint32_t el, std::string_view href,
                                                               const Style& st, const Units& u, const Affine& t,
                                                               const Ctx& ctx, Group& out);
  // The image's rectangle and alignment over `data`; none when its size draws nothing.
  static std::optional<Image> image_placed(const Element& e,
                                           const std::shared_ptr<const std::vector<std::uint8_t>>& data, const Units& u);
  // An image whose data is an SVG document, drawn as that document's tree in the image's
  // rectangle; false when the data is not SVG.
  bool embedded(std::uint32_t el, std::string_view href, const Style& st, const Units& u, const Affine& t,
                const Ctx& ctx, Group& out, const std::vector<std::uint8_t>* file = nullptr);
  // A use whose target lies in a file beside the document ("file.svg#id").
  void external_use(std::uint32_t el, std::string_view href, const Style& st, const Units& u, const Affine& t,
                    const Ctx& ctx, Group& out);
  // An image that names a file beside the document: drawn as an SVG document, or its bytes
  // kept for the raster path (false then), or named as refused.
  bool local_image(std::uint32_t el, std::string_view href, const Style& st, const Units& u, const Affine& t,
                   const Ctx& ctx, Group& out);
  void viewport(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx, Group& out,
                const UseSize* use_size);
  std::optional<std::uint32_t> switch_child(std::uint32_t el) const;
  std::shared_ptr<const Group> pattern_content(std::uint32_t owner, const Affine& content, const Units& u);
  // What the feImage element fe draws (see filter::Image), for the element converted last
  // (active_.back(), the filtered one).
  std::shared_ptr<const Group> fe_image(std::uint32_t fe, const filter::Region& sub, const Units& u);
  // feImage naming an element of the document: that element drawn into g.
  void fe_image_element(std::uint32_t target, std::string_view href, const Units& u, const Affine& at, Group& g);
  // feImage naming a picture: its bytes, read once per element; null when there are none or
  // the budget runs out.
  std::shared_ptr<const std::vector<std::uint8_t>> fe_image_bytes(std::uint32_t fe, std::string_view href);
  // The picture drawn into g over the subregion: a raster image, or an SVG document's tree;
  // false when nothing is drawn.
  bool fe_image_picture(std::uint32_t fe, std::string_view href, const filter::Region& sub, const Affine& at,
                        Group& g);
  // The tree of the SVG document in `bytes` that element el names by href (built once per
  // element, charged to the budget at every use); null when it is none or cannot be drawn.
  std::shared_ptr<const Tree> embedded_tree(std::uint32_t el, std::string_view href,
                                            const std::vector<std::uint8_t>* file, bool& svg);

  // A group for element el with transform t; `fill` adds its children under `inner`.
  template <class F>
  void group(std::uint32_t el, const Style& st, const Units& u, const Units& child_units, const Affine& t,
             const Ctx& ctx, Group& out, F&& fill) {
    Group g;
    g.id = std::string(doc_[el].id());
    g.transform = t;
    g.abs_transform = ctx.abs * t;
    g.opacity = st.opacity;
    g.blend_mode = st.blend;
    const Ctx inner{&st, child_units, g.abs_transform, ctx.depth + 1, ctx.context};
    hidden_boxes_.erase(&g);
    fill(g, inner);
    if (failed()) return;
    std::optional<Rect> hidden;
    if (auto it = hidden_boxes_.find(&g); it != hidden_boxes_.end()) {
      hidden = it->second;
      hidden_boxes_.erase(it);
    }
    hidden_for_finish_ = {&g, hidden};
    finish(std::move(g), st, u, out);
  }
  // Adds g to out with its boxes and filters (resolved here unless given), clip path and mask.
  void finish(Group&& g, const Style& st, const Units& u, Group& out,
              std::optional<FilterResolver::Result> resolved = std::nullopt);

  // The element a `clip-path`, `mask` or marker value names, when it is one of `tag`. A value
  // that names nothing usable is counted and ignored.
  std::optional<std::uint32_t> reference(std::string_view value, Tag tag);
  // The clip path el as used by a group with the given transform and object box; none when it
  // hides everything (no content, a box it cannot use, a reference back into itself).
  std::optional<std::shared_ptr<const ClipPath>> clip(std::uint32_t el, const Affine& abs,
                                                      const std::optional<Rect>& bbox, const Units& u);
  std::optional<std::shared_ptr<const Mask>> mask(std::uint32_t el, const Affine& abs,
                                                  const std::optional<Rect>& bbox, const Units& u);
  // Whether el, a clip path, mask or marker, may be converted here: not when it is one being
  // converted already (a cycle), nor past the nesting bound (which fails the conversion).
  bool may_enter(std::uint32_t el);
  // A clip path's or mask's content, drawn by `draw` into out->root with `in_clip_` set to
  // `clipping`; none when it draws nothing or when its own clip path or mask (`nested`, of `tag`,
  // set by `own`, which answers whether it resolved) hides everything.
  template <class T, class Draw, class Own>
  std::optional<std::shared_ptr<const T>> referenced(std::uint32_t el, const std::shared_ptr<T>& out, const Style& st,
                                                     const Units& u, bool clipping, const Draw& draw,
                                                     const std::string& nested, Tag tag, const Own& own);
  // Sets the group's clip path and mask from the style; false when nothing of it is drawn.
  bool clip_and_mask(Group& g, const Style& st, const Units& u);
  // Whether ref, named by `property` as `value`, is a clip path or mask being drawn already
  // (a loop, then named as not drawn).
  bool loops_back(std::uint32_t ref, std::string_view property, std::string_view value);
  // The markers of a shape whose outline is `data`, as groups appended to g (the shape's group).
  void markers(const Style& st, const Units& u, const geometry::BezPath& data, Group& g, const ContextPaints& paints);
  void marker(std::uint32_t el, const MarkerVertex& v, bool start, double stroke_width, const Units& u, Group& g,
              const Style& shape);

  const Document& doc_;
  Budget budget_;
  PaintResolver paints_;
  FilterResolver filters_;
  std::optional<Error> error_;
  std::vector<std::uint32_t> active_;  // the elements being converted, outermost first
  // Clip paths and masks being converted: a reference back into one of them is a cycle.
  std::vector<std::uint32_t> refs_active_;
  // The boxes of hidden shapes (visibility), by the group being built that holds them: they
  // draw nothing, yet count in the group's object box, as in a peer's getBBox.
  std::unordered_map<const Group*, Rect> hidden_boxes_;
  const ContextPaints* context_paints_ = nullptr;
  // The ch unit in ems for a style's font, measured once per family list, weight and slant.
  std::map<std::tuple<std::string, float, bool>, double> ch_em_;
  double ch_em(const Style& st) {
    if (!fonts_) return 0.5;
    auto key = std::tuple(st.font_family ? *st.font_family : std::string(), st.font_weight, st.italic);
    if (auto it = ch_em_.find(key); it != ch_em_.end()) return it->second;
    const double em = zero_advance_em(*fonts_, st);
    return ch_em_.emplace(std::move(key), em).first->second;
  }
  void take_context_paint(const Style& st, const Affine& abs, std::optional<Fill>& fill, std::optional<Stroke>& stroke) const;
  std::pair<const Group*, std::optional<Rect>> hidden_for_finish_{nullptr, std::nullopt};
  // Converting a clip path's content: geometry only (see ClipPath).
  bool in_clip_ = false;
  Unrendered unrendered_;
  TextNotes text_notes_;
  // The bytes of each image element's data, shared by every use of it.
  std::unordered_map<std::uint32_t, std::shared_ptr<const std::vector<std::uint8_t>>> image_data_;
  // The tree of each image element whose data is an SVG document (none: it could not be drawn).
  // Its bytes of tree are taken from the budget again at every further use, which copies it.
  struct Embedded {
    std::shared_ptr<const Tree> tree;
    std::size_t bytes = 0;
  };
  std::unordered_map<std::uint32_t, Embedded> embedded_;
  // The documents beside this one that `use` elements name, by file (or why they cannot be).
  std::unordered_map<std::string, std::expected<std::shared_ptr<const Document>, std::string>> external_docs_;
  // Marker content elements still allowed, every instance counted (a path of many vertices times
  // a marker of many elements would otherwise multiply without bound).
  std::uint64_t marker_elements_left_ = limits::kMaxExpansion;
  std::shared_ptr<const FontDatabase> fonts_;
  std::uint64_t text_chars_left_ = limits::kMaxTextChars;
  GlyphOutlines glyphs_;
  // Pattern contents built so far, by owner and content transform, and the owners being built.
  struct ContenidoPatron {
    std::uint32_t owner;
    Affine content;
    std::shared_ptr<const Group> group;
  };
  std::vector<ContenidoPatron> patterns_;
  std::vector<std::uint32_t> patterns_active_;
  std::uint64_t pattern_visits_ = 0;
  // Filtered elements whose feImage content is being built: met inside it (the content is an
  // ancestor of theirs, or themselves), they are drawn without their filters, as browsers do.
  std::vector<std::uint32_t> unfiltered_;
  std::uint64_t fe_images_ = 0;
};

std::shared_ptr<const Group> Converter::pattern_content(std::uint32_t owner, const Affine& content, const Units& u) {
  for (const auto& c : patterns_)
    if (c.owner == owner && c.content == content) return c.group;
  // A pattern drawn inside its own tile draws nothing there.
  if (std::find(patterns_active_.begin(), patterns_active_.end(), owner) != patterns_active_.end()) return nullptr;
  if (failed() || pattern_visits_ > limits::kMaxPatternVisits) return nullptr;
  patterns_active_.push_back(owner);
  const Style st = document_style(doc_, owner);
  Group g;
  g.id = std::string(doc_[owner].id());
  g.transform = content;
  g.abs_transform = content;
  const Ctx inner{&st, u, content, active_.size() + patterns_active_.size()};
  children(owner, inner, g);
  patterns_active_.pop_back();
  // A tile cut short by the bound is not drawn in part.
  if (failed() || pattern_visits_ > limits::kMaxPatternVisits) return nullptr;
  bounds(g);
  std::shared_ptr<const Group> out;
  if (!g.children.empty()) out = std::make_shared<const Group>(std::move(g));
  patterns_.push_back({owner, content, out});
  return out;
}

void Converter::finish(Group&& g, const Style& st, const Units& u, Group& out,
                       std::optional<FilterResolver::Result> resolved) {
  bounds(g);
  if (hidden_for_finish_.first == &g) {
    if (hidden_for_finish_.second) unite(g.bounding_box, *hidden_for_finish_.second);
    hidden_for_finish_ = {nullptr, std::nullopt};
  }
  if (!resolved && !st.filter.empty()) {
    resolved = filters_.resolve(st.filter, g.bounding_box, u, {st.color, g.layer_bounding_box});
    if (resolved->invalid) ignored("filter", st.filter);
  }
  if (over_budget()) return;
  if (resolved) {
    if (resolved->outcome == FilterResolver::Outcome::Hide) return;
    if (resolved->outcome == FilterResolver::Outcome::Apply) {
      g.filters = std::move(resolved->filters);
      std::optional<Rect> layer;
      for (const auto& f : g.filters) unite(layer, Rect{f->rect.left, f->rect.top, f->rect.right, f->rect.bottom});
      g.layer_bounding_box = layer;
    }
  }
  // Without content a group still matters when its filters draw something of their own.
  if (g.children.empty() && g.filters.empty()) return;
  if (!clip_and_mask(g, st, u) || failed()) return;
  out.children.push_back(std::move(g));
}

std::optional<std::uint32_t> Converter::reference(std::string_view value, Tag tag) {
  const auto url = parse_url(value);
  const auto target = url ? doc_.by_href(trim(*url)) : std::nullopt;
  if (!target || doc_[*target].tag != tag) {
    ++unrendered_.broken_references;
    return std::nullopt;
  }
  return target;
}

namespace {

// objectBoundingBox units: the unit square onto the box; none for a box without area.
std::optional<Affine> box_units(const std::optional<Rect>& bbox) {
  if (!bbox || !(bbox->width() > 0) || !(bbox->height() > 0) || !bbox->is_finite()) return std::nullopt;
  return Affine{bbox->width(), 0, 0, bbox->height(), bbox->x0, bbox->y0};
}

// The clip path c with `tail` at the end of its chain of own clip paths.
std::shared_ptr<const ClipPath> ending_in(const std::shared_ptr<const ClipPath>& c,
                                          const std::shared_ptr<const ClipPath>& tail) {
  auto copy = std::make_shared<ClipPath>(*c);
  copy->clip_path = c->clip_path ? ending_in(c->clip_path, tail) : tail;
  return copy;
}

Path opaque_rect(const Rect& r, const Affine& abs) {
  Path p;
  p.data.move_to({r.x0, r.y0});
  p.data.line_to({r.x1, r.y0});
  p.data.line_to({r.x1, r.y1});
  p.data.line_to({r.x0, r.y1});
  p.data.close_path();
  p.fill = Fill{Color{0, 0, 0}, 1, FillRule::NonZero};
  p.bounding_box = r;
  p.transform = abs;
  p.abs_transform = abs;
  return p;
}

}  // namespace

bool Converter::may_enter(std::uint32_t el) {
  if (std::find(refs_active_.begin(), refs_active_.end(), el) != refs_active_.end()) return false;
  if (active_.size() + refs_active_.size() >= limits::kMaxDepth) {
    fail(depth_error_text());
    return false;
  }
  return true;
}

template <class T, class Draw, class Own>
std::optional<std::shared_ptr<const T>> Converter::referenced(std::uint32_t el, const std::shared_ptr<T>& out,
                                                              const Style& st, const Units& u, bool clipping,
                                                              const Draw& draw, const std::string& nested, Tag tag,
                                                              const Own& own) {
  refs_active_.push_back(el);
  const bool was_in_clip = std::exchange(in_clip_, clipping);
  draw(Ctx{&st, u, out->root.abs_transform, active_.size() + refs_active_.size()});
  in_clip_ = was_in_clip;
  std::optional<std::shared_ptr<const T>> result;
  if (!failed() && !out->root.children.empty()) {
    bounds(out->root);
    result = out;
    if (!nested.empty())
      if (auto ref = reference(nested, tag); ref && !loops_back(*ref, tag == Tag::Mask ? "mask" : "clip-path", nested))
        if (!own(*ref)) result.reset();
  }
  refs_active_.pop_back();
  return result;
}

std::optional<std::shared_ptr<const ClipPath>> Converter::clip(std::uint32_t el, const Affine& abs,
                                                               const std::optional<Rect>& bbox, const Units& u) {
  if (!may_enter(el)) return std::nullopt;
  const Element& e = doc_[el];
  const Style st = document_style(doc_, el);
  // A clip path's transform turns about its transform-origin, as any element's does.
  Affine t = element_transform(e, st, u);
  if (e.attr("clipPathUnits") == std::optional<std::string_view>("objectBoundingBox")) {
    const auto units = box_units(bbox);
    if (!units) return std::nullopt;
    t = t * *units;
  }
  if (!t.is_finite() || t.determinant() == 0) return std::nullopt;
  auto out = std::make_shared<ClipPath>();
  out->id = std::string(e.id());
  out->root.transform = t;
  out->root.abs_transform = abs * t;
  const auto draw = [&](const Ctx& inner) {
    // Only shapes, text and `use` draw in a clip path.
    doc_.for_children(el, [&](std::uint32_t c) {
      const Tag tag = doc_[c].tag;
      if (failed() || tag == Tag::G || tag == Tag::Svg || tag == Tag::Switch || tag == Tag::A || tag == Tag::Image) return;
      element(c, inner, out->root);
    });
  };
  // Its own clip path, used as the clipped group would use it.
  const auto own = [&](std::uint32_t ref) {
    auto c = clip(ref, abs, bbox, u);
    if (c) out->clip_path = std::move(*c);
    return c.has_value();
  };
  return referenced(el, out, st, u, true, draw, st.clip_path, Tag::ClipPath, own);
}

std::optional<std::shared_ptr<const Mask>> Converter::mask(std::uint32_t el, const Affine& abs,
                                                           const std::optional<Rect>& bbox, const Units& u) {
  if (!may_enter(el)) return std::nullopt;
  const Element& e = doc_[el];
  const Style st = document_style(doc_, el);
  const bool region_box = e.attr("maskUnits") != std::optional<std::string_view>("userSpaceOnUse");
  const bool content_box = e.attr("maskContentUnits") == std::optional<std::string_view>("objectBoundingBox");
  const auto units = box_units(bbox);
  if ((region_box || content_box) && !units) return std::nullopt;
  auto coord = [&](std::string_view name, double fallback, Axis axis) {
    auto v = e.attr(name);
    std::optional<Length> l = v ? parse_length(*v) : std::nullopt;
    if (region_box) {
      const double frac = !l ? fallback : l->unit == Unit::Percent ? l->value / 100 : l->value;
      return frac;
    }
    return l ? to_px(*l, u, axis) : to_px(Length{fallback * 100, Unit::Percent}, u, axis);
  };
  double x = coord("x", -0.1, Axis::X), y = coord("y", -0.1, Axis::Y);
  double w = coord("width", 1.2, Axis::X), h = coord("height", 1.2, Axis::Y);
  if (region_box) {
    x = bbox->x0 + x * bbox->width(), w *= bbox->width();
    y = bbox->y0 + y * bbox->height(), h *= bbox->height();
  }
  if (!(w > 0) || !(h > 0) || !std::isfinite(x + y + w + h)) return std::nullopt;
  const Affine t = content_box ? *units : Affine{};
  auto out = std::make_shared<Mask>();
  out->id = std::string(e.id());
  out->type = st.mask_alpha ? MaskType::Alpha : MaskType::Luminance;
  out->rect = Rect::from_xywh(x, y, w, h);
  out->transform = abs;
  out->root.transform = t;
  out->root.abs_transform = abs * t;
  const auto draw = [&](const Ctx& inner) { children(el, inner, out->root); };
  const auto own = [&](std::uint32_t ref) {
    auto m = mask(ref, abs, bbox, u);
    if (m) out->mask = std::move(*m);
    return m.has_value();
  };
  return referenced(el, out, st, u, false, draw, st.mask, Tag::Mask, own);
}

// A gradient or pattern taken from a marker's shape paints in that shape's space, not the
// marker content's: its map is carried over, paint space → shape → document → this element.
void Converter::take_context_paint(const Style& st, const Affine& abs, std::optional<Fill>& fill,
                                   std::optional<Stroke>& stroke) const {
  if (!context_paints_) return;
  const auto inverse = abs.inverse();
  if (!inverse) return;
  const Affine map = *inverse * context_paints_->abs;
  auto carry = [&](PaintSource source, Paint& paint) {
    if (source == PaintSource::Own) return;
    const auto& from = source == PaintSource::ContextFill ? context_paints_->fill : context_paints_->stroke;
    if (!from || std::holds_alternative<Color>(*from)) return;
    paint = *from;
    std::visit([&](auto& p) {
      if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, Color>) p.transform = map * p.transform;
    }, paint);
  };
  if (fill) carry(st.fill_context, fill->paint);
  if (stroke) carry(st.stroke_context, stroke->paint);
}

void Converter::markers(const Style& st, const Units& u, const geometry::BezPath& data, Group& g,
                        const ContextPaints& paints) {
  const auto vertices = marker_vertices(data);
  if (vertices.empty()) return;
  const ContextPaints* outer = std::exchange(context_paints_, &paints);
  struct Restore {
    const ContextPaints*& p;
    const ContextPaints* v;
    ~Restore() { p = v; }
  } restore{context_paints_, outer};
  const double stroke_width = to_px(st.stroke_width, u, Axis::Other);
  // All the start markers, then the middle ones, then the end ones.
  const std::string* values[3] = {&st.marker_start, &st.marker_mid, &st.marker_end};
  for (int kind = 0; kind < 3; ++kind) {
    if (values[kind]->empty()) continue;
    const auto ref = reference(*values[kind], Tag::Marker);
    if (!ref) continue;
    const std::size_t first = kind == 0 ? 0 : kind == 1 ? 1 : vertices.size() - 1;
    const std::size_t last = kind == 0 ? 1 : kind == 1 ? (vertices.size() > 1 ? vertices.size() - 1 : 1) : vertices.size();
    for (std::size_t i = first; i < last && !failed(); ++i) marker(*ref, vertices[i], kind == 0, stroke_width, u, g, st);
  }
}

void Converter::marker(std::uint32_t el, const MarkerVertex& v, bool start, double stroke_width, const Units& u,
                       Group& g, const Style& shape) {
  if (std::find(refs_active_.begin(), refs_active_.end(), el) != refs_active_.end()) {
    // A marker on a shape of its own content is drawn once, as browsers do.
    ignored("marker", fmt::format("url(#{})", doc_[el].id()));
    return;
  }
  if (!may_enter(el)) return;
  const Element& e = doc_[el];
  std::uint64_t elements = 0;
  doc_.for_children(el, [&](std::uint32_t) { ++elements; });
  if (elements == 0 || elements > marker_elements_left_) return;
  marker_elements_left_ -= elements;
  auto len = [&](std::string_view name, double fallback, Axis axis) {
    auto a = e.attr(name);
    auto l = a ? parse_length(*a) : std::nullopt;
    return l ? to_px(*l, u, axis) : fallback;
  };
  const double mw = len("markerWidth", 3, Axis::X), mh = len("markerHeight", 3, Axis::Y);
  if (!(mw > 0) || !(mh > 0) || !std::isfinite(mw) || !std::isfinite(mh)) return;
  double angle = 0;
  if (auto o = e.attr("orient")) {
    const std::string_view ov = trim(*o);
    if (ov == "auto") {
      angle = v.angle;
    } else if (ov == "auto-start-reverse") {
      angle = start ? v.angle + 180 : v.angle;
    } else {
      std::string_view num = ov;
      if (num.ends_with("deg")) num.remove_suffix(3);
      if (auto n = parse_number(num)) angle = *n;
    }
  }
  const double scale = e.attr("markerUnits") == std::optional<std::string_view>("userSpaceOnUse") ? 1 : stroke_width;
  if (!(scale > 0) || !std::isfinite(scale)) return;
  Affine ts = Affine::translate(v.p.x, v.p.y) * Affine::rotate(angle * std::numbers::pi / 180) * Affine::scale(scale);
  Rect viewport = Rect::from_xywh(0, 0, mw, mh);
  Units cu = u;
  if (auto vbv = e.attr("viewBox"))
    if (auto vb = parse_view_box(*vbv)) {
      const Affine vt = view_box_transform(*vb, parse_aspect_ratio(e.attr("preserveAspectRatio").value_or("")), mw, mh);
      ts = ts * Affine::scale(vt.a, vt.d);
      viewport = Rect::from_xywh(vb->x, vb->y, vb->w, vb->h);
    }
  cu.vw = viewport.width();
  cu.vh = viewport.height();
  ts = ts * Affine::translate(-len("refX", 0, Axis::X), -len("refY", 0, Axis::Y));
  if (!ts.is_finite() || ts.determinant() == 0) return;
  const Style st = document_style(doc_, el);
  Group m;
  m.transform = ts;
  m.abs_transform = g.abs_transform * ts;
  m.marker = true;
  refs_active_.push_back(el);
  // (context-fill and context-stroke inside take the paints of the shape the marker is on.)
  const Ctx inner{&st, cu, m.abs_transform, active_.size() + refs_active_.size(), &shape};
  children(el, inner, m);
  refs_active_.pop_back();
  if (failed() || m.children.empty()) return;
  if (!st.overflow_visible.value_or(false)) {
    auto c = std::make_shared<ClipPath>();
    c->root.transform = ts;
    c->root.abs_transform = m.abs_transform;
    c->root.children.push_back(opaque_rect(viewport, Affine{}));
    std::get<Path>(c->root.children.back()).abs_transform = m.abs_transform;
    bounds(c->root);
    m.clip_path = std::move(c);
  }
  bounds(m);
  g.children.push_back(std::move(m));
}

bool Converter::loops_back(std::uint32_t ref, std::string_view property, std::string_view value) {
  if (std::find(refs_active_.begin(), refs_active_.end(), ref) == refs_active_.end()) return false;
  // A reference back into what is being drawn is left out, as browsers do, and named.
  ignored(property, value);
  return true;
}

bool Converter::clip_and_mask(Group& g, const Style& st, const Units& u) {
  if (!st.clip_path.empty())
    if (auto ref = reference(st.clip_path, Tag::ClipPath); ref && !loops_back(*ref, "clip-path", st.clip_path)) {
      auto c = clip(*ref, g.abs_transform, g.bounding_box, u);
      if (!c) return false;
      // A viewport's own clip stays, intersected with the one the element names.
      g.clip_path = g.clip_path ? ending_in(*c, g.clip_path) : std::move(*c);
    }
  // Masks do not apply inside clip paths.
  if (!in_clip_ && !st.mask.empty())
    if (auto ref = reference(st.mask, Tag::Mask); ref && !loops_back(*ref, "mask", st.mask)) {
      auto m = mask(*ref, g.abs_transform, g.bounding_box, u);
      if (!m) return false;
      g.mask = std::move(*m);
    }
  return true;
}

void Converter::element(std::uint32_t el, const Ctx& ctx, Group& out, const UseSize* use_size) {
  const Element& e = doc_[el];
  if (e.tag == Tag::Symbol ? use_size == nullptr : !renderable(e.tag)) return;
  // Images are never fetched, and without fonts text has no outlines. A tspan is drawn by its
  // text, never on its own.
  // Images do not draw in clip paths.
  if (e.tag == Tag::Image && in_clip_) return;
  if (e.tag == Tag::Text && !fonts_) {
    ++unrendered_.texts;
    return;
  }
  if (e.tag == Tag::Tspan) return;
  if (ctx.depth >= limits::kMaxDepth) return fail(depth_error_text());
  if (!budget_.take<Path>(1) && over_budget()) return;
  if (!patterns_active_.empty() && ++pattern_visits_ > limits::kMaxPatternVisits) return;

  Style st = compute_style(e, *ctx.style);
  resolve_context_paints(st, ctx.context);
  if (st.display_none || !conditions_pass(e)) return;
  if (!unfiltered_.empty() && std::find(unfiltered_.begin(), unfiltered_.end(), el) != unfiltered_.end())
    st.filter.clear();
  Units u = ctx.units;
  u.font_size = st.font_size;
  u.ch_em = ch_em(st);
  const Affine t = element_transform(e, st, u);
  // A transform that flattens the element leaves nothing to draw.
  if (!t.is_finite() || t.determinant() == 0 || !std::isfinite(t.determinant())) return;

  active_.push_back(el);
  switch (e.tag) {
    case Tag::A:
    case Tag::G:
      group(el, st, u, u, t, ctx, out, [&](Group& g, const Ctx& inner) { children(el, inner, g); });
      break;
    case Tag::Switch:
      group(el, st, u, u, t, ctx, out, [&](Group& g, const Ctx& inner) {
        if (auto c = switch_child(el)) element(*c, inner, g);
      });
      break;
    case Tag::Svg:
    case Tag::Symbol:
      viewport(el, st, u, t, ctx, out, use_size);
      break;
    case Tag::Use:
      use(el, st, u, t, ctx, out);
      break;
    case Tag::Text:
      text(el, st, u, t, ctx, out);
      break;
    case Tag::Image:
      image(el, st, u, t, ctx, out);
      break;
    default:
      shape(el, st, u, t, ctx, out);
      break;
  }
  active_.pop_back();
}

std::optional<std::uint32_t> Converter::switch_child(std::uint32_t el) const {
  std::optional<std::uint32_t> chosen;
  doc_.for_children(el, [&](std::uint32_t c) {
    if (chosen) return;
    const Element& e = doc_[c];
    const bool candidate = renderable(e.tag) || (e.tag == Tag::Unknown && e.name == "foreignObject");
    if (candidate && conditions_pass(e)) chosen = c;
  });
  return chosen;
}

namespace {

// A shape's fill, stroke and markers in paint-order: the shape split where its stroke comes
// before its fill or the markers come between them; none stands for the markers.
std::vector<std::optional<Path>> in_paint_order(Path&& p, const std::array<PaintLayer, 3>& orden) {
  std::vector<std::optional<Path>> out;
  std::size_t fill = 0, stroke = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    if (orden[k] == PaintLayer::Fill) fill = k;
    if (orden[k] == PaintLayer::Stroke) stroke = k;
  }
  if (stroke == fill + 1 || !p.fill || !p.stroke) {
    // One shape, with the markers before or after it.
    const bool markers_first = orden[0] == PaintLayer::Markers;
    if (markers_first) out.emplace_back(std::nullopt);
    out.emplace_back(std::move(p));
    if (!markers_first) out.emplace_back(std::nullopt);
    return out;
  }
  for (PaintLayer l : orden) {
    if (l == PaintLayer::Markers) {
      out.emplace_back(std::nullopt);
      continue;
    }
    Path parte = p;
    if (l == PaintLayer::Fill) parte.stroke.reset();
    else parte.fill.reset();
    out.emplace_back(std::move(parte));
  }
  return out;
}

}  // namespace

void Converter::shape(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx,
                      Group& out) {
  const Element& e = doc_[el];
  auto data = shape_outline(e, u);
  if (!data) return;
  if (!budget_.take<geometry::PathEl>(data->size()) && over_budget()) return;
  if (!st.visible) return note_hidden(*data, t, out);
  Path p;
  if (!painted_path(std::move(*data), st, u, ctx.abs * t, p)) return;
  // Opacity, filters, clip paths and masks belong to a group around the shape, which takes its
  // transform; the shape's box is the group's, so the filters can be resolved first. Inside a
  // clip path only a clip path counts.
  std::optional<FilterResolver::Result> filters;
  if (in_clip_) {
    if (!st.clip_path.empty()) {
      Group g;
      g.id = std::string(e.id());
      g.transform = t;
      g.abs_transform = ctx.abs * t;
      p.abs_transform = g.abs_transform;
      g.children.push_back(std::move(p));
      finish(std::move(g), st, u, out, FilterResolver::Result{});
      return;
    }
  } else if (!st.filter.empty() && !shape_filters(st, u, p, filters)) {
    return;
  }
  const bool with_markers =
      !in_clip_ && (e.tag == Tag::Path || e.tag == Tag::Line || e.tag == Tag::Polyline || e.tag == Tag::Polygon) &&
      !(st.marker_start.empty() && st.marker_mid.empty() && st.marker_end.empty());
  if (!in_clip_ && (st.opacity != 1 || filters || !st.clip_path.empty() || !st.mask.empty() || with_markers ||
                     st.blend != filter::BlendMode::Normal))
    return grouped_shape(e, st, u, ctx.abs * t, std::move(p), {t, with_markers, std::move(filters)}, out);
  p.id = std::string(e.id());
  p.transform = t;
  p.abs_transform = ctx.abs * t;
  for (auto& paso : in_paint_order(std::move(p), st.paint_order))
    if (paso) out.children.push_back(std::move(*paso));
}

void Converter::note_hidden(const geometry::BezPath& data, const Affine& t, Group& out) {
  if (in_clip_) return;
  if (auto b = data.bounding_box()) {
    const Rect r = t.transform_rect_bbox(*b);
    auto [it, nuevo] = hidden_boxes_.try_emplace(&out, r);
    if (!nuevo) it->second = it->second.union_with(r);
  }
}

bool Converter::painted_path(geometry::BezPath&& data, const Style& st, const Units& u, const Affine& abs, Path& p) {
  p.bounding_box = data.bounding_box().value_or(Rect{});
  if (in_clip_) {
    p.fill = Fill{Color{0, 0, 0}, 1, st.clip_rule};
  } else {
    p.fill = paints_.fill(st, p.bounding_box, u);
    p.stroke = paints_.stroke(st, p.bounding_box, u);
    take_context_paint(st, abs, p.fill, p.stroke);
  }
  if (over_budget()) return false;
  if (!p.fill && !p.stroke) return false;
  p.data = std::move(data);
  return true;
}

bool Converter::shape_filters(const Style& st, const Units& u, const Path& p,
                              std::optional<FilterResolver::Result>& filters) {
  // What the shape draws: its stroke reaches past the outline by half its width, or by the
  // miter limit's share of it at a sharp corner.
  std::optional<Rect> drawn = p.bounding_box;
  if (p.stroke) {
    const double reach = p.stroke->width / 2 * std::max(1.0f, p.stroke->join == LineJoin::Miter ||
                                                                    p.stroke->join == LineJoin::MiterClip
                                                                ? p.stroke->miter_limit
                                                                : 1.5f);
    drawn = p.bounding_box.inflate(reach, reach);
  }
  filters = filters_.resolve(st.filter, p.bounding_box, u, {st.color, drawn});
  if (filters->invalid) ignored("filter", st.filter);
  if (over_budget() || filters->outcome == FilterResolver::Outcome::Hide) return false;
  if (filters->outcome == FilterResolver::Outcome::Ignore) filters.reset();
  return true;
}

void Converter::grouped_shape(const Element& e, const Style& st, const Units& u, const Affine& abs, Path&& p,
                              ShapeGroup&& how, Group& out) {
  Group g;
  g.id = std::string(e.id());
  g.transform = how.transform;
  g.abs_transform = abs;
  g.opacity = st.opacity;
  g.blend_mode = st.blend;
  p.abs_transform = g.abs_transform;
  const geometry::BezPath outline = how.with_markers ? p.data : geometry::BezPath{};
  ContextPaints paints;
  if (p.fill) paints.fill = p.fill->paint;
  if (p.stroke) paints.stroke = p.stroke->paint;
  paints.abs = g.abs_transform;
  // Markers are drawn in paint-order (over the shape by default), inside whatever the
  // shape's opacity and filters wrap.
  for (const auto& paso : in_paint_order(std::move(p), st.paint_order)) {
    if (paso) g.children.push_back(std::move(*paso));
    else if (how.with_markers) markers(st, u, outline, g, paints);
  }
  if (failed()) return;
  if (!how.filters) how.filters = FilterResolver::Result{};
  finish(std::move(g), st, u, out, std::move(how.filters));
}

void Converter::text(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx,
                     Group& out) {
  TextContent content;
  if (!collect_text(doc_, el, st, u, text_chars_left_, budget_, content, text_notes_)) {
    if (over_budget()) return;
    return fail(fmt::format("el dibujo tiene más de {} caracteres de texto", limits::kMaxTextChars));
  }
  auto outlines = lay_out_text(*fonts_, content, budget_, glyphs_, text_notes_);
  if (over_budget()) return;
  Group g;
  g.id = std::string(doc_[el].id());
  g.transform = t;
  g.abs_transform = ctx.abs * t;
  g.opacity = st.opacity;
  g.blend_mode = st.blend;
  // Paint servers in objectBoundingBox units take the whole text's box.
  std::optional<Rect> box;
  for (const auto& o : outlines)
    if (auto b = o.path.bounding_box()) unite(box, *b);
  for (auto& o : outlines) {
    const TextSpan& span = content.spans[o.span];
    Path p;
    p.bounding_box = o.path.bounding_box().value_or(Rect{});
    if (in_clip_) {
      p.fill = Fill{Color{0, 0, 0}, 1, span.style.clip_rule};
    } else {
      p.fill = paints_.fill(span.style, box, span.units);
      p.stroke = paints_.stroke(span.style, box, span.units);
    }
    if (over_budget()) return;
    if (!p.fill && !p.stroke) continue;
    p.data = std::move(o.path);
    p.abs_transform = g.abs_transform;
    g.children.push_back(std::move(p));
  }
  if (g.children.empty()) return;
  Group holder;
  finish(std::move(g), st, u, holder);
  if (failed() || holder.children.empty()) return;
  out.children.push_back(Text{std::move(std::get<Group>(holder.children.back()))});
}

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

thread_local std::uint64_t uris_decoded = 0;

// The bytes of a `data:` URI (base64 or percent-encoded); none when it is not one or is broken.
std::optional<std::vector<std::uint8_t>> data_uri(std::string_view href) {
  ++uris_decoded;
  href = trim(href);
  if (href.size() < 5 || !iequals(href.substr(0, 5), "data:")) return std::nullopt;
  const auto comma = href.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view head = href.substr(5, comma - 5), body = href.substr(comma + 1);
  const bool base64 = head.size() >= 7 && iequals(head.substr(head.size() - 7), ";base64");
  std::vector<std::uint8_t> out;
  out.reserve(base64 ? body.size() / 4 * 3 + 3 : body.size());
  if (base64) {
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : body) {
      if (c == '=') break;
      const int v = base64_value(c);
      if (v < 0) {
        if (is_space(c)) continue;
        return std::nullopt;
      }
      acc = (acc << 6) | std::uint32_t(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(std::uint8_t(acc >> bits));
        acc &= (1u << bits) - 1;
      }
    }
  } else {
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '%' && i + 2 < body.size()) {
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        const int hi = hex(body[i + 1]), lo = hex(body[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(std::uint8_t(hi * 16 + lo));
        i += 2;
      } else {
        out.push_back(std::uint8_t(body[i]));
      }
    }
  }
  return out;
}

// The raster format of the bytes, by their signature (what the URI's media type says is not
// trusted: files often mislabel it).
std::optional<Image::Format> sniff(const std::vector<std::uint8_t>& b) {
  auto starts = [&](std::string_view sig, std::size_t at = 0) {
    return b.size() >= at + sig.size() && std::equal(sig.begin(), sig.end(), b.begin() + std::ptrdiff_t(at),
                                                     [](char c, std::uint8_t x) { return std::uint8_t(c) == x; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return Image::Format::Png;
  if (starts("\xff\xd8\xff")) return Image::Format::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Image::Format::Gif;
  if (starts("RIFF") && starts("WEBP", 8)) return Image::Format::Webp;
  return std::nullopt;
}

Image::Align align_of(AspectRatio::Align a) {
  switch (a) {
    case AspectRatio::Align::None: return Image::Align::None;
    case AspectRatio::Align::Min: return Image::Align::Min;
    case AspectRatio::Align::Mid: return Image::Align::Mid;
    case AspectRatio::Align::Max: return Image::Align::Max;
  }
  return Image::Align::Mid;
}

}  // namespace

std::uint64_t data_uris_decoded() noexcept { return uris_decoded; }

void Converter::image(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx,
                      Group& out) {
  const Element& e = doc_[el];
  const auto href = e.attr("href");
  if (!href || trim(*href).empty()) return;
  const auto data = image_bytes(el, *href, st, u, t, ctx, out);
  if (!data || !st.visible) return;
  std::optional<Image> im = image_placed(e, data, u);
  if (!im) return;
  std::optional<Rect> box;
  if (im->width && im->height) box = Rect::from_xywh(im->x, im->y, *im->width, *im->height);
  std::optional<FilterResolver::Result> filters;
  if (!st.filter.empty()) {
    filters = filters_.resolve(st.filter, box, u, {st.color, box});
    if (filters->invalid) ignored("filter", st.filter);
    if (over_budget() || filters->outcome == FilterResolver::Outcome::Hide) return;
    if (filters->outcome == FilterResolver::Outcome::Ignore) filters.reset();
  }
  if (st.opacity != 1 || filters || !st.clip_path.empty() || !st.mask.empty()) {
    Group g;
    g.id = im->id;
    g.transform = t;
    g.abs_transform = ctx.abs * t;
    g.opacity = st.opacity;
    im->abs_transform = g.abs_transform;
    g.children.push_back(std::move(*im));
    if (!filters) filters = FilterResolver::Result{};
    finish(std::move(g), st, u, out, std::move(filters));
    return;
  }
  im->transform = t;
  im->abs_transform = ctx.abs * t;
  out.children.push_back(std::move(*im));
}

std::shared_ptr<const std::vector<std::uint8_t>> Converter::image_bytes(std::uint32_t el, std::string_view href,
                                                                        const Style& st, const Units& u,
                                                                        const Affine& t, const Ctx& ctx, Group& out) {
  if (LocalFiles::current() && LocalFiles::names_file(href) && !image_data_.contains(el) &&
      local_image(el, href, st, u, t, ctx, out))
    return nullptr;
  // An SVG document drawn here before is drawn again from its tree.
  if (embedded_.contains(el)) {
    embedded(el, href, st, u, t, ctx, out);
    return nullptr;
  }
  auto it = image_data_.find(el);
  if (it == image_data_.end()) {
    // The URI is decoded once per element, however often a use draws it.
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    auto bytes = data_uri(href);
    const bool raster = bytes && !bytes->empty() && sniff(*bytes);
    if (bytes && !raster && embedded(el, href, st, u, t, ctx, out, &*bytes)) return nullptr;
    if (raster) {
      if (!budget_.take(bytes->size()) && over_budget()) return nullptr;
      data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    }
    it = image_data_.emplace(el, std::move(data)).first;
  }
  if (!it->second) {
    // Nothing is ever fetched: another file or an address is named, not read.
    const std::string_view h = trim(href);
    if (h.size() >= 5 && iequals(h.substr(0, 5), "data:"))
      ++unrendered_.bad_images;
    else if (!(LocalFiles::current() && LocalFiles::names_file(h)))  // a refused file is named once
      ++unrendered_.external_images;
  }
  return it->second;
}

std::optional<Image> Converter::image_placed(const Element& e,
                                             const std::shared_ptr<const std::vector<std::uint8_t>>& data, const Units& u) {
  auto len = [&](std::string_view name, Axis axis) -> std::optional<double> {
    auto v = e.attr(name);
    auto l = v ? parse_length(*v) : std::nullopt;
    if (!l) return std::nullopt;
    return to_px(*l, u, axis);
  };
  Image im;
  im.id = std::string(e.id());
  im.format = *sniff(*data);
  im.data = data;
  im.x = len("x", Axis::X).value_or(0);
  im.y = len("y", Axis::Y).value_or(0);
  im.width = len("width", Axis::X);
  im.height = len("height", Axis::Y);
  if ((im.width && !(*im.width > 0)) || (im.height && !(*im.height > 0))) return std::nullopt;
  if (!std::isfinite(im.x + im.y + im.width.value_or(0) + im.height.value_or(0))) return std::nullopt;
  const AspectRatio ar = parse_aspect_ratio(e.attr("preserveAspectRatio").value_or(""));
  im.align_x = align_of(ar.x);
  im.align_y = align_of(ar.y);
  im.slice = ar.slice;
  return im;
}

namespace {

// How deep the documents being drawn as images stand; one walk per thread.
thread_local int nested_images = 0;

// One level deeper for its lifetime, an exception on the way out included.
struct Deeper {
  Deeper() { ++nested_images; }
  ~Deeper() { --nested_images; }
  Deeper(const Deeper&) = delete;
};

// Whether a data: URI holds an SVG document: its media type says so, or its bytes are markup
// or gzip (no raster format starts so).
bool svg_data(std::string_view href, std::span<const std::uint8_t> bytes) {
  href = trim(href);
  if (href.size() >= 5 && iequals(href.substr(0, 5), "data:")) {
    const std::string_view head = href.substr(5, href.find(',') - 5);
    if (head.size() >= 13 && iequals(head.substr(0, 13), "image/svg+xml")) return true;
  }
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return true;
  std::size_t i = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  while (i < bytes.size() && is_space(char(bytes[i]))) ++i;
  return i < bytes.size() && bytes[i] == '<';
}

// Moves what a tree drew in its own pixels to where m puts them: every absolute transform,
// clip paths' and masks' included (shared ones are copied).
void rebase(Group& g, const Affine& m);
std::shared_ptr<const ClipPath> rebased(const std::shared_ptr<const ClipPath>& c, const Affine& m) {
  if (!c) return c;
  auto copy = std::make_shared<ClipPath>(*c);
  rebase(copy->root, m);
  copy->clip_path = rebased(c->clip_path, m);
  return copy;
}
std::shared_ptr<const Mask> rebased(const std::shared_ptr<const Mask>& k, const Affine& m) {
  if (!k) return k;
  auto copy = std::make_shared<Mask>(*k);
  copy->transform = m * copy->transform;
  rebase(copy->root, m);
  copy->mask = rebased(k->mask, m);
  return copy;
}
void rebase(Group& g, const Affine& m) {
  g.abs_transform = m * g.abs_transform;
  for (Node& n : g.children)
    std::visit(
        [&](auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Group>) rebase(x, m);
          else if constexpr (std::is_same_v<T, Text>) rebase(x.flattened, m);
          else x.abs_transform = m * x.abs_transform;
        },
        n);
  g.clip_path = rebased(g.clip_path, m);
  g.mask = rebased(g.mask, m);
}

void add_unrendered(Unrendered& to, const Unrendered& from) {
  to.external_images += from.external_images;
  to.bad_images += from.bad_images;
  to.texts += from.texts;
  to.svg_fonts += from.svg_fonts;
  to.foreign_objects += from.foreign_objects;
  to.broken_references += from.broken_references;
  for (const auto& [k, v] : from.others)
    to.others[to.others.contains(k) || to.others.size() < 32 ? k : std::string("…")] += v;
}

}  // namespace

bool Converter::local_image(std::uint32_t el, std::string_view href, const Style& st, const Units& u,
                            const Affine& t, const Ctx& ctx, Group& out) {
  auto bytes = LocalFiles::current()->read(href);
  if (!bytes) {
    image_data_.emplace(el, nullptr);
    ignored("href", href, bytes.error());
    return true;
  }
  if (!budget_.take((*bytes)->size()) && over_budget()) return true;
  if (sniff(**bytes)) {
    image_data_.emplace(el, *bytes);
    return false;
  }
  if (embedded(el, href, st, u, t, ctx, out, bytes->get())) return true;
  image_data_.emplace(el, nullptr);
  ignored("href", href, "no es una imagen que se pueda leer");
  return true;
}

std::shared_ptr<const Tree> Converter::embedded_tree(std::uint32_t el, std::string_view href,
                                                     const std::vector<std::uint8_t>* file, bool& svg) {
  svg = true;
  auto it = embedded_.find(el);
  if (it == embedded_.end()) {
    auto bytes = file ? std::optional<std::vector<std::uint8_t>>(*file) : data_uri(href);
    if (!bytes || bytes->empty() || sniff(*bytes) || !svg_data(href, *bytes)) {
      svg = false;
      return nullptr;
    }
    std::shared_ptr<const Tree> tree;
    std::size_t used = 0;
    if (nested_images >= limits::kMaxImageNesting) {
      ignored("<image>", fmt::format("svg dentro de más de {} svg", limits::kMaxImageNesting));
    } else if (budget_.take(bytes->size())) {
      std::expected<Tree, Error> built = std::unexpected(Error(""));
      {
        const Deeper deeper;
        auto doc = Document::load(*bytes, limits::kMaxElements, fonts_ != nullptr);
        built = doc ? build_tree(*doc, budget_.limit - budget_.bytes, limits::kMaxExpansion, fonts_, &used)
                    : std::expected<Tree, Error>(std::unexpected(doc.error()));
      }
      budget_.take(used);
      if (built) tree = std::make_shared<const Tree>(std::move(*built));
      else ignored("<image>", built.error().mensaje());
    }
    it = embedded_.emplace(el, Embedded{std::move(tree), used}).first;
    if (over_budget()) return nullptr;
  } else if (!budget_.take(it->second.bytes) && over_budget()) {
    return nullptr;
  }
  return it->second.tree;
}

bool Converter::embedded(std::uint32_t el, std::string_view href, const Style& st, const Units& u, const Affine& t,
                         const Ctx& ctx, Group& out, const std::vector<std::uint8_t>* file) {
  bool svg = false;
  const std::shared_ptr<const Tree> tree = embedded_tree(el, href, file, svg);
  if (!svg) return false;
  if (failed()) return true;
  if (!tree || !st.visible || tree->root.children.empty()) return true;
  add_unrendered(unrendered_, tree->unrendered);
  const Element& e = doc_[el];
  auto len = [&](std::string_view name, Axis axis) -> std::optional<double> {
    auto v = e.attr(name);
    auto l = v ? parse_length(*v) : std::nullopt;
    if (!l) return std::nullopt;
    return to_px(*l, u, axis);
  };
  const double iw = tree->width, ih = tree->height;
  const double x = len("x", Axis::X).value_or(0), y = len("y", Axis::Y).value_or(0);
  std::optional<double> w = len("width", Axis::X), h = len("height", Axis::Y);
  // A side not given is the document's own, or follows its ratio from the other side.
  if (w && !h) h = *w * ih / iw;
  if (h && !w) w = *h * iw / ih;
  if (!w) w = iw, h = ih;
  if (!(*w > 0) || !(*h > 0) || !std::isfinite(x + y + *w + *h)) return true;
  const AspectRatio ar = parse_aspect_ratio(e.attr("preserveAspectRatio").value_or(""));
  const Affine place = Affine::translate(x, y) * view_box_transform(ViewBox{0, 0, iw, ih}, ar, *w, *h);
  if (!place.is_finite() || place.determinant() == 0) return true;
  Group g;
  g.id = std::string(e.id());
  g.transform = t;
  g.abs_transform = ctx.abs * t;
  g.opacity = st.opacity;
  g.blend_mode = st.blend;
  Group inner = tree->root;
  inner.transform = place * inner.transform;
  rebase(inner, g.abs_transform * place);
  if (!budget_.take(sizeof(Group) * 4) && over_budget()) return true;
  // The document is drawn inside the image's rectangle only.
  auto c = std::make_shared<ClipPath>();
  c->root.transform = t;
  c->root.abs_transform = g.abs_transform;
  c->root.children.push_back(opaque_rect(Rect::from_xywh(x, y, *w, *h), Affine{}));
  std::get<Path>(c->root.children.back()).abs_transform = c->root.abs_transform;
  bounds(c->root);
  g.clip_path = std::move(c);
  g.children.push_back(std::move(inner));
  finish(std::move(g), st, u, out);
  return true;
}

std::optional<Affine> Converter::use_placement(const Element& e, const Units& u, const Affine& t, UseSize& size) {
  auto len = [&](std::string_view name, Axis axis) {
    auto v = e.attr(name);
    auto l = v ? parse_length(*v) : std::nullopt;
    return l ? to_px(*l, u, axis) : 0.0;
  };
  if (auto v = e.attr("width")) size.w = parse_length(*v);
  if (auto v = e.attr("height")) size.h = parse_length(*v);
  const Affine ut = t * Affine::translate(len("x", Axis::X), len("y", Axis::Y));
  if (!ut.is_finite()) return std::nullopt;
  return ut;
}

void Converter::external_use(std::uint32_t el, std::string_view href, const Style& st, const Units& u,
                             const Affine& t, const Ctx& ctx, Group& out) {
  const std::size_t hash = href.find('#');
  if (hash == std::string_view::npos || hash + 1 == href.size())
    return ignored("href", href, "no nombra un elemento del archivo");
  if (nested_images >= limits::kMaxImageNesting)
    return ignored("href", href, fmt::format("archivos dentro de más de {}", limits::kMaxImageNesting));
  const std::string file(href.substr(0, hash));
  auto it = external_docs_.find(file);
  if (it == external_docs_.end()) {
    std::expected<std::shared_ptr<const Document>, std::string> d = std::unexpected(std::string());
    if (auto bytes = LocalFiles::current()->read(file); !bytes) {
      d = std::unexpected(bytes.error());
    } else if (!budget_.take((*bytes)->size())) {
      d = std::unexpected(std::string("el dibujo ocuparía demasiado"));
    } else if (auto loaded = Document::load(**bytes, limits::kMaxElements, fonts_ != nullptr); !loaded) {
      d = std::unexpected(loaded.error().mensaje());
    } else if (auto checked = check_expansion(*loaded, limits::kMaxExpansion, fonts_ != nullptr); !checked) {
      d = std::unexpected(checked.error().mensaje());
    } else {
      d = std::make_shared<const Document>(std::move(*loaded));
    }
    it = external_docs_.emplace(file, std::move(d)).first;
  }
  if (!it->second) return ignored("href", href, it->second.error());
  const Document& other_doc = **it->second;
  const auto target = other_doc.by_id(href.substr(hash + 1));
  if (!target) return ignored("href", href, "no está en ese archivo");
  UseSize size;
  const auto ut = use_placement(doc_[el], u, t, size);
  if (!ut) return;
  Ctx de_use = ctx;
  de_use.context = &st;
  // The target is drawn by a converter of its own document, whose references it resolves, in
  // this document's place and with what the use passes down.
  Converter other(other_doc, budget_.limit > budget_.bytes ? budget_.limit - budget_.bytes : 0, fonts_);
  other.in_clip_ = in_clip_;
  other.active_.push_back(0);
  {
    const Deeper deeper;
    group(el, st, u, u, *ut, de_use, out, [&](Group& g, const Ctx& inner) { other.element(*target, inner, g, &size); });
  }
  budget_.take(other.bytes_used());
  add_unrendered(unrendered_, other.unrendered_);
  if (other.failed()) ignored("href", href, other.error_->mensaje());
}

void Converter::use(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx,
                    Group& out) {
  const Element& e = doc_[el];
  const auto href = e.attr("href");
  if (!href) return;
  const auto target = doc_.by_href(trim(*href));
  if (!target) {
    if (LocalFiles::current() && LocalFiles::names_file(*href)) external_use(el, trim(*href), st, u, t, ctx, out);
    return;
  }
  if (std::find(active_.begin(), active_.end(), *target) != active_.end()) {
    // A loop through a marker is the marker's: its content draws the shape that carries it.
    for (std::uint32_t r : refs_active_)
      if (doc_[r].tag == Tag::Marker) return fail(marker_cycle_text(doc_[r].id()));
    return fail(cycle_text());
  }
  if (in_clip_) {
    const Tag tt = doc_[*target].tag;
    if (tt == Tag::G || tt == Tag::Svg || tt == Tag::Symbol || tt == Tag::Use || tt == Tag::Switch || tt == Tag::A ||
        tt == Tag::Image)
      return;
  }
  UseSize size;
  const auto ut = use_placement(e, u, t, size);
  if (!ut) return;
  Ctx de_use = ctx;
  de_use.context = &st;
  group(el, st, u, u, *ut, de_use, out, [&](Group& g, const Ctx& inner) { element(*target, inner, g, &size); });
}

std::shared_ptr<const Group> Converter::fe_image(std::uint32_t fe, const filter::Region& sub, const Units& u) {
  const Element& e = doc_[fe];
  const auto attr = e.attr("href");
  if (!attr || trim(*attr).empty() || failed()) return nullptr;
  const std::string_view href = trim(*attr);
  if (fe_images_ >= limits::kMaxFeImages) {
    ignored("feImage href", href, fmt::format("más de {} en el dibujo", limits::kMaxFeImages));
    return nullptr;
  }
  if (int(unfiltered_.size()) >= limits::kMaxFeImageNesting) {
    ignored("feImage href", href, fmt::format("dentro de más de {}", limits::kMaxFeImageNesting));
    return nullptr;
  }
  ++fe_images_;
  const Affine at = Affine::translate(sub.left, sub.top);
  if (!at.is_finite()) return nullptr;
  Group g;
  g.transform = g.abs_transform = at;
  if (const auto target = doc_.by_href(href)) fe_image_element(*target, href, u, at, g);
  else if (!fe_image_picture(fe, href, sub, at, g)) return nullptr;
  if (failed() || g.children.empty()) return nullptr;
  bounds(g);
  return std::make_shared<const Group>(std::move(g));
}

void Converter::fe_image_element(std::uint32_t target, std::string_view href, const Units& u, const Affine& at,
                                 Group& g) {
  // The element as it stands in the document (its own style and transform, not its
  // ancestors'), in the filtered element's user space moved to the subregion's corner.
  const std::uint32_t filtered = active_.empty() ? kNone : active_.back();
  if (std::find(active_.begin(), active_.end(), target) != active_.end())
    ignored("feImage href", href, "el elemento filtrado, sin su filtro");
  const std::uint32_t parent = doc_[target].parent;
  const Style ps = parent == kNone ? Style{} : document_style(doc_, parent);
  unfiltered_.push_back(filtered);
  const bool clip = std::exchange(in_clip_, false);
  element(target, Ctx{&ps, u, at, active_.size() + refs_active_.size() + patterns_active_.size()}, g);
  in_clip_ = clip;
  unfiltered_.pop_back();
}

std::shared_ptr<const std::vector<std::uint8_t>> Converter::fe_image_bytes(std::uint32_t fe, std::string_view href) {
  // A picture: embedded, or a file beside the document; never an address.
  auto it = image_data_.find(fe);
  if (it != image_data_.end()) return it->second;
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  if (href.size() >= 5 && iequals(href.substr(0, 5), "data:")) {
    if (auto bytes = data_uri(href); bytes && !bytes->empty()) {
      if (!budget_.take(bytes->size()) && over_budget()) return nullptr;
      data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    } else {
      ++unrendered_.bad_images;
    }
  } else if (LocalFiles::current() && LocalFiles::names_file(href)) {
    auto bytes = LocalFiles::current()->read(href);
    if (!bytes) ignored("feImage href", href, bytes.error());
    else if (!budget_.take((*bytes)->size()) && over_budget()) return nullptr;
    else data = *bytes;
  } else {
    ++unrendered_.external_images;
  }
  return image_data_.emplace(fe, std::move(data)).first->second;
}

bool Converter::fe_image_picture(std::uint32_t fe, std::string_view href, const filter::Region& sub, const Affine& at,
                                 Group& g) {
  const auto data = fe_image_bytes(fe, href);
  if (!data) return false;
  const std::vector<std::uint8_t>& bytes = *data;
  const AspectRatio ar = parse_aspect_ratio(doc_[fe].attr("preserveAspectRatio").value_or(""));
  const double w = sub.width(), h = sub.height();
  if (const auto format = sniff(bytes)) {
    Image im;
    im.format = *format;
    im.data = data;
    im.width = w;
    im.height = h;
    im.align_x = align_of(ar.x);
    im.align_y = align_of(ar.y);
    im.slice = ar.slice;
    im.abs_transform = at;
    g.children.push_back(std::move(im));
    return true;
  }
  bool svg = false;
  const std::shared_ptr<const Tree> tree = embedded_tree(fe, href, &bytes, svg);
  if (!svg) {
    ++unrendered_.bad_images;
    return false;
  }
  if (!tree || tree->root.children.empty() || failed()) return false;
  add_unrendered(unrendered_, tree->unrendered);
  const Affine place = view_box_transform(ViewBox{0, 0, tree->width, tree->height}, ar, w, h);
  if (!place.is_finite() || place.determinant() == 0) return false;
  Group inner = tree->root;
  inner.transform = place * inner.transform;
  rebase(inner, at * place);
  g.children.push_back(std::move(inner));
  return true;
}

void Converter::viewport(std::uint32_t el, const Style& st, const Units& u, const Affine& t, const Ctx& ctx,
                         Group& out, const UseSize* use_size) {
  const Element& e = doc_[el];
  auto len = [&](std::string_view name) -> std::optional<Length> {
    auto v = e.attr(name);
    return v ? parse_length(*v) : std::nullopt;
  };
  double x = 0, y = 0;
  if (e.tag == Tag::Svg) {
    if (auto l = len("x")) x = to_px(*l, u, Axis::X);
    if (auto l = len("y")) y = to_px(*l, u, Axis::Y);
  }
  Length wl{100, Unit::Percent}, hl{100, Unit::Percent};
  if (e.tag == Tag::Svg) {
    if (auto l = len("width")) wl = *l;
    if (auto l = len("height")) hl = *l;
  }
  if (use_size && use_size->w) wl = *use_size->w;
  if (use_size && use_size->h) hl = *use_size->h;
  const double w = to_px(wl, u, Axis::X), h = to_px(hl, u, Axis::Y);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  Affine inner = t * Affine::translate(x, y);
  Units cu = u;
  cu.vw = w;
  cu.vh = h;
  if (auto vbv = e.attr("viewBox"))
    if (auto vb = parse_view_box(*vbv)) {
      inner = inner * view_box_transform(*vb, parse_aspect_ratio(e.attr("preserveAspectRatio").value_or("")), w, h);
      cu.vw = vb->w;
      cu.vh = vb->h;
    }
  if (!inner.is_finite() || inner.determinant() == 0) return;
  // Nested viewports hide what overflows them unless the file says otherwise.
  const bool clips = !st.overflow_visible.value_or(false);
  group(el, st, u, cu, inner, ctx, out, [&](Group& g, const Ctx& in) {
    children(el, in, g);
    if (clips && !g.children.empty()) {
      auto c = std::make_shared<ClipPath>();
      c->root.transform = t;
      c->root.abs_transform = ctx.abs * t;
      c->root.children.push_back(opaque_rect(Rect::from_xywh(x, y, w, h), Affine{}));
      std::get<Path>(c->root.children.back()).abs_transform = c->root.abs_transform;
      bounds(c->root);
      g.clip_path = std::move(c);
    }
  });
}

bool Converter::sized_by_content() const {
  const Element& root = doc_[0];
  return !root.attr("width") && !root.attr("height") && !(root.attr("viewBox") && parse_view_box(*root.attr("viewBox")));
}

namespace {

// The root element's size in px and what it was read from.
struct DocumentSize {
  std::optional<ViewBox> view_box;
  bool sized = false;  // a width or a height of its own
  double w = 0, h = 0;
};

// The size the root's width, height and view box give (`content` when it has none of them): a
// percentage of an unknown viewport is taken of the view box, or of 100 px.
DocumentSize document_size(const Element& root, const Units& u, std::optional<Rect> content) {
  DocumentSize d;
  if (auto v = root.attr("viewBox")) d.view_box = parse_view_box(*v);
  const auto& vb = d.view_box;
  auto dim = [&](std::string_view name) -> std::optional<Length> {
    auto v = root.attr(name);
    return v ? parse_length(*v) : std::nullopt;
  };
  const auto wl = dim("width"), hl = dim("height");
  d.sized = wl || hl;
  auto absolute = [&](const std::optional<Length>& l, Axis axis) -> std::optional<double> {
    if (!l || l->unit == Unit::Percent) return std::nullopt;
    return to_px(*l, u, axis);
  };
  const auto wa = absolute(wl, Axis::X), ha = absolute(hl, Axis::Y);
  const double pw = wl && wl->unit == Unit::Percent ? wl->value / 100 : 1;
  const double ph = hl && hl->unit == Unit::Percent ? hl->value / 100 : 1;
  double& w = d.w;
  double& h = d.h;
  if (wa && ha) {
    w = *wa;
    h = *ha;
  } else if (vb && wa) {
    w = *wa;
    h = w * vb->h / vb->w;
  } else if (vb && ha) {
    h = *ha;
    w = h * vb->w / vb->h;
  } else if (content && !wl && !hl && !vb) {
    w = content->width();
    h = content->height();
  } else {
    w = wa.value_or((vb ? vb->w : 100) * pw);
    h = ha.value_or((vb ? vb->h : 100) * ph);
  }
  return d;
}

// Refuses a size the tree cannot hold: none, not finite, past the limits. The tree keeps the
// size as floats: a side that a double holds and a float rounds to 0 (a view box of a side
// near 1e60) is no size either.
std::expected<void, Error> check_size(double w, double h) {
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !(static_cast<float>(w) > 0) ||
      !(static_cast<float>(h) > 0))
    return std::unexpected(Error("el documento no tiene un tamaño válido"));
  const double cw = std::ceil(w), ch = std::ceil(h);
  if (cw > limits::kMaxSide || ch > limits::kMaxSide || cw * ch > static_cast<double>(limits::kMaxPixels))
    return std::unexpected(Error(fmt::format("el documento mide {} × {} px; el máximo es {} por lado y {} píxeles",
                                             numeric::texto(w), numeric::texto(h), limits::kMaxSide,
                                             limits::kMaxPixels)));
  return {};
}

// The root's user space: the view box mapped onto the size (or the content's box moved to the
// origin), and the units its children resolve against.
struct RootSpace {
  Affine transform;
  Units units;
};

RootSpace root_space(const Element& root, const DocumentSize& d, const Units& u, std::optional<Rect> content) {
  RootSpace r{Affine{}, u};
  r.units.vw = d.w;
  r.units.vh = d.h;
  if (const auto& vb = d.view_box) {
    r.transform = view_box_transform(*vb, parse_aspect_ratio(root.attr("preserveAspectRatio").value_or("")), d.w, d.h);
    r.units.vw = vb->w;
    r.units.vh = vb->h;
  }
  if (content && !d.sized && !d.view_box) r.transform = Affine::translate(-content->x0, -content->y0);
  return r;
}

}  // namespace

std::expected<Tree, Error> Converter::run(std::optional<Rect> content) {
  const Element& root = doc_[0];
  const Style st = compute_style(root, Style{});
  Units u;
  u.font_size = st.font_size;
  u.root_font_size = st.root_font_size;
  u.ch_em = ch_em(st);
  const DocumentSize size = document_size(root, u, content);
  if (auto ok = check_size(size.w, size.h); !ok) return std::unexpected(ok.error());
  u.initial_w = size.w;
  u.initial_h = size.h;
  Tree tree;
  tree.width = static_cast<float>(size.w);
  tree.height = static_cast<float>(size.h);
  const RootSpace space = root_space(root, size, u, content);
  tree.root.transform = tree.root.abs_transform = space.transform;
  if (st.display_none) return tree;

  const Affine own = element_transform(root, st, space.units);
  if (!own.is_finite() || own.determinant() == 0) return tree;
  const Ctx ctx{&st, space.units, space.transform, 1};
  active_.push_back(0);
  // The root element's own opacity, filters, clip path, mask and transform need a group of
  // their own: the root group stays a plain container.
  if (st.opacity != 1 || !st.filter.empty() || !own.is_identity() || !st.clip_path.empty() || !st.mask.empty())
    group(0, st, space.units, space.units, own, ctx, tree.root,
          [&](Group& g, const Ctx& inner) { children(0, inner, g); });
  else
    children(0, ctx, tree.root);
  if (failed()) return std::unexpected(*error_);
  bounds(tree.root);
  note_undrawn(tree);
  return tree;
}

void Converter::note_undrawn(Tree& tree) {
  for (std::uint32_t i = 0; i < doc_.size(); ++i)
    if (doc_[i].tag == Tag::Unknown) {
      if (doc_[i].name == "font") ++unrendered_.svg_fonts;
      else if (doc_[i].name == "foreignObject") ++unrendered_.foreign_objects;
    }
  note_unapplied(doc_, unrendered_);
  for (const auto& n : doc_.unread()) ignored(n.what, n.href, n.why);
  for (const auto& in : filters_.substituted_) ignored("in", in);
  tree.unrendered = unrendered_;
  tree.text_notes = std::move(text_notes_);
}

namespace {

// The pixels the drawing inks: each shape's outline, grown by half its stroke; a filtered
// group's region.
void ink_box(const Group& g, std::optional<Rect>& acc) {
  if (!g.filters.empty() && g.layer_bounding_box) {
    unite(acc, g.abs_transform.transform_rect_bbox(*g.layer_bounding_box));
    return;
  }
  for (const Node& n : g.children) {
    if (const auto* p = std::get_if<Path>(&n)) {
      auto b = p->data.transformed(p->abs_transform).bounding_box();
      if (!b) continue;
      const double grow = p->stroke ? p->stroke->width / 2.0 * std::sqrt(std::abs(p->abs_transform.determinant())) : 0;
      unite(acc, b->inflate(grow, grow));
    } else if (const auto* t = std::get_if<Text>(&n)) {
      ink_box(t->flattened, acc);
    } else if (const auto* im = std::get_if<Image>(&n)) {
      if (im->width && im->height)
        unite(acc, im->abs_transform.transform_rect_bbox(Rect::from_xywh(im->x, im->y, *im->width, *im->height)));
    } else {
      ink_box(std::get<Group>(n), acc);
    }
  }
}

}  // namespace

std::expected<Tree, Error> build_tree(const Document& doc, std::size_t tree_bytes, std::uint64_t max_elements,
                                      std::shared_ptr<const FontDatabase> fonts, std::size_t* used) {
  if (auto r = check_expansion(doc, max_elements, fonts != nullptr); !r) return std::unexpected(r.error());
  Converter first(doc, tree_bytes, fonts);
  auto tree = first.run();
  if (used) *used = first.bytes_used();
  if (!tree || !first.sized_by_content()) return tree;
  // A drawing without a size of its own is as large as what it draws, as other renderers take it.
  std::optional<Rect> box;
  ink_box(tree->root, box);
  if (!box || !box->is_finite() || !(box->width() >= 1) || !(box->height() >= 1)) return tree;
  Converter second(doc, tree_bytes, std::move(fonts));
  auto out = second.run(box);
  if (used) *used = std::max(*used, second.bytes_used());
  return out;
}

std::expected<Tree, Error> parse(std::span<const std::uint8_t> data) { return parse(data, Options{}); }

std::expected<Tree, Error> parse(std::span<const std::uint8_t> data, const Options& options) {
  // Every size is bounded, but the bounds add up to a good deal of memory; running out of it
  // is one more reason to refuse the file, not an exception for the caller.
  try {
    std::optional<LocalFiles> files;
    if (!options.folder.empty()) files.emplace(options.folder);
    const LocalFiles::Scope scope(files ? &*files : nullptr);
    auto doc = Document::load(data, options.max_elements, options.fonts != nullptr);
    if (!doc) return std::unexpected(doc.error());
    return build_tree(*doc, limits::kMaxTreeBytes, options.max_elements, options.fonts);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error("no hay memoria para el dibujo"));
  }
}

bool operator==(const Pattern& a, const Pattern& b) {
  const bool contenido = a.content == b.content || (a.content && b.content && *a.content == *b.content);
  return contenido && a.id == b.id && a.tile == b.tile && a.transform == b.transform;
}

bool filter::operator==(const filter::Image& a, const filter::Image& b) {
  return a.content == b.content || (a.content && b.content && *a.content == *b.content);
}

bool operator==(const Group& a, const Group& b) {
  if (a.filters.size() != b.filters.size()) return false;
  for (std::size_t i = 0; i < a.filters.size(); ++i)
    if (a.filters[i] != b.filters[i] && !(a.filters[i] && b.filters[i] && *a.filters[i] == *b.filters[i]))
      return false;
  auto same = [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); };
  return a.id == b.id && a.transform == b.transform && a.abs_transform == b.abs_transform && a.opacity == b.opacity &&
         a.blend_mode == b.blend_mode && a.marker == b.marker &&
         a.bounding_box == b.bounding_box && a.layer_bounding_box == b.layer_bounding_box && a.children == b.children &&
         same(a.clip_path, b.clip_path) && same(a.mask, b.mask);
}

bool operator==(const Image& a, const Image& b) {
  const bool same_data = a.data == b.data || (a.data && b.data && *a.data == *b.data);
  return same_data && a.id == b.id && a.format == b.format && a.x == b.x && a.y == b.y && a.width == b.width &&
         a.height == b.height && a.align_x == b.align_x && a.align_y == b.align_y && a.slice == b.slice &&
         a.transform == b.transform && a.abs_transform == b.abs_transform;
}

bool operator==(const ClipPath& a, const ClipPath& b) {
  auto same = [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); };
  return a.id == b.id && a.root == b.root && same(a.clip_path, b.clip_path);
}

bool operator==(const Mask& a, const Mask& b) {
  auto same = [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); };
  return a.id == b.id && a.type == b.type && a.rect == b.rect && a.transform == b.transform && a.root == b.root &&
         same(a.mask, b.mask);
}

std::optional<geometry::BezPath> transform_path(const geometry::BezPath& path, geometry::Affine m) {
  geometry::BezPath out = path.transformed(m);
  if (!out.is_finite()) return std::nullopt;
  return out;
}

std::optional<geometry::Rect> transform_rect(geometry::Rect r, geometry::Affine m) {
  const geometry::Rect out = m.transform_rect_bbox(r);
  if (!out.is_finite()) return std::nullopt;
  return out;
}

}  // namespace platform::svg

// Filter elements resolved for one filtered element: the region and every primitive's
// subregion in its user space, colour spaces, inputs made explicit (implicit chaining gets
// generated result names), the standard's defaults, and malformed primitives turned into
// what the standard says they produce.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include <fmt/core.h>

#include "convert.hpp"
#include "platform/numeric.hpp"
#include "text.hpp"

namespace platform::svg {

namespace {

using namespace filter;

bool is_primitive(Tag t) {
  switch (t) {
    case Tag::FeBlend: case Tag::FeColorMatrix: case Tag::FeComponentTransfer: case Tag::FeComposite:
    case Tag::FeConvolveMatrix: case Tag::FeDiffuseLighting: case Tag::FeDisplacementMap:
    case Tag::FeDropShadow: case Tag::FeFlood: case Tag::FeGaussianBlur: case Tag::FeImage:
    case Tag::FeMerge: case Tag::FeMorphology: case Tag::FeOffset: case Tag::FeSpecularLighting:
    case Tag::FeTile: case Tag::FeTurbulence:
      return true;
    default:
      return false;
  }
}

// 0, −0, or one of the four smallest positive subnormals; a negative value never is.
bool near_zero(float v) {
  if (v == 0) return true;
  if (v < 0) return false;
  return std::bit_cast<std::uint32_t>(v) <= 4;
}

Color rgb(const Rgba& c) { return Color{c.r, c.g, c.b}; }

const Kind kTransparentBlack = Flood{Color{0, 0, 0}, 0};

// How a primitive's numbers map to user space under primitiveUnits.
struct Space {
  bool bbox = false;
  double bx = 0, by = 0, bw = 1, bh = 1;
  float len_x(double v) const { return static_cast<float>(bbox ? v * bw : v); }
  float len_y(double v) const { return static_cast<float>(bbox ? v * bh : v); }
  float pos_x(double v) const { return static_cast<float>(bbox ? bx + v * bw : v); }
  float pos_y(double v) const { return static_cast<float>(bbox ? by + v * bh : v); }
  float pos_z(double v) const { return static_cast<float>(bbox ? v * std::sqrt((bw * bw + bh * bh) / 2) : v); }
};

std::string_view attr_text(const Element& e, std::string_view name) { return trim(e.attr(name).value_or("")); }

double num(const Element& e, std::string_view name, double fallback) {
  if (auto v = e.attr(name))
    if (auto n = parse_number(*v)) return *n;
  return fallback;
}

// One or two numbers; a single number serves for both.
std::pair<double, double> num_pair(const Element& e, std::string_view name, double fallback) {
  if (auto v = e.attr(name))
    if (auto list = parse_number_list(*v)) {
      if (list->size() == 1) return {(*list)[0], (*list)[0]};
      if (list->size() == 2) return {(*list)[0], (*list)[1]};
    }
  return {fallback, fallback};
}

// The primitives built so far and the names of their results, looked up in constant time:
// a filter's cost stays linear in its primitives and merge nodes.
struct Produced {
  const std::vector<Primitive>& prims;
  std::unordered_set<std::string> names;
  std::vector<std::string>* substituted = nullptr;
};

Input input_attr(const Element& e, std::string_view name, const Produced& prev) {
  const std::string_view v = attr_text(e, name);
  if (v == "SourceGraphic") return SourceGraphic{};
  if (v == "SourceAlpha") return SourceAlpha{};
  // No background or paint images exist here; the source graphic stands in for them.
  if (v == "BackgroundImage" || v == "BackgroundAlpha" || v == "FillPaint" || v == "StrokePaint") {
    if (prev.substituted) prev.substituted->emplace_back(v);
    return SourceGraphic{};
  }
  if (!v.empty() && prev.names.contains(std::string(v))) return Reference{std::string(v)};
  // Unset, or naming no earlier result: the previous result, or the source for the first.
  if (prev.prims.empty()) return SourceGraphic{};
  return Reference{prev.prims.back().result};
}

BlendMode blend_mode(std::string_view v) {
  static constexpr std::pair<std::string_view, BlendMode> modes[] = {
      {"normal", BlendMode::Normal},          {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},          {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},          {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},   {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference},  {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},                {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},            {"luminosity", BlendMode::Luminosity}};
  for (const auto& [n, m] : modes)
    if (v == n) return m;
  return BlendMode::Normal;
}

ColorMatrixKind color_matrix_kind(const Element& e) {
  const std::string_view type = attr_text(e, "type");
  auto values = e.attr("values") ? parse_number_list(*e.attr("values")) : std::nullopt;
  if (type == "saturate") {
    if (values && values->size() == 1) return Saturate{static_cast<float>((*values)[0])};
    return Saturate{1};
  }
  if (type == "hueRotate") {
    if (values && values->size() == 1) return HueRotate{static_cast<float>((*values)[0])};
    return HueRotate{0};
  }
  if (type == "luminanceToAlpha") return LuminanceToAlpha{};
  MatrixValues m;
  if (values && values->size() == 20) {
    for (std::size_t i = 0; i < 20; ++i) m.values[i] = static_cast<float>((*values)[i]);
  } else {
    // Missing or malformed values: the identity matrix.
    m.values[0] = m.values[6] = m.values[12] = m.values[18] = 1;
  }
  return m;
}

std::vector<float> float_list(const Element& e, std::string_view name) {
  std::vector<float> out;
  if (auto v = e.attr(name))
    if (auto list = parse_number_list(*v))
      for (double d : *list) out.push_back(static_cast<float>(d));
  return out;
}

TransferFunction transfer_function(const Element& e) {
  const std::string_view type = attr_text(e, "type");
  if (type == "table") return Table{float_list(e, "tableValues")};
  if (type == "discrete") return Discrete{float_list(e, "tableValues")};
  if (type == "linear")
    return Linear{static_cast<float>(num(e, "slope", 1)), static_cast<float>(num(e, "intercept", 0))};
  if (type == "gamma")
    return Gamma{static_cast<float>(num(e, "amplitude", 1)), static_cast<float>(num(e, "exponent", 1)),
                 static_cast<float>(num(e, "offset", 0))};
  return Identity{};
}

std::optional<std::uint32_t> whole_number(double v) {
  if (!(v >= 0) || v != std::floor(v) || v > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

Kind convolve_matrix(const Element& e, const Produced& prev) {
  ConvolveMatrix m;
  m.input = input_attr(e, "in", prev);
  std::uint32_t cols = 3, rows = 3;
  if (auto v = e.attr("order")) {
    auto list = parse_number_list(*v);
    if (!list || list->empty() || list->size() > 2) return kTransparentBlack;
    const double ox = (*list)[0], oy = list->size() == 2 ? (*list)[1] : ox;
    if (ox > 0 && oy > 0) {
      auto cx = whole_number(ox), cy = whole_number(oy);
      if (!cx || !cy) return kTransparentBlack;
      cols = *cx;
      rows = *cy;
    }
    // An order that is not positive falls back to 3 × 3.
  }
  m.columns = cols;
  m.rows = rows;
  auto kv = e.attr("kernelMatrix");
  auto kernel = kv ? parse_number_list(*kv) : std::nullopt;
  if (!kernel || kernel->size() != std::uint64_t{cols} * rows) return kTransparentBlack;
  for (double d : *kernel) m.kernel.push_back(static_cast<float>(d));

  std::optional<double> divisor;
  if (auto v = e.attr("divisor")) divisor = parse_number(*v);
  if (divisor) {
    m.divisor = static_cast<float>(*divisor);
    if (near_zero(m.divisor)) return kTransparentBlack;
  } else {
    float sum = 0;
    for (float k : m.kernel) sum += k;
    const float rounded = static_cast<float>(std::round(static_cast<double>(sum) * 1e6) / 1e6);
    m.divisor = near_zero(rounded) || rounded == 0 ? 1.0f : rounded;
  }
  m.bias = static_cast<float>(num(e, "bias", 0));

  m.target_x = cols / 2;
  m.target_y = rows / 2;
  for (auto [name, slot, limit] : {std::tuple{"targetX", &m.target_x, cols}, std::tuple{"targetY", &m.target_y, rows}}) {
    auto v = e.attr(name);
    if (!v) continue;
    auto n = parse_number(*v);
    auto t = n ? whole_number(*n) : std::nullopt;
    if (!t || *t >= limit) return kTransparentBlack;
    *slot = *t;
  }
  const std::string_view edge = attr_text(e, "edgeMode");
  if (edge == "none") m.edge_mode = EdgeMode::None;
  else if (edge == "wrap") m.edge_mode = EdgeMode::Wrap;
  else m.edge_mode = EdgeMode::Duplicate;
  m.preserve_alpha = attr_text(e, "preserveAlpha") == "true";
  return m;
}

std::optional<LightSource> light_source(const Document& doc, std::uint32_t e, const Space& sp) {
  std::optional<LightSource> light;
  doc.for_children(e, [&](std::uint32_t c) {
    if (light) return;
    const Element& l = doc[c];
    switch (l.tag) {
      case Tag::FeDistantLight:
        light = DistantLight{static_cast<float>(num(l, "azimuth", 0)), static_cast<float>(num(l, "elevation", 0))};
        break;
      case Tag::FePointLight:
        light = PointLight{sp.pos_x(num(l, "x", 0)), sp.pos_y(num(l, "y", 0)), sp.pos_z(num(l, "z", 0))};
        break;
      case Tag::FeSpotLight: {
        SpotLight s;
        s.x = sp.pos_x(num(l, "x", 0));
        s.y = sp.pos_y(num(l, "y", 0));
        s.z = sp.pos_z(num(l, "z", 0));
        s.points_at_x = sp.pos_x(num(l, "pointsAtX", 0));
        s.points_at_y = sp.pos_y(num(l, "pointsAtY", 0));
        s.points_at_z = sp.pos_z(num(l, "pointsAtZ", 0));
        const double exp = num(l, "specularExponent", 1);
        s.specular_exponent = exp > 0 ? static_cast<float>(exp) : 1.0f;
        if (auto v = l.attr("limitingConeAngle"))
          if (auto a = parse_number(*v)) s.limiting_cone_angle = static_cast<float>(*a);
        light = s;
        break;
      }
      default:
        break;
    }
  });
  return light;
}

ColorChannel channel(std::string_view v) {
  if (v == "R") return ColorChannel::R;
  if (v == "G") return ColorChannel::G;
  if (v == "B") return ColorChannel::B;
  return ColorChannel::A;
}

// A standard deviation pair: a negative value turns the blur off.
std::pair<float, float> deviations(const Element& e, double fallback, const Space& sp) {
  auto [x, y] = num_pair(e, "stdDeviation", fallback);
  if (x < 0 || y < 0) return {0, 0};
  return {sp.len_x(x), sp.len_y(y)};
}

// A filter that references another (href) takes from it the region and unit attributes it
// does not set, and its primitives when it has none, along a chain of bounded length that
// ends at a cycle or at anything but a filter.
struct Inherited {
  Element fe;                   // the filter with the attributes it takes
  std::uint32_t primitives_of;  // the filter whose children are the primitives
};

bool has_primitives(const Document& doc, std::uint32_t e) {
  bool any = false;
  doc.for_children(e, [&](std::uint32_t c) { any = any || is_primitive(doc[c].tag); });
  return any;
}

Inherited inherit_href(const Document& doc, std::uint32_t f) {
  Inherited in{doc[f], f};
  bool own = has_primitives(doc, f);
  std::vector<std::uint32_t> seen{f};
  std::uint32_t cur = f;
  for (int link = 0; link < limits::kMaxHrefChain; ++link) {
    const auto href = doc[cur].attr("href");
    const auto next = href ? doc.by_href(trim(*href)) : std::nullopt;
    if (!next || doc[*next].tag != Tag::Filter || std::find(seen.begin(), seen.end(), *next) != seen.end()) break;
    seen.push_back(*next);
    cur = *next;
    for (std::string_view name : {"x", "y", "width", "height", "filterUnits", "primitiveUnits"})
      if (!in.fe.attr(name))
        if (auto v = doc[cur].attr(name)) in.fe.attrs.emplace_back(name, *v);
    if (!own && has_primitives(doc, cur)) {
      in.primitives_of = cur;
      own = true;
    }
  }
  return in;
}

// Where the region's and the subregions' numbers land: fractions of the object box under
// bounding-box units, user-space lengths otherwise.
struct Coords {
  bool filter_bbox = false, primitive_bbox = false;
  double bx = 0, by = 0, bw = 1, bh = 1;
  const Units& u;

  // A coordinate of the region or of a subregion; `size` marks width and height.
  std::optional<double> of(const Element& e, std::string_view name, bool bbox_units, Axis axis, bool size,
                           std::optional<double> fallback) const {
    auto v = e.attr(name);
    std::optional<Length> l = v ? parse_length(*v) : std::nullopt;
    if (!l) return fallback;
    if (bbox_units) {
      const double frac = l->unit == Unit::Percent ? l->value / 100 : l->value;
      const double extent = axis == Axis::X ? bw : bh;
      return size ? frac * extent : (axis == Axis::X ? bx : by) + frac * extent;
    }
    return to_px(*l, u, axis);
  }
  double region_default(double frac, Axis axis, bool size) const {
    if (filter_bbox) {
      const double extent = axis == Axis::X ? bw : bh;
      return size ? frac * extent : (axis == Axis::X ? bx : by) + frac * extent;
    }
    return to_px(Length{frac * 100, Unit::Percent}, u, axis);
  }
};

bool usable(const Region& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
         r.right > r.left && r.bottom > r.top;
}

// The filter region; none when a zero or negative size disables the filter (the element is
// not drawn).
std::optional<Region> filter_region(const Element& fe, const Coords& c) {
  const double x = *c.of(fe, "x", c.filter_bbox, Axis::X, false, c.region_default(-0.1, Axis::X, false));
  const double y = *c.of(fe, "y", c.filter_bbox, Axis::Y, false, c.region_default(-0.1, Axis::Y, false));
  const double w = *c.of(fe, "width", c.filter_bbox, Axis::X, true, c.region_default(1.2, Axis::X, true));
  const double h = *c.of(fe, "height", c.filter_bbox, Axis::Y, true, c.region_default(1.2, Axis::Y, true));
  Region region{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h)};
  if (!(w > 0) || !(h > 0) || !usable(region)) return std::nullopt;
  return region;
}

// A primitive's subregion, the filter region where it sets none; none when it is disabled.
std::optional<Region> subregion(const Element& e, const Coords& c, const Region& region) {
  const double px = *c.of(e, "x", c.primitive_bbox, Axis::X, false, region.left);
  const double py = *c.of(e, "y", c.primitive_bbox, Axis::Y, false, region.top);
  const double pw = *c.of(e, "width", c.primitive_bbox, Axis::X, true, region.width());
  const double ph = *c.of(e, "height", c.primitive_bbox, Axis::Y, true, region.height());
  const Region r{static_cast<float>(px), static_cast<float>(py), static_cast<float>(px + pw),
                 static_cast<float>(py + ph)};
  if (!(pw > 0) || !(ph > 0) || !usable(r)) return std::nullopt;
  return r;
}

// Names for the results the primitives leave unnamed, none of them one the filter uses.
class ResultNames {
 public:
  ResultNames(const Document& doc, std::uint32_t primitives_of) {
    doc.for_children(primitives_of, [&](std::uint32_t c) {
      if (is_primitive(doc[c].tag))
        if (auto r = attr_text(doc[c], "result"); !r.empty()) named_.insert(r);
    });
  }
  std::string fresh() {
    for (;;) {
      std::string n = fmt::format("result{}", ++counter_);
      if (!named_.contains(n)) return n;
    }
  }

 private:
  std::unordered_set<std::string_view> named_;
  int counter_ = 0;
};

// What a primitive element reads, besides its own attributes.
struct PrimitiveInput {
  const Document& doc;
  Budget& budget;
  std::uint32_t c;  // the element
  const Style& ps;  // its style
  const Space& sp;
  const Produced& made;
};

Kind component_transfer(const PrimitiveInput& in) {
  ComponentTransfer t;
  t.input = input_attr(in.doc[in.c], "in", in.made);
  t.func_r = t.func_g = t.func_b = t.func_a = Identity{};
  in.doc.for_children(in.c, [&](std::uint32_t k) {
    TransferFunction* slot = nullptr;
    switch (in.doc[k].tag) {
      case Tag::FeFuncR: slot = &t.func_r; break;
      case Tag::FeFuncG: slot = &t.func_g; break;
      case Tag::FeFuncB: slot = &t.func_b; break;
      case Tag::FeFuncA: slot = &t.func_a; break;
      default: return;
    }
    *slot = transfer_function(in.doc[k]);
    if (auto* tb = std::get_if<Table>(slot)) in.budget.take<float>(tb->values.size());
    if (auto* ds = std::get_if<Discrete>(slot)) in.budget.take<float>(ds->values.size());
  });
  return t;
}

Kind composite(const Element& e, const Produced& made) {
  const std::string_view op = attr_text(e, "operator");
  CompositeOperator o = Over{};
  if (op == "in") o = In{};
  else if (op == "out") o = Out{};
  else if (op == "atop") o = Atop{};
  else if (op == "xor") o = Xor{};
  else if (op == "arithmetic")
    o = Arithmetic{static_cast<float>(num(e, "k1", 0)), static_cast<float>(num(e, "k2", 0)),
                   static_cast<float>(num(e, "k3", 0)), static_cast<float>(num(e, "k4", 0))};
  return Composite{input_attr(e, "in", made), input_attr(e, "in2", made), o};
}

Kind lighting(const PrimitiveInput& in) {
  const Element& e = in.doc[in.c];
  auto light = light_source(in.doc, in.c, in.sp);
  if (!light) return kTransparentBlack;  // lighting without a light source draws nothing
  const float scale = static_cast<float>(num(e, "surfaceScale", 1));
  if (e.tag == Tag::FeDiffuseLighting)
    return DiffuseLighting{input_attr(e, "in", in.made), scale, static_cast<float>(num(e, "diffuseConstant", 1)),
                           rgb(in.ps.lighting_color), *light};
  return SpecularLighting{input_attr(e, "in", in.made), scale, static_cast<float>(num(e, "specularConstant", 1)),
                          static_cast<float>(num(e, "specularExponent", 1)), rgb(in.ps.lighting_color), *light};
}

Kind merge(const PrimitiveInput& in) {
  Merge m;
  in.doc.for_children(in.c, [&](std::uint32_t k) {
    if (in.doc[k].tag == Tag::FeMergeNode) m.inputs.push_back(input_attr(in.doc[k], "in", in.made));
  });
  in.budget.take<Input>(m.inputs.size());
  return m;
}

Kind morphology(const Element& e, const Space& sp, const Produced& made) {
  auto [rx, ry] = num_pair(e, "radius", 0);
  if (rx < 0 || ry < 0) rx = ry = 0;
  return Morphology{input_attr(e, "in", made),
                    attr_text(e, "operator") == "dilate" ? MorphologyOperator::Dilate : MorphologyOperator::Erode,
                    sp.len_x(rx), sp.len_y(ry)};
}

Kind turbulence(const Element& e, const Space& sp) {
  auto [fx, fy] = num_pair(e, "baseFrequency", 0);
  if (fx < 0 || fy < 0) fx = fy = 0;
  if (sp.bbox) fx /= sp.bw, fy /= sp.bh;
  Turbulence t;
  t.base_frequency_x = static_cast<float>(fx);
  t.base_frequency_y = static_cast<float>(fy);
  t.num_octaves = numeric::saturar<std::uint32_t>(num(e, "numOctaves", 1));
  t.seed = numeric::saturar<std::int32_t>(num(e, "seed", 0));
  t.stitch_tiles = attr_text(e, "stitchTiles") == "stitch";
  t.kind = attr_text(e, "type") == "fractalNoise" ? TurbulenceKind::FractalNoise : TurbulenceKind::Turbulence;
  return t;
}

// What a primitive element does, its inputs made explicit.
Kind primitive_kind(const PrimitiveInput& in) {
  const Element& e = in.doc[in.c];
  const Style& ps = in.ps;
  const Space& sp = in.sp;
  const Produced& made = in.made;
  switch (e.tag) {
    case Tag::FeBlend:
      return Blend{input_attr(e, "in", made), input_attr(e, "in2", made), blend_mode(attr_text(e, "mode"))};
    case Tag::FeColorMatrix:
      return ColorMatrix{input_attr(e, "in", made), color_matrix_kind(e)};
    case Tag::FeComponentTransfer:
      return component_transfer(in);
    case Tag::FeComposite:
      return composite(e, made);
    case Tag::FeConvolveMatrix: {
      Kind k = convolve_matrix(e, made);
      if (auto* m = std::get_if<ConvolveMatrix>(&k)) in.budget.take<float>(m->kernel.size());
      return k;
    }
    case Tag::FeDiffuseLighting:
    case Tag::FeSpecularLighting:
      return lighting(in);
    case Tag::FeDisplacementMap:
      return DisplacementMap{input_attr(e, "in", made), input_attr(e, "in2", made),
                             static_cast<float>(num(e, "scale", 0)), channel(attr_text(e, "xChannelSelector")),
                             channel(attr_text(e, "yChannelSelector"))};
    case Tag::FeDropShadow: {
      const auto [sx, sy] = deviations(e, 2, sp);
      return DropShadow{input_attr(e, "in", made), sp.len_x(num(e, "dx", 2)), sp.len_y(num(e, "dy", 2)), sx, sy,
                        rgb(ps.flood_color), ps.flood_opacity * ps.flood_color.a};
    }
    case Tag::FeFlood:
      return Flood{rgb(ps.flood_color), ps.flood_opacity * ps.flood_color.a};
    case Tag::FeGaussianBlur: {
      const auto [sx, sy] = deviations(e, 0, sp);
      return GaussianBlur{input_attr(e, "in", made), sx, sy};
    }
    case Tag::FeMerge:
      return merge(in);
    case Tag::FeMorphology:
      return morphology(e, sp, made);
    case Tag::FeOffset:
      return Offset{input_attr(e, "in", made), sp.len_x(num(e, "dx", 0)), sp.len_y(num(e, "dy", 0))};
    case Tag::FeTile:
      return Tile{input_attr(e, "in", made)};
    case Tag::FeTurbulence:
      return turbulence(e, sp);
    default:
      return Kind{};
  }
}

}  // namespace

const Style& FilterResolver::primitive_style(std::uint32_t e) {
  auto it = styles_.find(e);
  if (it == styles_.end()) it = styles_.emplace(e, document_style(doc_, e)).first;
  return it->second;
}

std::optional<filter::Filter> FilterResolver::build(std::uint32_t f, const std::optional<geometry::Rect>& bbox,
                                                    const Units& u) {
  const Inherited in = inherit_href(doc_, f);
  const Element& fe = in.fe;
  const bool filter_bbox = attr_text(fe, "filterUnits") != "userSpaceOnUse";
  const bool primitive_bbox = attr_text(fe, "primitiveUnits") == "objectBoundingBox";
  const bool box_ok = bbox && bbox->width() > 0 && bbox->height() > 0 && bbox->is_finite();
  // Units relative to a box that has no area leave nothing to filter.
  if ((filter_bbox || primitive_bbox) && !box_ok) return std::nullopt;
  const double bx = box_ok ? bbox->x0 : 0, by = box_ok ? bbox->y0 : 0;
  const double bw = box_ok ? bbox->width() : 1, bh = box_ok ? bbox->height() : 1;
  const Coords coords{filter_bbox, primitive_bbox, bx, by, bw, bh, u};
  const auto region = filter_region(fe, coords);
  if (!region) return std::nullopt;

  filter::Filter out;
  out.id = std::string(fe.id());
  out.rect = *region;
  const Space sp{primitive_bbox, bx, by, bw, bh};
  ResultNames names(doc_, in.primitives_of);
  std::vector<Primitive>& prims = out.primitives;
  Produced made{prims, {}, &substituted_};
  bool over_budget = false;
  doc_.for_children(in.primitives_of, [&](std::uint32_t c) {
    const Element& e = doc_[c];
    if (over_budget || !is_primitive(e.tag)) return;
    if (!budget_.take<Primitive>(1)) {
      over_budget = true;
      return;
    }
    const Style& ps = primitive_style(c);
    Primitive p;
    p.color_space = ps.color_interpolation_filters;
    const std::string_view result = attr_text(e, "result");
    p.result = result.empty() ? names.fresh() : std::string(result);
    if (const auto r = subregion(e, coords, *region)) {
      p.rect = *r;
      if (e.tag == Tag::FeImage)
        p.kind = filter::Image{image_content ? image_content(c, *r, u) : nullptr};
      else
        p.kind = primitive_kind({doc_, budget_, c, ps, sp, made});
    } else {
      // A disabled primitive yields transparent black over the whole region.
      p.rect = *region;
      p.kind = kTransparentBlack;
    }
    made.names.insert(p.result);
    prims.push_back(std::move(p));
  });
  // Past the budget the list is cut short; the caller sees the exhausted budget and stops.
  return out;
}

FilterResolver::Result FilterResolver::resolve(std::string_view value, const std::optional<geometry::Rect>& bbox,
                                               const Units& u, const Context& ctx) {
  // Each entry is a reference to a filter element or a filter function; the function's regions
  // grow from what the element draws, each from the region of the entries before it.
  struct Entry {
    std::optional<std::uint32_t> element;
    std::optional<filter::Filter> function;
  };
  std::vector<Entry> entries;
  std::optional<geometry::Rect> box = ctx.content ? ctx.content : bbox;
  std::string_view rest = trim(value);
  bool missing = false;
  while (!rest.empty()) {
    std::string_view after;
    if (auto url = parse_url(rest, &after)) {
      auto target = doc_.by_href(trim(*url));
      if (!target || doc_[*target].tag != Tag::Filter) missing = true;
      else entries.push_back({*target, std::nullopt});
      rest = after;
      continue;
    }
    geometry::Rect region = box.value_or(geometry::Rect{0, 0, 0, 0});
    auto f = function(rest, region, u, ctx);
    if (!f) {
      Result r;
      r.invalid = true;
      return r;
    }
    // An element that draws nothing has nothing to filter; a region without area shows nothing.
    if (!box) return {};
    if (region.is_empty()) return Result{Outcome::Hide, {}};
    box = region;
    entries.push_back({std::nullopt, std::move(f)});
  }
  // References to nothing leave the element unfiltered.
  if (entries.empty() || missing) return {};
  Result r;
  r.outcome = Outcome::Apply;
  for (auto& en : entries) {
    std::optional<filter::Filter> built = en.element ? build(*en.element, bbox, u) : std::move(en.function);
    if (!built) return Result{Outcome::Hide, {}};
    budget_.take<filter::Filter>(1);
    r.filters.push_back(std::make_shared<const filter::Filter>(std::move(*built)));
  }
  return r;
}

}  // namespace platform::svg

// The CSS filter functions (blur(), drop-shadow(), grayscale(), …) as the filter primitives
// they stand for, each function a filter of its own in sRGB. Their region is what the element
// draws, grown by what a blur or a shadow spreads past it: a browser clips them nowhere.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "convert.hpp"
#include "text.hpp"

namespace platform::svg {

namespace {

using namespace filter;

// How far a Gaussian of deviation s reaches before it stops showing in 8 bits.
double reach(double s) { return 3 * s; }

// The arguments of a function, split at white space outside parentheses (a colour's own
// arguments stay whole).
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) break;
    const std::size_t start = i;
    int depth = 0;
    while (i < s.size() && (depth > 0 || !is_space(s[i]))) {
      if (s[i] == '(') ++depth;
      else if (s[i] == ')') --depth;
      ++i;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

// An amount: a number or a percentage, never negative; empty gives the default.
std::optional<double> amount(std::string_view arg, double fallback) {
  arg = trim(arg);
  if (arg.empty()) return fallback;
  double scale = 1;
  if (arg.back() == '%') {
    scale = 0.01;
    arg.remove_suffix(1);
  }
  std::size_t i = 0;
  double v = 0;
  if (!scan_number(arg, i, v) || i != arg.size() || v < 0) return std::nullopt;
  return v * scale;
}

std::optional<double> angle(std::string_view arg) {
  arg = trim(arg);
  if (arg.empty()) return 0.0;
  std::size_t i = 0;
  double v = 0;
  if (!scan_number(arg, i, v)) return std::nullopt;
  const std::string_view unit = arg.substr(i);
  if (iequals(unit, "deg")) return v;
  if (iequals(unit, "rad")) return v * 180 / std::numbers::pi;
  if (iequals(unit, "grad")) return v * 0.9;
  if (iequals(unit, "turn")) return v * 360;
  // A bare number is an angle only when it is zero.
  if (unit.empty() && v == 0) return 0.0;
  return std::nullopt;
}

// A CSS length: a unit, or a bare zero; percentages mean nothing here.
std::optional<double> length(std::string_view arg, const Units& u) {
  auto l = parse_length(trim(arg));
  if (!l || l->unit == Unit::Percent) return std::nullopt;
  if (l->unit == Unit::None && l->value != 0) return std::nullopt;
  const double px = to_px(*l, u, Axis::Other);
  if (!std::isfinite(px)) return std::nullopt;
  return px;
}

// Rows of the luminance-weighted matrices for grayscale() and sepia() at amount a (at most 1).
MatrixValues mix(const std::array<float, 9>& full, double a) {
  const double k = 1 - a;
  MatrixValues m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const double f = full[r * 3 + c];
      m.values[r * 5 + c] = static_cast<float>(r == c ? f + (1 - f) * k : f - f * k);
    }
  m.values[18] = 1;
  return m;
}

Primitive primitive(const Region& r, Kind k) {
  Primitive p;
  p.rect = r;
  p.color_space = ColorSpace::SRGB;
  p.result = "result1";
  p.kind = std::move(k);
  return p;
}

// A function's name and the text between its parentheses.
struct Call {
  std::string_view name, args;
};

// The function at the start of `rest`, which is moved past it; none when the text there is no
// name followed by balanced parentheses.
std::optional<Call> call_at(std::string_view& rest) {
  rest = trim(rest);
  std::size_t i = 0;
  while (i < rest.size() && (std::isalpha(static_cast<unsigned char>(rest[i])) || rest[i] == '-')) ++i;
  if (i == 0 || i >= rest.size() || rest[i] != '(') return std::nullopt;
  const std::string_view name = rest.substr(0, i);
  std::size_t close = i + 1;
  for (int depth = 1; close < rest.size(); ++close) {
    if (rest[close] == '(') ++depth;
    else if (rest[close] == ')' && --depth == 0) break;
  }
  if (close >= rest.size()) return std::nullopt;
  const std::string_view args = trim(rest.substr(i + 1, close - i - 1));
  rest = trim(rest.substr(close + 1));
  return Call{name, args};
}

// A function's primitive and the region it draws in.
struct Step {
  Kind kind;
  geometry::Rect region;
};

// drop-shadow(): an optional colour before or after two or three lengths.
std::optional<Step> drop_shadow(std::string_view args, const geometry::Rect& box, const Units& u,
                                const FilterResolver::Context& ctx) {
  auto w = words(args);
  std::optional<Rgba> color;
  auto colour = [&](std::string_view v) {
    color = iequals(v, "currentcolor") ? std::optional<Rgba>(ctx.current_color) : parse_color(v);
    return color.has_value();
  };
  if (!w.empty() && !length(w.front(), u)) {
    if (!colour(w.front())) return std::nullopt;
    w.erase(w.begin());
  } else if (!w.empty() && !length(w.back(), u)) {
    if (!colour(w.back())) return std::nullopt;
    w.pop_back();
  }
  std::vector<double> lengths;
  for (auto v : w) {
    auto l = length(v, u);
    if (!l) return std::nullopt;
    lengths.push_back(*l);
  }
  if (lengths.size() < 2 || lengths.size() > 3 || (lengths.size() == 3 && lengths[2] < 0)) return std::nullopt;
  const Rgba c = color.value_or(ctx.current_color);
  // The third length is the blur's standard deviation, as the function's definition has it.
  const double s = lengths.size() == 3 ? lengths[2] : 0;
  geometry::Rect shadow = box;
  shadow.x0 += lengths[0], shadow.x1 += lengths[0], shadow.y0 += lengths[1], shadow.y1 += lengths[1];
  return Step{DropShadow{SourceGraphic{}, static_cast<float>(lengths[0]), static_cast<float>(lengths[1]),
                         static_cast<float>(s), static_cast<float>(s), Color{c.r, c.g, c.b}, c.a},
              box.union_with(shadow.inflate(reach(s), reach(s)))};
}

// The functions of one amount (grayscale(), sepia(), saturate(), invert(), opacity(),
// brightness(), contrast()), which draw where the element does.
std::optional<Kind> amount_function(std::string_view name, std::string_view args) {
  auto table = [](double a) { return TransferFunction{Table{{static_cast<float>(a), static_cast<float>(1 - a)}}}; };
  const auto a = amount(args, 1);
  if (!a) return std::nullopt;
  const double c = std::min(*a, 1.0);
  if (iequals(name, "grayscale"))
    return ColorMatrix{SourceGraphic{},
                       mix({0.2126f, 0.7152f, 0.0722f, 0.2126f, 0.7152f, 0.0722f, 0.2126f, 0.7152f, 0.0722f}, c)};
  if (iequals(name, "sepia"))
    return ColorMatrix{SourceGraphic{},
                       mix({0.393f, 0.769f, 0.189f, 0.349f, 0.686f, 0.168f, 0.272f, 0.534f, 0.131f}, c)};
  if (iequals(name, "saturate")) return ColorMatrix{SourceGraphic{}, Saturate{static_cast<float>(*a)}};
  if (iequals(name, "invert")) return ComponentTransfer{SourceGraphic{}, table(c), table(c), table(c), Identity{}};
  if (iequals(name, "opacity"))
    return ComponentTransfer{SourceGraphic{}, Identity{}, Identity{}, Identity{}, Table{{0.0f, static_cast<float>(c)}}};
  if (iequals(name, "brightness")) {
    const Linear l{static_cast<float>(*a), 0};
    return ComponentTransfer{SourceGraphic{}, l, l, l, Identity{}};
  }
  if (iequals(name, "contrast")) {
    const Linear l{static_cast<float>(*a), static_cast<float>(0.5 - 0.5 * *a)};
    return ComponentTransfer{SourceGraphic{}, l, l, l, Identity{}};
  }
  return std::nullopt;
}

std::optional<Step> step_of(const Call& call, const geometry::Rect& box, const Units& u,
                            const FilterResolver::Context& ctx) {
  if (iequals(call.name, "blur")) {
    const auto s = call.args.empty() ? std::optional<double>(0) : length(call.args, u);
    if (!s || *s < 0) return std::nullopt;
    return Step{GaussianBlur{SourceGraphic{}, static_cast<float>(*s), static_cast<float>(*s)},
                box.inflate(reach(*s), reach(*s))};
  }
  if (iequals(call.name, "drop-shadow")) return drop_shadow(call.args, box, u, ctx);
  if (iequals(call.name, "hue-rotate")) {
    const auto a = angle(call.args);
    if (!a) return std::nullopt;
    return Step{ColorMatrix{SourceGraphic{}, HueRotate{static_cast<float>(*a)}}, box};
  }
  auto kind = amount_function(call.name, call.args);
  if (!kind) return std::nullopt;
  return Step{std::move(*kind), box};
}

}  // namespace

std::optional<filter::Filter> FilterResolver::function(std::string_view& rest, geometry::Rect& box, const Units& u,
                                                       const Context& ctx) {
  const auto call = call_at(rest);
  if (!call) return std::nullopt;
  auto step = step_of(*call, box, u, ctx);
  if (!step || !step->region.is_finite()) return std::nullopt;
  box = step->region;
  filter::Filter f;
  f.rect = Region{static_cast<float>(box.x0), static_cast<float>(box.y0), static_cast<float>(box.x1),
                  static_cast<float>(box.y1)};
  f.primitives.push_back(primitive(f.rect, std::move(step->kind)));
  return f;
}

}  // namespace platform::svg

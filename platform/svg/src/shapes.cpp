// Basic shapes and path data as Bézier outlines, with the SVG rules for missing, automatic
// and out-of-range sizes.
#include <cmath>
#include <variant>

#include "convert.hpp"
#include "text.hpp"

namespace platform::svg {

namespace {

using geometry::BezPath;
using geometry::Point;

std::optional<double> length_attr(const Element& e, std::string_view name, const Units& u, Axis axis) {
  auto v = e.attr(name);
  if (!v) return std::nullopt;
  auto l = parse_length(*v);
  if (!l) return std::nullopt;
  const double px = to_px(*l, u, axis);
  if (!std::isfinite(px)) return std::nullopt;
  return px;
}

double length_or(const Element& e, std::string_view name, const Units& u, Axis axis, double fallback) {
  return length_attr(e, name, u, axis).value_or(fallback);
}

// A corner radius: missing, "auto" or negative all mean automatic.
std::optional<double> radius_attr(const Element& e, std::string_view name, const Units& u, Axis axis) {
  auto r = length_attr(e, name, u, axis);
  if (r && *r < 0) return std::nullopt;
  return r;
}

BezPath points_path(const Element& e, bool close) {
  BezPath p;
  const std::string_view s = trim(e.attr("points").value_or(""));
  std::size_t i = 0;
  std::size_t n = 0;
  // Pairs are read up to the first fault; a lone last number is dropped.
  while (i < s.size()) {
    double x, y;
    if (!scan_number(s, i, x)) break;
    skip_comma_ws(s, i);
    if (!scan_number(s, i, y)) break;
    skip_comma_ws(s, i);
    if (n++ == 0) p.move_to({x, y});
    else p.line_to({x, y});
  }
  if (n < 2) return {};
  if (close) p.close_path();
  return p;
}

bool draws(const BezPath& p) {
  for (const auto& el : p.elements())
    if (!std::holds_alternative<geometry::MoveTo>(el)) return true;
  return false;
}

}  // namespace

std::optional<geometry::BezPath> shape_outline(const Element& e, const Units& u) {
  BezPath p;
  switch (e.tag) {
    case Tag::Path:
      // SVG keeps everything before a fault in the data.
      p = geometry::parse_svg_path(e.attr("d").value_or("")).path;
      break;
    case Tag::Rect: {
      const double x = length_or(e, "x", u, Axis::X, 0), y = length_or(e, "y", u, Axis::Y, 0);
      const double w = length_or(e, "width", u, Axis::X, 0), h = length_or(e, "height", u, Axis::Y, 0);
      if (!(w > 0) || !(h > 0)) return std::nullopt;
      auto rx = radius_attr(e, "rx", u, Axis::X), ry = radius_attr(e, "ry", u, Axis::Y);
      if (!rx) rx = ry;
      if (!ry) ry = rx;
      const auto r = geometry::Rect::from_xywh(x, y, w, h);
      if (rx && ry && *rx > 0 && *ry > 0) p = geometry::rounded_rect_path(r, *rx, *ry);
      else p = geometry::rect_path(r);
      break;
    }
    case Tag::Circle: {
      const double r = length_or(e, "r", u, Axis::Other, 0);
      if (!(r > 0)) return std::nullopt;
      p = geometry::ellipse_path({length_or(e, "cx", u, Axis::X, 0), length_or(e, "cy", u, Axis::Y, 0)}, r, r);
      break;
    }
    case Tag::Ellipse: {
      auto rx = radius_attr(e, "rx", u, Axis::X), ry = radius_attr(e, "ry", u, Axis::Y);
      if (!rx) rx = ry;
      if (!ry) ry = rx;
      if (!rx || !(*rx > 0) || !(*ry > 0)) return std::nullopt;
      p = geometry::ellipse_path({length_or(e, "cx", u, Axis::X, 0), length_or(e, "cy", u, Axis::Y, 0)}, *rx, *ry);
      break;
    }
    case Tag::Line:
      p.move_to({length_or(e, "x1", u, Axis::X, 0), length_or(e, "y1", u, Axis::Y, 0)});
      p.line_to({length_or(e, "x2", u, Axis::X, 0), length_or(e, "y2", u, Axis::Y, 0)});
      break;
    case Tag::Polyline: p = points_path(e, false); break;
    case Tag::Polygon: p = points_path(e, true); break;
    default: return std::nullopt;
  }
  if (!draws(p) || !p.is_finite()) return std::nullopt;
  return p;
}

}  // namespace platform::svg

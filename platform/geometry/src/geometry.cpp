#include "platform/geometry.hpp"

#include <algorithm>
#include <array>

namespace platform::geometry {

namespace {

// Roots of a·t² + b·t + c strictly inside (0, 1), appended to out.
int roots_in_unit(double a, double b, double c, std::array<double, 2>& out) {
  int n = 0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out[n++] = t;
  };
  const double scale = std::max({std::abs(a), std::abs(b), std::abs(c)});
  if (!(scale > 0) || !std::isfinite(scale)) return 0;
  if (std::abs(a) <= scale * 1e-12) {
    if (b != 0) keep(-c / b);
    return n;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return 0;
  const double s = std::sqrt(disc);
  // The form that avoids cancellation between -b and the root.
  const double q = -0.5 * (b + (b < 0 ? -s : s));
  keep(q / a);
  if (q != 0) keep(c / q);
  return n;
}

}  // namespace

Rect Rect::from_points(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool Rect::is_finite() const {
  return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

Rect Rect::union_with(Rect o) const {
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Rect Rect::union_with(Point p) const {
  return {std::min(x0, p.x), std::min(y0, p.y), std::max(x1, p.x), std::max(y1, p.y)};
}

Rect Rect::intersect(Rect o) const {
  const double nx0 = std::max(x0, o.x0), ny0 = std::max(y0, o.y0);
  return {nx0, ny0, std::max(nx0, std::min(x1, o.x1)), std::max(ny0, std::min(y1, o.y1))};
}

Rect Rect::abs() const { return from_points({x0, y0}, {x1, y1}); }

Affine Affine::rotate(double radians) {
  const double s = std::sin(radians), c = std::cos(radians);
  return {c, s, -s, c, 0, 0};
}

Affine Affine::skew_x(double radians) { return {1, 0, std::tan(radians), 1, 0, 0}; }
Affine Affine::skew_y(double radians) { return {1, std::tan(radians), 0, 1, 0, 0}; }

bool Affine::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
         std::isfinite(e) && std::isfinite(f);
}

std::optional<Affine> Affine::inverse() const {
  const double det = determinant();
  if (det == 0 || !std::isfinite(det) || !is_finite()) return std::nullopt;
  const double inv = 1.0 / det;
  Affine r{d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
  if (!r.is_finite()) return std::nullopt;
  return r;
}

Rect Affine::transform_rect_bbox(Rect r) const {
  const Point p0 = *this * Point{r.x0, r.y0};
  const Point p1 = *this * Point{r.x1, r.y0};
  const Point p2 = *this * Point{r.x0, r.y1};
  const Point p3 = *this * Point{r.x1, r.y1};
  return Rect::from_points(p0, p1).union_with(p2).union_with(p3);
}

Point CubicBez::eval(double t) const {
  const double mt = 1 - t;
  const double w0 = mt * mt * mt, w1 = 3 * mt * mt * t, w2 = 3 * mt * t * t, w3 = t * t * t;
  return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

Rect CubicBez::bounding_box() const {
  Rect box = Rect::from_points(p0, p3);
  auto axis = [&](double q0, double q1, double q2, double q3) {
    // B'(t)/3 = A·t² + B·t + C with the control differences below.
    const double a = q1 - q0, b = q2 - q1, c = q3 - q2;
    std::array<double, 2> ts{};
    const int n = roots_in_unit(a - 2 * b + c, 2 * (b - a), a, ts);
    for (int i = 0; i < n; ++i) box = box.union_with(eval(ts[i]));
  };
  axis(p0.x, p1.x, p2.x, p3.x);
  axis(p0.y, p1.y, p2.y, p3.y);
  return box;
}

Point QuadBez::eval(double t) const {
  const double mt = 1 - t;
  const double w0 = mt * mt, w1 = 2 * mt * t, w2 = t * t;
  return {w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y};
}

CubicBez QuadBez::raise() const {
  return {p0, p0 + (p1 - p0) * (2.0 / 3.0), p2 + (p1 - p2) * (2.0 / 3.0), p2};
}

Rect QuadBez::bounding_box() const {
  Rect box = Rect::from_points(p0, p2);
  auto axis = [&](double q0, double q1, double q2) {
    const double den = q0 - 2 * q1 + q2;
    if (den == 0) return;
    const double t = (q0 - q1) / den;
    if (t > 0 && t < 1) box = box.union_with(eval(t));
  };
  axis(p0.x, p1.x, p2.x);
  axis(p0.y, p1.y, p2.y);
  return box;
}

namespace {

// Cubic control distance for a quarter of a unit circle: 4/3·tan(π/8).
constexpr double kQuarter = 0.5522847498307936;

// Quarter ellipse around `c` from angle index k to k+1 (0: +x, 1: +y, 2: −x, 3: −y), turning
// clockwise on screen.
void quarter(BezPath& p, Point c, double rx, double ry, int k) {
  static constexpr double cs[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  const double ux0 = cs[k][0], uy0 = cs[k][1], ux1 = cs[k + 1][0], uy1 = cs[k + 1][1];
  // Tangent at angle θ turning clockwise is (−sin θ, cos θ).
  const Point a{c.x + rx * ux0, c.y + ry * uy0};
  const Point b{c.x + rx * ux1, c.y + ry * uy1};
  p.curve_to({a.x - rx * uy0 * kQuarter, a.y + ry * ux0 * kQuarter},
             {b.x + rx * uy1 * kQuarter, b.y - ry * ux1 * kQuarter}, b);
}

}  // namespace

BezPath rect_path(Rect r) {
  BezPath p;
  p.move_to({r.x0, r.y0});
  p.line_to({r.x1, r.y0});
  p.line_to({r.x1, r.y1});
  p.line_to({r.x0, r.y1});
  p.close_path();
  return p;
}

namespace {

// One outline for both rounded forms: corner radii (rx, ry) per corner, clockwise from the
// top left, each already within half the sides.
BezPath corners_path(Rect r, const std::array<Vec2, 4>& rad) {
  BezPath p;
  const auto& [tl, tr, br, bl] = rad;
  p.move_to({r.x0 + tl.x, r.y0});
  p.line_to({r.x1 - tr.x, r.y0});
  if (tr.x > 0 && tr.y > 0) quarter(p, {r.x1 - tr.x, r.y0 + tr.y}, tr.x, tr.y, 3);
  p.line_to({r.x1, r.y1 - br.y});
  if (br.x > 0 && br.y > 0) quarter(p, {r.x1 - br.x, r.y1 - br.y}, br.x, br.y, 0);
  p.line_to({r.x0 + bl.x, r.y1});
  if (bl.x > 0 && bl.y > 0) quarter(p, {r.x0 + bl.x, r.y1 - bl.y}, bl.x, bl.y, 1);
  p.line_to({r.x0, r.y0 + tl.y});
  if (tl.x > 0 && tl.y > 0) quarter(p, {r.x0 + tl.x, r.y0 + tl.y}, tl.x, tl.y, 2);
  p.close_path();
  return p;
}

double clamp_radius(double v, double limit) {
  if (!(v > 0)) return 0;
  return std::min(v, limit);
}

}  // namespace

BezPath rounded_rect_path(Rect r, double rx, double ry) {
  r = r.abs();
  rx = clamp_radius(rx, r.width() / 2);
  ry = clamp_radius(ry, r.height() / 2);
  if (rx == 0 || ry == 0) return rect_path(r);
  const Vec2 v{rx, ry};
  return corners_path(r, {v, v, v, v});
}

BezPath ellipse_path(Point c, double rx, double ry) {
  BezPath p;
  p.move_to({c.x + rx, c.y});
  for (int k = 0; k < 4; ++k) quarter(p, c, rx, ry, k);
  p.close_path();
  return p;
}

RoundedRect RoundedRect::from_rect(Rect r, RoundedRectRadii radii) {
  r = r.abs();
  const double lim = std::min(r.width(), r.height()) / 2;
  return {r, {clamp_radius(radii.top_left, lim), clamp_radius(radii.top_right, lim),
              clamp_radius(radii.bottom_right, lim), clamp_radius(radii.bottom_left, lim)}};
}

BezPath RoundedRect::to_path() const {
  const auto v = [](double s) { return Vec2{s, s}; };
  return corners_path(rect, {v(radii.top_left), v(radii.top_right), v(radii.bottom_right),
                             v(radii.bottom_left)});
}

}  // namespace platform::geometry

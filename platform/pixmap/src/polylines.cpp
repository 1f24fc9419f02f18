#include "polylines.hpp"

#include <algorithm>
#include <cmath>

#include "platform/numeric.hpp"

namespace platform::pixmap::detail {

using geometry::BezPath;
using geometry::Point;

namespace {

// As BezPath::flatten counts a curve's pieces (Wang's formula, at most 4096).
int pieces(double coef, double dd, double tol) {
  constexpr int kMax = 4096;
  const double n = std::ceil(std::sqrt(coef * dd / tol));
  return std::clamp(numeric::saturar<int>(n), 1, kMax);
}

}  // namespace

// Follows BezPath::flatten and the path's own rules: a line after a close (or first of all)
// starts a subpath at the last start (the origin when there is none), and a close right
// after a close, or of nothing, is dropped.
std::vector<Poly> flat_polylines(const BezPath& path, double tolerance) {
  const double tol = std::isfinite(tolerance) && tolerance > 1e-9 ? tolerance : 1e-9;
  std::vector<Poly> out;
  bool after_close = false;
  Point start{}, cur{};
  auto make_room = [&](std::size_t more) {
    auto& pts = out.back().pts;
    if (pts.capacity() - pts.size() < more) pts.reserve(std::max(pts.size() + more, 2 * pts.capacity()));
  };
  auto line = [&](Point p, std::size_t more) {
    if (out.empty() || after_close) out.push_back({{start}, false});
    after_close = false;
    make_room(more);
    out.back().pts.push_back(p);
  };
  for (const auto& el : path.elements()) {
    if (auto* m = std::get_if<geometry::MoveTo>(&el)) {
      out.push_back({{m->p}, false});
      after_close = false;
      start = cur = m->p;
    } else if (auto* l = std::get_if<geometry::LineTo>(&el)) {
      line(l->p, 1);
      cur = l->p;
    } else if (auto* q = std::get_if<geometry::QuadTo>(&el)) {
      const geometry::QuadBez b{cur, q->p1, q->p2};
      const int n = pieces(0.25, (b.p0.to_vec2() - b.p1.to_vec2() * 2 + b.p2.to_vec2()).length(), tol);
      line(n > 1 ? b.eval(1.0 / n) : q->p2, std::size_t(n));
      // The rest of the pieces in a loop of its own, on locals (the sanitizer builds check
      // every load through the closure).
      auto& pts = out.back().pts;
      for (int i = 2; i < n; ++i) pts.push_back(b.eval(double(i) / n));
      if (n > 1) pts.push_back(q->p2);
      cur = q->p2;
    } else if (auto* c = std::get_if<geometry::CurveTo>(&el)) {
      const geometry::CubicBez b{cur, c->p1, c->p2, c->p3};
      const geometry::Vec2 d1 = b.p0.to_vec2() - b.p1.to_vec2() * 2 + b.p2.to_vec2();
      const geometry::Vec2 d2 = b.p1.to_vec2() - b.p2.to_vec2() * 2 + b.p3.to_vec2();
      const int n = pieces(0.75, std::max(d1.length(), d2.length()), tol);
      line(n > 1 ? b.eval(1.0 / n) : c->p3, std::size_t(n));
      auto& pts = out.back().pts;
      for (int i = 2; i < n; ++i) pts.push_back(b.eval(double(i) / n));
      if (n > 1) pts.push_back(c->p3);
      cur = c->p3;
    } else if (std::holds_alternative<geometry::ClosePath>(el)) {
      if (!out.empty() && !after_close) out.back().closed = true, after_close = true;
      if (!out.empty()) cur = start;
    }
  }
  return out;
}

}  // namespace platform::pixmap::detail

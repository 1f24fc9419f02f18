// Where a path's markers stand: every vertex with its position and the angle `orient="auto"`
// gives it (the bisector of the incoming and outgoing directions), in the path's user space.
#include <cmath>
#include <numbers>

#include "convert.hpp"

namespace platform::svg {

namespace {

using geometry::Point;
using geometry::Vec2;

bool nonzero(Vec2 v) { return v.x != 0 || v.y != 0; }

// The direction leaving `from` towards the first control point that differs from it.
Vec2 leaving(Point from, std::initializer_list<Point> next) {
  for (Point p : next)
    if (Vec2 d{p.x - from.x, p.y - from.y}; nonzero(d)) return d;
  return {0, 0};
}

double angle_of(Vec2 v) { return std::atan2(v.y, v.x) * 180 / std::numbers::pi; }

}  // namespace

std::vector<MarkerVertex> marker_vertices(const geometry::BezPath& path) {
  std::vector<MarkerVertex> out;
  struct Raw {
    Point p;
    Vec2 in{0, 0}, out{0, 0};
  };
  std::vector<Raw> v;
  Point current{}, start{};
  std::size_t start_index = 0;
  Vec2 first_out{0, 0};
  bool open = false;
  auto segment = [&](Point end, Vec2 out_dir, Vec2 in_dir) {
    if (!v.empty()) v.back().out = out_dir;
    if (v.size() == start_index + 1) first_out = out_dir;
    v.push_back({end, in_dir, {0, 0}});
    current = end;
  };
  for (const auto& el : path.elements()) {
    if (const auto* m = std::get_if<geometry::MoveTo>(&el)) {
      start_index = v.size();
      v.push_back({m->p, {0, 0}, {0, 0}});
      current = start = m->p;
      first_out = {0, 0};
      open = true;
    } else if (const auto* l = std::get_if<geometry::LineTo>(&el)) {
      const Vec2 d{l->p.x - current.x, l->p.y - current.y};
      segment(l->p, d, d);
    } else if (const auto* q = std::get_if<geometry::QuadTo>(&el)) {
      segment(q->p2, leaving(current, {q->p1, q->p2}), Vec2{} - leaving(q->p2, {q->p1, current}));
    } else if (const auto* c = std::get_if<geometry::CurveTo>(&el)) {
      segment(c->p3, leaving(current, {c->p1, c->p2, c->p3}), Vec2{} - leaving(c->p3, {c->p2, c->p1, current}));
    } else if (open) {
      // The closing line, when there is one, then the subpath's start seen from both sides.
      if (current.x != start.x || current.y != start.y) {
        const Vec2 d{start.x - current.x, start.y - current.y};
        segment(start, d, d);
      }
      if (v.size() > start_index + 1) {
        v.back().out = first_out;
        v[start_index].in = v.back().in;
      }
      current = start;
      open = false;
    }
  }
  out.reserve(v.size());
  for (const Raw& r : v) {
    double a = 0;
    if (nonzero(r.in) && nonzero(r.out)) {
      const double ai = angle_of(r.in), ao = angle_of(r.out);
      double diff = std::remainder(ao - ai, 360.0);
      a = ai + diff / 2;
    } else if (nonzero(r.in)) {
      a = angle_of(r.in);
    } else if (nonzero(r.out)) {
      a = angle_of(r.out);
    }
    out.push_back({r.p, a});
  }
  return out;
}

}  // namespace platform::svg

#include "platform/polygon.hpp"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

namespace platform::polygon {

namespace {

namespace cl = ClipperLib;

// Clipper works on integers: 2^20 steps per unit keeps sub-micro-pixel precision, and the
// clamp keeps every scaled value inside Clipper's 62-bit range (it throws beyond it).
constexpr double kScale = 1048576.0;
constexpr double kLimit = 1e12;

void close(Ring& r) {
  if (!r.empty() && !(r.front() == r.back())) r.push_back(r.front());
}

cl::Path to_path(const Ring& r) {
  cl::Path p;
  p.reserve(r.size());
  for (const auto& pt : r) {
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) continue;
    double x = std::clamp(pt.x, -kLimit, kLimit) * kScale;
    double y = std::clamp(pt.y, -kLimit, kLimit) * kScale;
    p.push_back(cl::IntPoint(static_cast<cl::cInt>(std::llround(x)), static_cast<cl::cInt>(std::llround(y))));
  }
  if (p.size() >= 2 && p.front() == p.back()) p.pop_back();
  return p;
}

Ring to_ring(const cl::Path& p) {
  Ring r;
  r.reserve(p.size() + 1);
  for (const auto& q : p) r.push_back({static_cast<double>(q.X) / kScale, static_cast<double>(q.Y) / kScale});
  close(r);
  return r;
}

// Exteriors positive, holes negative: with the non-zero rule this reads the multipolygon as
// the union of its polygons, however the input rings were wound.
cl::Paths to_paths(const MultiPolygon& m) {
  cl::Paths out;
  for (const auto& poly : m) {
    cl::Path ext = to_path(poly.exterior);
    if (ext.size() < 3) continue;
    if (!cl::Orientation(ext)) cl::ReversePath(ext);
    out.push_back(std::move(ext));
    for (const auto& h : poly.holes) {
      cl::Path hp = to_path(h);
      if (hp.size() < 3) continue;
      if (cl::Orientation(hp)) cl::ReversePath(hp);
      out.push_back(std::move(hp));
    }
  }
  return out;
}

void collect(const cl::PolyNode& node, MultiPolygon& out) {
  for (const cl::PolyNode* outer : node.Childs) {
    if (outer->IsHole()) continue;
    Polygon p;
    p.exterior = to_ring(outer->Contour);
    for (const cl::PolyNode* hole : outer->Childs) {
      p.holes.push_back(to_ring(hole->Contour));
    }
    out.push_back(std::move(p));
    for (const cl::PolyNode* hole : outer->Childs) collect(*hole, out);
  }
}

MultiPolygon run(const MultiPolygon& a, const MultiPolygon& b, cl::ClipType op) {
  MultiPolygon out;
  try {
    cl::Clipper c;
    c.AddPaths(to_paths(a), cl::ptSubject, true);
    c.AddPaths(to_paths(b), cl::ptClip, true);
    cl::PolyTree tree;
    if (!c.Execute(op, tree, cl::pftNonZero, cl::pftNonZero)) return {};
    collect(tree, out);
  } catch (...) {
    // Clipper throws only on coordinates out of range, which the clamp prevents.
    return {};
  }
  return out;
}

}  // namespace

Polygon make_polygon(Ring exterior, std::vector<Ring> holes) {
  close(exterior);
  for (auto& h : holes) close(h);
  return Polygon{std::move(exterior), std::move(holes)};
}

MultiPolygon intersection(const MultiPolygon& a, const MultiPolygon& b) { return run(a, b, cl::ctIntersection); }
MultiPolygon difference(const MultiPolygon& a, const MultiPolygon& b) { return run(a, b, cl::ctDifference); }
MultiPolygon union_of(const MultiPolygon& a, const MultiPolygon& b) { return run(a, b, cl::ctUnion); }

double signed_area(const Ring& r) {
  double s = 0;
  for (std::size_t i = 0; i + 1 < r.size(); ++i) s += r[i].x * r[i + 1].y - r[i + 1].x * r[i].y;
  if (!r.empty() && !(r.front() == r.back())) s += r.back().x * r.front().y - r.front().x * r.back().y;
  return s / 2;
}

double area(const MultiPolygon& m) {
  double s = 0;
  for (const auto& p : m) {
    s += std::abs(signed_area(p.exterior));
    for (const auto& h : p.holes) s -= std::abs(signed_area(h));
  }
  return s;
}

}  // namespace platform::polygon

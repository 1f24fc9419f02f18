#include "polylines.hpp"

#include <algorithm>
#include <cmath>

namespace platform::pixmap::detail {

using geometry::BezPath;
using geometry::FlatCurve;
using geometry::Point;
using geometry::Rect;

namespace {

// Where a point lies around the clip, as the cutting drops it: left of it, right of it,
// above or below it (within its columns), or none of these.
enum class Side { Left, Right, Above, Below, None };

// The side of a box of points, when every point of it is on that side by more than `m`.
// Above and below also ask the box to lie within the clip's columns by `m`, as the cutting
// keeps such points through its column passes.
Side side_of(const Rect& box, const Rect& clip, double m) {
  if (box.x1 < clip.x0 - m) return Side::Left;
  if (box.x0 > clip.x1 + m) return Side::Right;
  if (box.x0 >= clip.x0 + m && box.x1 <= clip.x1 - m) {
    if (box.y1 < clip.y0 - m) return Side::Above;
    if (box.y0 > clip.y1 + m) return Side::Below;
  }
  return Side::None;
}

// Below this many pieces a curve is walked whole: bounding its parts costs more than the
// points it could leave out.
constexpr int kMinPieces = 16;
constexpr int kLeaf = 8;

class PolySink final : public geometry::FlatSink {
 public:
  explicit PolySink(const Rect* clip) : clip_(clip) {}

  void move_to(Point p) override { out.push_back({{p}, false}); }
  void line_to(Point p) override { out.back().pts.push_back(p); }
  void close() override { out.back().closed = true; }
  void curve(const FlatCurve& c) override {
    auto& pts = out.back().pts;
    if (!clip_ || c.pieces < kMinPieces || !far_walk(c, pts)) {
      make_room(pts, std::size_t(c.pieces));
      c.append(1, c.pieces, pts);
    }
  }

  std::vector<Poly> out;

 private:
  static void make_room(std::vector<Point>& pts, std::size_t more) {
    if (pts.capacity() - pts.size() < more) pts.reserve(std::max(pts.size() + more, 2 * pts.capacity()));
  }

  // The curve's points with those left out that lie, with both neighbours, on one side of
  // the clip: the cut of the rings or runs is the same without them. False (and nothing
  // added) for coordinates too large to bound safely.
  bool far_walk(const FlatCurve& c, std::vector<Point>& pts) {
    const Point* ctl[4];
    int k = 0;
    if (c.quad) {
      ctl[k++] = &c.quad->p0, ctl[k++] = &c.quad->p1, ctl[k++] = &c.quad->p2;
    } else {
      ctl[k++] = &c.cubic.p0, ctl[k++] = &c.cubic.p1, ctl[k++] = &c.cubic.p2, ctl[k++] = &c.cubic.p3;
    }
    double big = std::max({std::abs(clip_->x0), std::abs(clip_->x1), std::abs(clip_->y0), std::abs(clip_->y1)});
    for (int i = 0; i < k; ++i) big = std::max({big, std::abs(ctl[i]->x), std::abs(ctl[i]->y)});
    if (!(big < 1e150)) return false;
    // The points and the bounds below are each within some twenty rounding steps of the
    // exact curve, under 1e-14 of `big`: a margin a hundred times that decides every side for
    // certain, and keeps every point left out clear of the clip, so the cut never meets it.
    margin_ = big * 1e-12;
    curve_ = &c;
    walk(0, c.pieces, pts);
    return true;
  }

  // Adds points i+1 … j (point i is in already).
  void walk(int i, int j, std::vector<Point>& pts) {
    if (j - i <= kLeaf) {
      curve_->append(i + 1, j, pts);
      return;
    }
    const Rect box = bounds(i, j);
    if (side_of(box, *clip_, 2 * margin_) != Side::None) {
      pts.push_back(curve_->point(j));
      return;
    }
    // A part inside the clip keeps every point.
    if (box.x0 > clip_->x0 && box.x1 < clip_->x1 && box.y0 > clip_->y0 && box.y1 < clip_->y1) {
      curve_->append(i + 1, j, pts);
      return;
    }
    const int m = i + (j - i) / 2;
    walk(i, m, pts);
    walk(m, j, pts);
  }

  // The box of the control points of the curve between t = i / n and j / n (its blossoms),
  // which holds that part of the curve.
  Rect bounds(int i, int j) const {
    const double n = curve_->pieces, s = double(i) / n, e = double(j) / n;
    auto lerp = [](Point a, Point b, double t) { return a.lerp(b, t); };
    Rect box{};
    auto add = [&, first = true](Point p) mutable {
      box = first ? Rect{p.x, p.y, p.x, p.y} : box.union_with(p);
      first = false;
    };
    if (curve_->quad) {
      const auto& q = *curve_->quad;
      auto at = [&](double u, double v) { return lerp(lerp(q.p0, q.p1, u), lerp(q.p1, q.p2, u), v); };
      add(at(s, s)), add(at(s, e)), add(at(e, e));
    } else {
      const auto& b = curve_->cubic;
      auto at = [&](double u, double v, double w) {
        const Point a0 = lerp(b.p0, b.p1, u), a1 = lerp(b.p1, b.p2, u), a2 = lerp(b.p2, b.p3, u);
        return lerp(lerp(a0, a1, v), lerp(a1, a2, v), w);
      };
      add(at(s, s, s)), add(at(s, s, e)), add(at(s, e, e)), add(at(e, e, e));
    }
    return box;
  }

  const Rect* clip_;
  const FlatCurve* curve_ = nullptr;
  double margin_ = 0;
};

std::vector<Poly> walk(const BezPath& path, double tolerance, const Rect* clip) {
  PolySink sink(clip);
  path.flatten(tolerance, sink);
  return std::move(sink.out);
}

}  // namespace

std::vector<Poly> flat_polylines(const BezPath& path, double tolerance) { return walk(path, tolerance, nullptr); }

thread_local bool every_point = false;

std::vector<Poly> flat_polylines(const BezPath& path, double tolerance, const Rect& clip) {
  return walk(path, tolerance, every_point ? nullptr : &clip);
}

}  // namespace platform::pixmap::detail

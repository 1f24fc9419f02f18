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
  // With a clip, far points are left out; with `at`, the place of every point given in the
  // whole outline is kept there; with `keep`, subpath k ends after keep[k] points.
  PolySink(const Rect* clip, std::vector<std::vector<std::size_t>>* at, const std::vector<std::size_t>* keep)
      : clip_(clip), at_(at), keep_(keep) {}

  void move_to(Point p) override {
    out.push_back({{p}, false});
    next_ = 1;
    if (at_) at_->push_back({0});
    if (keep_) room_ = (*keep_)[out.size() - 1];
  }
  void line_to(Point p) override {
    if (keep_ && out.back().pts.size() >= room_) return;
    out.back().pts.push_back(p);
    if (at_) at_->back().push_back(next_);
    ++next_;
  }
  void close() override {
    if (!keep_ || room_ == kAll) out.back().closed = true;
  }
  void curve(const FlatCurve& c) override {
    auto& pts = out.back().pts;
    if (keep_) {
      const std::size_t left = room_ - std::min(room_, pts.size());
      const int n = int(std::min<std::size_t>(std::size_t(c.pieces), left));
      make_room(pts, std::size_t(n));
      c.append(1, n, pts);
      return;
    }
    const std::size_t first = pts.size();
    const std::size_t base = next_ - 1;  // the place of the curve's start
    if (!clip_ || c.pieces < kMinPieces || !far_walk(c, pts)) {
      make_room(pts, std::size_t(c.pieces));
      c.append(1, c.pieces, pts);
      if (at_)
        for (int i = 1; i <= c.pieces; ++i) at_->back().push_back(base + std::size_t(i));
    } else if (at_) {
      for (std::size_t k = first; k < pts.size(); ++k) at_->back().push_back(base + std::size_t(places_[k - first]));
    }
    next_ = base + std::size_t(c.pieces) + 1;
  }

  static constexpr std::size_t kAll = std::size_t(-1);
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
    // Below this no sum of the bounds or the points overflows.
    if (!(big < 1e300)) return false;
    // The points and the bounds below are each within some twenty rounding steps of the
    // exact curve, under 1e-14 of `big`: a margin a hundred times that decides every side for
    // certain, and keeps every point left out clear of the clip, so the cut never meets it.
    margin_ = big * 1e-12;
    curve_ = &c;
    places_.clear();
    walk(0, c.pieces, pts);
    return true;
  }

  // Adds points i+1 … j (point i is in already).
  void walk(int i, int j, std::vector<Point>& pts) {
    auto every = [&] {
      curve_->append(i + 1, j, pts);
      if (at_)
        for (int k = i + 1; k <= j; ++k) places_.push_back(k);
    };
    if (j - i <= kLeaf) return every();
    const Rect box = bounds(i, j);
    if (side_of(box, *clip_, 2 * margin_) != Side::None) {
      pts.push_back(curve_->point(j));
      if (at_) places_.push_back(j);
      return;
    }
    // A part inside the clip keeps every point.
    if (box.x0 > clip_->x0 && box.x1 < clip_->x1 && box.y0 > clip_->y0 && box.y1 < clip_->y1) return every();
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
  std::vector<std::vector<std::size_t>>* at_;
  const std::vector<std::size_t>* keep_;
  std::size_t next_ = 0;  // the place in the whole outline of the next point
  std::size_t room_ = 0;  // points the current subpath keeps
  const FlatCurve* curve_ = nullptr;
  double margin_ = 0;
  std::vector<int> places_;  // of the points of the curve walked, by piece
};

std::vector<Poly> walk(const BezPath& path, double tolerance, const Rect* clip,
                       std::vector<std::vector<std::size_t>>* at = nullptr,
                       const std::vector<std::size_t>* keep = nullptr) {
  PolySink sink(clip, at, keep);
  path.flatten(tolerance, sink);
  return std::move(sink.out);
}

}  // namespace

std::vector<Poly> flat_polylines(const BezPath& path, double tolerance) { return walk(path, tolerance, nullptr); }

namespace {
thread_local bool every_point_on = false;
}  // namespace

void set_every_point(bool on) { every_point_on = on; }
bool every_point() { return every_point_on; }

std::vector<Poly> flat_polylines(const BezPath& path, double tolerance, const Rect& clip) {
  return walk(path, tolerance, every_point() ? nullptr : &clip);
}

std::vector<Poly> flat_polylines_until(const BezPath& path, double tolerance, const Rect& area,
                                       std::vector<Poly>* near_out) {
  if (every_point()) return flat_polylines(path, tolerance);
  // An outline within the area keeps every point: one walk.
  if (const auto box = path.control_box();
      box && box->x0 > area.x0 && box->x1 < area.x1 && box->y0 > area.y0 && box->y1 < area.y1)
    return flat_polylines(path, tolerance);
  std::vector<std::vector<std::size_t>> at;
  auto near = walk(path, tolerance, &area, &at);
  std::vector<std::size_t> keep(near.size(), PolySink::kAll);
  for (std::size_t i = 0; i < near.size(); ++i) {
    const auto& pts = near[i].pts;
    const bool closing = near[i].closed && pts.back() != pts.front();
    const std::size_t segments = pts.size() - 1 + (closing ? 1 : 0);
    auto end = [&](std::size_t k) { return k + 1 < pts.size() ? pts[k + 1] : pts.front(); };
    std::size_t last = segments;
    while (last > 0 && !clip_segment(pts[last - 1], end(last - 1), area)) --last;
    // Segments of the whole outline that the walk above spans with one lie, like it, on
    // one side of the area: the last that meets it is the same one, and ends at place at[last].
    if (last < segments) keep[i] = last == 0 ? 1 : at[i][last] + 1;
  }
  auto out = walk(path, tolerance, nullptr, nullptr, &keep);
  if (near_out) *near_out = std::move(near);
  return out;
}

}  // namespace platform::pixmap::detail

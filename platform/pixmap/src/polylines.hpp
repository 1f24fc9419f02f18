#pragma once
// Paths as polylines, the form the dashing and cutting in raster.cpp walk.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/geometry.hpp"

namespace platform::pixmap::detail {

struct Poly {
  std::vector<geometry::Point> pts;
  bool closed = false;
};

// The subpaths of path.flatten(tolerance), point for point, without building the flattened
// path first: a path reaching far flattens into hundreds of thousands of points, and the path's
// elements cost several times what the points do.
std::vector<Poly> flat_polylines(const geometry::BezPath& path, double tolerance);
// The same less the points of far curves that cutting to `clip` drops without trace: a point
// whose neighbours on its curve lie with it left of the clip, right of it, or above or below
// it within its columns. The cut of the rings (cut_rings) or runs (cut_polylines) to `clip`
// is then the very one of the whole outline, point for point, at a few hundred points a far
// curve instead of thousands.
std::vector<Poly> flat_polylines(const geometry::BezPath& path, double tolerance, const geometry::Rect& clip);

// For the dashes: the subpaths of flat_polylines(path, tolerance), each cut short after its
// last segment that meets `area` (from there on nothing of it is drawn, and the dashes'
// phase no longer matters), and open when that segment is not its closing one; a subpath
// that never meets the area keeps only its first point. The far points are left out of
// the walk that finds those segments, as with a clip; that walk's polylines go to `near`
// when given (it stays empty when the outline lies within the area: there is one walk).
std::vector<Poly> flat_polylines_until(const geometry::BezPath& path, double tolerance, const geometry::Rect& area,
                                       std::vector<Poly>* near = nullptr);

// Liang–Barsky: the part of segment a→b inside r, as parameters t0 ≤ t1, or none.
inline std::optional<std::pair<double, double>> clip_segment(geometry::Point a, geometry::Point b,
                                                             const geometry::Rect& r) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return std::nullopt;
    } else {
      const double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    // t0 only grows and t1 only shrinks: most far segments are done with at the first edge.
    if (t0 > t1) return std::nullopt;
  }
  return std::pair{t0, t1};
}

// fmod(x, p) for finite x ≥ 0 and p > 0, bit for bit, in a few steps however large x / p is:
// the dash phase carried across far pieces.
double remainder_of(double x, double p);

// While set on a thread (for that thread only), the calls with a clip or an area give every point, as the one
// without does, and the dashing walks its dashes up to the limit before it gives up: tests
// draw both ways and compare the bytes.
void set_every_point(bool on);
bool every_point();

}  // namespace platform::pixmap::detail

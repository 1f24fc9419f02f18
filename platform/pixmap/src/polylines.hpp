#pragma once
// Paths as polylines, the form the dashing and cutting in raster.cpp walk.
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

// While set on a thread, the call above gives every point, as the one without a clip does:
// tests draw both ways and compare the bytes.
extern thread_local bool every_point;

}  // namespace platform::pixmap::detail

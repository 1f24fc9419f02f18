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

}  // namespace platform::pixmap::detail

#pragma once
// Segment clipping, inline for the rasterisers' per-segment loops; apart from geometry.hpp so
// that only they include it.
#include <algorithm>
#include <optional>
#include <utility>

#include "platform/geometry.hpp"

namespace platform::geometry {

// Liang–Barsky: the part of segment a→b inside r, as parameters t0 ≤ t1, or none.
inline std::optional<std::pair<double, double>> clip_segment(Point a, Point b, const Rect& r) {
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

}  // namespace platform::geometry

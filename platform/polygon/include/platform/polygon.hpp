#pragma once
// Boolean operations on multipolygons (unions of polygons with holes), in f64 coordinates.
#include <vector>

namespace platform::polygon {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// A ring is implicitly closed; the value types below store it closed (first point repeated
// at the end), as most polygon libraries do.
using Ring = std::vector<Point>;

struct Polygon {
  Ring exterior;
  std::vector<Ring> holes;
};
using MultiPolygon = std::vector<Polygon>;

// Builds a polygon, closing every ring that is not closed yet.
Polygon make_polygon(Ring exterior, std::vector<Ring> holes = {});

// Each multipolygon is read as the union of its polygons (exterior minus holes), whatever the
// rings' orientation. Non-finite points are dropped; huge coordinates are clamped.
MultiPolygon intersection(const MultiPolygon& a, const MultiPolygon& b);
MultiPolygon difference(const MultiPolygon& a, const MultiPolygon& b);
MultiPolygon union_of(const MultiPolygon& a, const MultiPolygon& b);

// Signed area (positive when counter-clockwise in a y-up frame), for tests and callers.
double signed_area(const Ring& r);
double area(const MultiPolygon& m);

}  // namespace platform::polygon

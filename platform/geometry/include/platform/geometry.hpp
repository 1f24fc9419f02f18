#pragma once
// 2D geometry in double precision: points, vectors, rectangles, affine maps and Bézier paths
// with SVG path data. y grows downwards, as on screen and in SVG.
#include <cmath>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::geometry {

struct Vec2 {
  double x = 0, y = 0;

  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
  friend constexpr Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator*(double s, Vec2 a) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator/(Vec2 a, double s) { return {a.x / s, a.y / s}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;

  constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
  // z of the 3D cross product: positive when o is clockwise from this on screen (y down).
  constexpr double cross(Vec2 o) const { return x * o.y - y * o.x; }
  constexpr double length_squared() const { return x * x + y * y; }
  double length() const { return std::hypot(x, y); }
};

struct Point {
  double x = 0, y = 0;

  friend constexpr Point operator+(Point p, Vec2 v) { return {p.x + v.x, p.y + v.y}; }
  friend constexpr Point operator-(Point p, Vec2 v) { return {p.x - v.x, p.y - v.y}; }
  friend constexpr Vec2 operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Point, Point) = default;

  constexpr Vec2 to_vec2() const { return {x, y}; }
  constexpr Point lerp(Point o, double t) const { return {x + (o.x - x) * t, y + (o.y - y) * t}; }
  constexpr Point midpoint(Point o) const { return {(x + o.x) * 0.5, (y + o.y) * 0.5}; }
  double distance(Point o) const { return (o - *this).length(); }
  bool is_finite() const { return std::isfinite(x) && std::isfinite(y); }
};

// Axis-aligned rectangle by its edges; x1 and y1 are exclusive where pixels are concerned.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  static constexpr Rect from_xywh(double x, double y, double w, double h) { return {x, y, x + w, y + h}; }
  // The rectangle spanned by two corners in any order.
  static Rect from_points(Point a, Point b);

  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  constexpr double area() const { return width() * height(); }
  constexpr Point origin() const { return {x0, y0}; }
  constexpr Point center() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
  // True unless both sides are positive (NaN sides count as empty).
  constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  bool is_finite() const;
  // Points on the left and top edges are inside, those on the right and bottom are not.
  constexpr bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  // Smallest rectangle holding both (an empty side is not special-cased).
  Rect union_with(Rect o) const;
  Rect union_with(Point p) const;
  // The overlap; when there is none the result has zero width or height at the nearest edge.
  Rect intersect(Rect o) const;
  constexpr Rect inflate(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
  // The same rectangle with x0 ≤ x1 and y0 ≤ y1.
  Rect abs() const;
  friend constexpr bool operator==(Rect, Rect) = default;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f: the coefficients in SVG matrix(a b c d e f) order.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static constexpr Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Rotation by an angle in radians; positive turns +x towards +y (clockwise on screen).
  static Affine rotate(double radians);
  // SVG skewX/skewY, angles in radians.
  static Affine skew_x(double radians);
  static Affine skew_y(double radians);

  // (m * n) applies n first, then m.
  friend constexpr Affine operator*(Affine m, Affine n) {
    return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,
            m.a * n.c + m.c * n.d,       m.b * n.c + m.d * n.d,
            m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
  }
  friend constexpr Point operator*(Affine m, Point p) {
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
  }
  // Vectors ignore the translation.
  constexpr Vec2 apply_linear(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  // This map followed by next.
  constexpr Affine then(Affine next) const { return next * *this; }
  friend constexpr bool operator==(Affine, Affine) = default;

  constexpr double determinant() const { return a * d - b * c; }
  constexpr bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
  bool is_finite() const;
  // None when the determinant is 0 or anything is not finite.
  std::optional<Affine> inverse() const;
  // Bounding box of the four mapped corners.
  Rect transform_rect_bbox(Rect r) const;
};

struct CubicBez {
  Point p0, p1, p2, p3;
  Point eval(double t) const;
  // Tight box: the end points and the extrema inside the curve.
  Rect bounding_box() const;
};

struct QuadBez {
  Point p0, p1, p2;
  Point eval(double t) const;
  // The same curve as a cubic (degree elevation): controls p0 + (p1 − p0)·2/3, p2 + (p1 − p2)·2/3.
  CubicBez raise() const;
  Rect bounding_box() const;
};

// Path elements; a subpath begins with MoveTo and may end with ClosePath.
struct MoveTo { Point p; friend bool operator==(MoveTo, MoveTo) = default; };
struct LineTo { Point p; friend bool operator==(LineTo, LineTo) = default; };
struct QuadTo { Point p1, p2; friend bool operator==(QuadTo, QuadTo) = default; };
struct CurveTo { Point p1, p2, p3; friend bool operator==(CurveTo, CurveTo) = default; };
struct ClosePath { friend bool operator==(ClosePath, ClosePath) = default; };
using PathEl = std::variant<MoveTo, LineTo, QuadTo, CurveTo, ClosePath>;

struct SvgPathError {
  enum class Kind {
    MissingMoveTo,     // the data does not start with M or m
    ExpectedCommand,   // a character that is neither a command nor a number
    ExpectedNumber,    // a command's arguments end early or are malformed
    ExpectedFlag,      // an arc flag other than 0 or 1
    NumberOutOfRange,  // a number too large for a double
  };
  Kind kind;
  std::size_t offset;  // byte offset in the data where the fault was found
  std::string mensaje() const;
  friend bool operator==(const SvgPathError&, const SvgPathError&) = default;
};

class FlatSink;

class BezPath {
 public:
  BezPath() = default;
  explicit BezPath(std::vector<PathEl> els) : els_(std::move(els)) {}

  // Drawing without a current subpath (at the start or after a close) first moves to where
  // the last subpath began (the origin when there was none), as SVG does after a close.
  void move_to(Point p);
  void line_to(Point p);
  void quad_to(Point p1, Point p2);
  void curve_to(Point p1, Point p2, Point p3);
  void close_path();
  // The SVG elliptical arc from the current point, as at most four cubics (one per quarter
  // turn). Equal end points draw nothing; a zero radius draws a line; radii too small to
  // reach are scaled up; negative radii count as positive.
  void arc_to(Vec2 radii, double x_rotation_degrees, bool large_arc, bool sweep, Point to);
  void push(const PathEl& el);

  const std::vector<PathEl>& elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  std::size_t size() const { return els_.size(); }
  // The end of the last element (a close returns to its subpath's start); none when empty.
  std::optional<Point> current_point() const;

  void apply(Affine m);
  BezPath transformed(Affine m) const;
  bool is_finite() const;

  // Box of every point and control point; none for an empty path.
  std::optional<Rect> control_box() const;
  // Tight box of the drawn outline (curve extrema); none for an empty path.
  std::optional<Rect> bounding_box() const;

  // The outline with curves replaced by lines that stay within `tolerance` of them.
  BezPath flatten(double tolerance) const;
  // The same outline handed to `sink` as it is walked, without being built.
  void flatten(double tolerance, FlatSink& sink) const;

  // SVG path data with absolute commands and shortest round-trip numbers ("M0 0L10 0Z").
  std::string to_svg() const;
  // Strict: the whole data must parse.
  static std::expected<BezPath, SvgPathError> from_svg(std::string_view data);

  friend bool operator==(const BezPath&, const BezPath&) = default;

 private:
  void ensure_subpath();
  std::vector<PathEl> els_;
};

// One curve as flatten gives it: `pieces` lines from the current point, the i-th ending at
// point(i), which is the curve at i / pieces (the last exactly at its end).
struct FlatCurve {
  CubicBez cubic;  // the curve, unless it is a quadratic, which `quad` holds
  std::optional<QuadBez> quad;
  int pieces = 1;
  Point point(int i) const;
  // point(i) for i = from … to, appended to out.
  void append(int from, int to, std::vector<Point>& out) const;
};

// What receives a flattened outline. The path's own rules are applied already: every line or
// curve follows a move_to of its subpath, and close() comes only for a subpath left open.
class FlatSink {
 public:
  virtual void move_to(Point p) = 0;
  virtual void line_to(Point p) = 0;
  // By default line_to(c.point(i)) for i = 1 … c.pieces.
  virtual void curve(const FlatCurve& c);
  virtual void close() = 0;

 protected:
  ~FlatSink() = default;
};

// What SVG error handling keeps: every segment before the first fault, and the fault.
struct SvgPathParse {
  BezPath path;
  std::optional<SvgPathError> error;
};

// The full SVG path grammar (M L H V C S Q T A Z, absolute and relative, implicit repeats,
// compact numbers and flags); arcs become cubics. Stops at the first fault and keeps what
// came before it.
SvgPathParse parse_svg_path(std::string_view data);

// Shape outlines as SVG defines them (clockwise on screen, starting at the documented point).
BezPath rect_path(Rect r);
// A rectangle with elliptical corners; rx and ry are clamped to half the sides.
BezPath rounded_rect_path(Rect r, double rx, double ry);
BezPath ellipse_path(Point center, double rx, double ry);

// Per-corner circular radii, clockwise from the top left.
struct RoundedRectRadii {
  double top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  friend constexpr bool operator==(RoundedRectRadii, RoundedRectRadii) = default;
};

struct RoundedRect {
  Rect rect;
  RoundedRectRadii radii;

  // The rectangle made positive; each radius kept within [0, half the shorter side].
  static RoundedRect from_rect(Rect r, RoundedRectRadii radii);
  static RoundedRect from_rect(Rect r, double radius) { return from_rect(r, {radius, radius, radius, radius}); }
  BezPath to_path() const;
  friend bool operator==(RoundedRect, RoundedRect) = default;
};

}  // namespace platform::geometry

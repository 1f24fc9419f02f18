#pragma once
// Premultiplied RGBA8 pixmaps. Fills, pixmap draws and pattern fills are our own integer-exact
// routines; anti-aliased paths, strokes and gradients are drawn by cairo behind this header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.hpp"

namespace platform::pixmap {

struct Error {
  enum class Kind {
    InvalidSize,  // a side of 0, or a width of 2^29 or more
    TooLarge,     // more bytes than the cap
    OutOfMemory,
  };
  Kind kind;
  std::uint32_t width, height;
  std::string mensaje() const;
  friend bool operator==(const Error&, const Error&) = default;
};

// Straight (not premultiplied) colour, each channel in [0, 1].
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  // Each byte / 255.
  static Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  friend bool operator==(Color, Color) = default;
};

// The stored form of a colour: each of R, G, B as (v·a)·255 + 0.5 and A as a·255 + 0.5, in
// single precision, clamped to [0, 255] and truncated.
std::array<std::uint8_t, 4> premultiplied_rgba8(Color c);

// Porter–Duff operators, then the W3C Compositing and Blending Level 1 blend modes.
enum class BlendMode {
  Clear,
  SourceOver,
  SourceIn,
  SourceOut,
  SourceAtop,
  Xor,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct Stroke {
  double width = 1;  // nothing is drawn unless positive and finite
  double miter_limit = 4;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  // Alternating dash and gap lengths from the start of each subpath. Used only with an even
  // number of entries, none negative and a positive finite sum; any other list strokes solid.
  std::vector<double> dash;
  // How far into the pattern each subpath starts (negative: from before its start); a value
  // that is not finite counts as 0.
  double dash_offset = 0;
};

struct GradientStop {
  float offset = 0;  // clamped to [0, 1]; a non-finite offset counts as 0
  Color color;
};

// How a gradient continues beyond its ends: the end colours, mirrored, or repeated.
enum class Spread { Pad, Reflect, Repeat };

// `transform` maps gradient space to pixmap space.
struct LinearGradient {
  geometry::Point start, end;
  std::vector<GradientStop> stops;
  geometry::Affine transform;
  Spread spread = Spread::Pad;
};

// From the focus (a point, at the centre when absent) to the circle of `radius` about `center`.
struct RadialGradient {
  geometry::Point center;
  double radius = 0;
  std::vector<GradientStop> stops;
  geometry::Affine transform;
  Spread spread = Spread::Pad;
  std::optional<geometry::Point> focus = std::nullopt;
};

// A premultiplied tile repeated in both directions; `transform` maps the tile's pixel space
// (pixel (i, j) covering [i, i+1) × [j, j+1)) to pixmap space, sampled bilinearly.
class Pixmap;
struct TilePattern {
  std::shared_ptr<const Pixmap> tile;
  geometry::Affine transform;
};

using Shader = std::variant<Color, LinearGradient, RadialGradient, TilePattern>;

// A shader the rasteriser can draw with: false for gradients without stops, with non-finite
// geometry, a radius that is not positive or a transform that cannot be inverted; for a tile,
// none or one of more than 2^24 pixels.
bool shader_is_usable(const Shader& s);

// While alive, a fill or stroke drawn from the thread that made it uses at most `threads`
// threads (at least 1) for its bands of rows; the pixels do not depend on it.
class DrawThreads {
 public:
  explicit DrawThreads(unsigned threads) noexcept;
  ~DrawThreads();
  DrawThreads(const DrawThreads&) = delete;
  DrawThreads& operator=(const DrawThreads&) = delete;

 private:
  unsigned previous_;
};

// While alive, a fill or stroke drawn from the thread that made it takes every pixel of the
// pixmap outside `windows` (pixel boxes, none overlapping another) as transparent and its ink as
// staying inside them: only their pixels are put into cairo's order and back, not the whole box
// the drawing spans, so a wide pixmap drawn for a thin shape costs the shape. With `clear` the
// windows are transparent too, so nothing is converted before the first drawing (one drawn
// after it on the same pixmap takes the windows as holding ink). The caller answers for all of
// it; the pixels drawn are the same.
class ClearOutside {
 public:
  explicit ClearOutside(std::span<const geometry::Rect> windows, bool clear = false) noexcept;
  ~ClearOutside();
  ClearOutside(const ClearOutside&) = delete;
  ClearOutside& operator=(const ClearOutside&) = delete;

 private:
  std::span<const geometry::Rect> previous_;
  bool previous_on_, previous_clear_;
};

// The most path segments (each command of a shape: move, line, curve, arc, close) that one
// document may hold, summed over its shapes: past it the window would take more than a few
// seconds to draw it (a million take about a second on eight threads). The callers that draw
// a whole document (the SVG import) refuse it at once, with the count.
inline constexpr std::uint64_t kMaxSegmentsPerDocument = std::uint64_t{1} << 21;
// The most that the scan conversion of one document's shapes may cost (ScanCost::cost summed
// over them): some four seconds of cairo's on a 1000 × 1000 canvas, where the segment bound
// alone lets through a million long segments criss-crossing it that take over a minute. The
// SVG import refuses past it at once, with the figure.
inline constexpr std::uint64_t kMaxScanCostPerDocument = std::uint64_t{1} << 24;

// What cairo's scan conversion of one path costs on the rows [0, rows) of a drawing, from its
// segments (a curve by the lines cairo flattens it into): the rows its edges pass
// through, summed, and how often two of them pass one another within a row both cross whole
// (short edges pass few others, and those only near their ends). cairo walks its
// list of a row's edges for every edge that starts there and steps each edge once a sub-row,
// so a row's time grows with its edges; it keeps them sorted by moving each one back past
// the edges it crossed, so with the crossings too.
class ScanCost {
 public:
  // Past `max_edge_rows` edge rows no more edges are kept (a cost asked with a limit at or
  // below it is then past the limit from the rows alone).
  explicit ScanCost(std::uint32_t rows, std::uint64_t max_edge_rows = UINT64_MAX)
      : rows_(rows), max_edge_rows_(max_edge_rows) {}
  void move_to(geometry::Point p);
  void line_to(geometry::Point p);
  // A cubic from the current point, as the lines cairo flattens it into (within a tenth of a
  // pixel): a curve's edges are those, not its control polygon's.
  void curve_to(geometry::Point p1, geometry::Point p2, geometry::Point p3);
  void close();
  std::uint64_t edge_rows() const { return edge_rows_; }
  // Lines given or made of curves, closes included; those of them that are edges of the rows.
  std::uint64_t segments() const { return segments_; }
  std::uint64_t edges() const { return edges_in_rows_; }
  // Counted row by row, stopping once past `limit` (a count above it is then returned).
  std::uint64_t crossings(std::uint64_t limit) const;
  // Both as the edges cairo is given, a row of an edge being the unit and each edge a row more
  // for its setting up: a fill's are the segments, a stroke's outline two beside each (so four
  // crossings for each of theirs), and a crossing costs about a 128th of a row. None drawn: 0. Past `limit`, some count above it.
  std::uint64_t cost(bool fill, bool stroke, std::uint64_t limit) const;

 private:
  // One that crosses rows [first, end) whole, at x at the top of `first`.
  struct Edge {
    double x, dxdy;
    std::uint32_t first, end;
  };
  std::uint32_t rows_;
  std::uint64_t max_edge_rows_;
  std::vector<Edge> edges_;
  std::uint64_t edge_rows_ = 0, segments_ = 0, edges_in_rows_ = 0;
  geometry::Point start_{}, cur_{};
};

// The squares of a grid of `tile`-pixel tiles over a width × height drawing that drawing a path
// may change: each tile some piece of the outline passes within `reach` pixels of (a line by
// its own points, a curve by the control boxes of the pieces it is halved into), closing each
// subpath for a fill, and for a fill the tiles no piece comes near whose centre the fill covers
// under its rule (all of such a tile is then covered alike). A tile left out keeps its pixels
// whatever the shader, for any pen whose ink stays within `reach` of the outline: drawing only
// the tiles given draws all the whole drawing changes. A point not finite or beyond 2^22 pixels
// of the drawing gives every tile.
class TileReach {
 public:
  TileReach(std::uint32_t width, std::uint32_t height, std::uint32_t tile, double reach);
  void move_to(geometry::Point p);
  void line_to(geometry::Point p);
  void curve_to(geometry::Point p1, geometry::Point p2, geometry::Point p3);
  void close();

  // Tile columns [c0, c1) of tile row `row`, the rows ascending and a row's runs ascending and
  // apart; none when nothing is reached.
  struct Run {
    std::uint32_t row = 0, c0 = 0, c1 = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };
  std::vector<Run> runs(bool fill, FillRule rule) const;
  // Finer: the pixel columns [c0, c1) within tile row `row` that the ink may reach, the same
  // order; every pixel of those tiles outside them is left as it was. A fill's are whole tiles.
  std::vector<Run> spans(bool fill, FillRule rule) const;
  // The drawing's pixels in the tiles of `runs` (the last column's and row's cut to it).
  std::uint64_t pixels(bool fill, FillRule rule) const;

 private:
  struct Chord {
    geometry::Point a, b;
  };
  // The runs of a box grown by the reach, or of a segment's reach row by row, added to `out`.
  void mark(std::vector<Run>& out, double x0, double y0, double x1, double y1) const;
  void mark_segment(std::vector<Run>& out, geometry::Point a, geometry::Point b) const;
  void piece(geometry::Point a, geometry::Point b, geometry::Point c, geometry::Point d, int depth);
  bool far(geometry::Point p) const;
  std::uint32_t columns() const;
  std::uint32_t rows() const;

  std::uint32_t width_, height_, tile_;
  double reach_;
  bool all_ = false;
  bool drawn_ = false;  // the subpath under way has a segment
  geometry::Point start_{}, cur_{};
  std::vector<Run> marked_;   // pixel spans as marked, unsorted, possibly overlapping
  std::vector<Chord> chords_; // the outline as lines, for the fill's inside
  std::vector<Chord> closes_; // the lines a fill closes its subpaths with
};

class Pixmap {
 public:
  static constexpr std::uint32_t kWidthLimit = 1u << 29;         // widths must stay below
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;  // 2^28 pixels

  // A transparent pixmap.
  static std::expected<Pixmap, Error> try_create(std::uint32_t width, std::uint32_t height);
  // A pixmap whose pixels are `bytes` as they stand (width × height × 4 of them, else an
  // error): a buffer a caller keeps clear from one drawing to the next, never written whole
  // again. `release` hands it back with its capacity.
  static std::expected<Pixmap, Error> try_adopt(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t stride() const { return std::size_t{width_} * 4; }
  // R, G, B, A bytes, rows packed top to bottom.
  std::span<std::uint8_t> data() { return data_; }
  std::span<const std::uint8_t> data() const { return data_; }
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
  // The bytes, moved out without a copy; the pixmap is left empty (0 × 0).
  std::vector<std::uint8_t> release() &&;

  // Every pixel becomes the colour's stored form.
  void fill(Color c);
  // Every pixel becomes (0, 0, 0, 0).
  void clear();

  // The colour drawn over the rectangle with the mode. Pixels wholly inside are drawn
  // exactly; a pixel the edge cuts gets the result mixed by the part of its area covered.
  void fill_rect(geometry::Rect r, Color c, BlendMode mode);
  // Like fill_rect with the pattern repeated in both directions, its pixel (0, 0) at
  // (tx, ty): an exact periodic copy of its pixels.
  void fill_rect_pattern(geometry::Rect r, const Pixmap& pattern, std::int32_t tx, std::int32_t ty,
                         BlendMode mode = BlendMode::SourceOver);
  // src drawn with its top-left pixel at (x, y); only the overlap changes (pixels outside
  // src's rectangle stay as they are, whatever the mode).
  void draw_pixmap(std::int32_t x, std::int32_t y, const Pixmap& src, BlendMode mode = BlendMode::SourceOver);

  // Anti-aliased source-over fill of the path in pixmap coordinates. Nothing is drawn for an
  // unusable shader or a path with non-finite points.
  void fill_path(const geometry::BezPath& path, const Shader& shader, FillRule rule);
  // Anti-aliased source-over stroke; caps, joins and dashes as in `Stroke`. Nothing is drawn
  // for a width that is not positive, an unusable shader, non-finite points, or a dash list
  // so fine that the visible part would need more than 100000 dashes (round caps: more than
  // 200000 / width). Gaps the caps close, or thinner than 1/256 pixel, are drawn through.
  void stroke_path(const geometry::BezPath& path, const Shader& shader, const Stroke& stroke);

  friend bool operator==(const Pixmap&, const Pixmap&) = default;

 private:
  Pixmap(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> d)
      : width_(w), height_(h), data_(std::move(d)) {}
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> data_;
};

}  // namespace platform::pixmap

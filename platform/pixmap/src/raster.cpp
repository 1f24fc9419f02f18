// Anti-aliased paths, strokes and gradients through cairo. cairo draws on its native-endian
// premultiplied ARGB32, so the band a drawing can touch is converted in place before and
// after; cairo surfaces are at most 32767 pixels a side and hold coordinates in 24.8 fixed
// point, so wide pixmaps are drawn tile by tile and paths reaching far outside a tile are
// flattened and cut to it first.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/numeric.hpp"
#include "platform/pixmap.hpp"
#include "platform/sys.hpp"
#include "bands.hpp"
#include "polylines.hpp"

namespace platform::pixmap {

namespace {

using geometry::BezPath;
using geometry::Point;
using geometry::Rect;
using u8 = std::uint8_t;

constexpr std::uint32_t kTile = 16384;     // below cairo's 32767 limit
constexpr double kReach = 1 << 21;         // well inside 24.8 fixed point around a tile
constexpr double kFlatTolerance = 0.05;    // for dashing and cutting, in pixels
// What the dashes of one stroke may cost cairo, whose time grows with their number, with
// the width of round caps, and with how often they cover the same pixels.
constexpr std::size_t kMaxDashes = 50000;
constexpr double kRoundCapBudget = 100000;  // dashes × width in pixels
constexpr double kMaxOverlap = 64;          // summed dash areas over the drawable area

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

Color sane(Color c) {
  auto ch = [](float v) { return std::clamp(finite_or_zero(v), 0.0f, 1.0f); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

bool finite(Point p) { return p.is_finite(); }

template <class G>
bool gradient_usable(const G& g) {
  return !g.stops.empty() && g.transform.is_finite() && g.transform.inverse().has_value();
}

bool usable(const Shader& s) {
  return std::visit(overloaded{[](const Color&) { return true; },
                               [](const LinearGradient& g) {
                                 return gradient_usable(g) && finite(g.start) && finite(g.end);
                               },
                               [](const RadialGradient& g) {
                                 return gradient_usable(g) && finite(g.center) && std::isfinite(g.radius) &&
                                        g.radius > 1.0 / (1 << 15) && (!g.focus || finite(*g.focus));
                               },
                               [](const TilePattern& t) {
                                 return t.tile && t.tile->width() > 0 && t.tile->height() > 0 &&
                                        std::uint64_t{t.tile->width()} * t.tile->height() <= (std::uint64_t{1} << 24) &&
                                        t.transform.is_finite() && t.transform.inverse().has_value();
                               }},
                    s);
}

PatternPtr solid(Color c) {
  c = sane(c);
  return PatternPtr(cairo_pattern_create_rgba(c.r, c.g, c.b, c.a));
}

// Stops in order with offsets clamped to [0, 1] and never decreasing.
void add_stops(cairo_pattern_t* p, const std::vector<GradientStop>& stops) {
  double last = 0;
  for (const auto& s : stops) {
    const double off = std::max(last, double(std::clamp(finite_or_zero(s.offset), 0.0f, 1.0f)));
    const Color c = sane(s.color);
    cairo_pattern_add_color_stop_rgba(p, off, c.r, c.g, c.b, c.a);
    last = off;
  }
}

void set_space(cairo_pattern_t* p, const geometry::Affine& t) {
  // cairo's pattern matrix maps user space to pattern space: the inverse of ours.
  const geometry::Affine inv = *t.inverse();
  cairo_matrix_t m;
  cairo_matrix_init(&m, inv.a, inv.b, inv.c, inv.d, inv.e, inv.f);
  cairo_pattern_set_matrix(p, &m);
}

void set_gradient_space(cairo_pattern_t* p, const geometry::Affine& t, Spread spread) {
  set_space(p, t);
  cairo_pattern_set_extend(p, spread == Spread::Reflect  ? CAIRO_EXTEND_REFLECT
                              : spread == Spread::Repeat ? CAIRO_EXTEND_REPEAT
                                                         : CAIRO_EXTEND_PAD);
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

void to_native(u8* px);

// The tile in cairo's order, in a surface of its own (the tile stays shared and untouched).
PatternPtr tile_pattern(const TilePattern& t) {
  const Pixmap& tile = *t.tile;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surf(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(tile.width()), int(tile.height())));
  if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS) return solid(Color{0, 0, 0, 0});
  cairo_surface_flush(surf.get());
  u8* out = cairo_image_surface_get_data(surf.get());
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(surf.get()));
  const std::span<const u8> in = tile.data();
  for (std::uint32_t y = 0; y < tile.height(); ++y) {
    u8* row = out + y * stride;
    std::memcpy(row, in.data() + std::size_t(y) * tile.stride(), tile.stride());
    for (std::uint32_t x = 0; x < tile.width(); ++x) to_native(row + std::size_t{x} * 4);
  }
  cairo_surface_mark_dirty(surf.get());
  PatternPtr p(cairo_pattern_create_for_surface(surf.get()));
  set_space(p.get(), t.transform);
  cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p.get(), CAIRO_FILTER_GOOD);
  return p;
}

PatternPtr make_pattern(const Shader& s) {
  return std::visit(
      overloaded{[](const Color& c) { return solid(c); },
                 [](const LinearGradient& g) {
                   if (g.stops.size() == 1) return solid(g.stops[0].color);
                   // A gradient with no length pads to its last colour everywhere.
                   if ((g.end - g.start).length() <= 1.0 / (1 << 15)) return solid(g.stops.back().color);
                   PatternPtr p(cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y));
                   add_stops(p.get(), g.stops);
                   set_gradient_space(p.get(), g.transform, g.spread);
                   return p;
                 },
                 [](const RadialGradient& g) {
                   if (g.stops.size() == 1) return solid(g.stops[0].color);
                   const Point f = g.focus.value_or(g.center);
                   PatternPtr p(cairo_pattern_create_radial(f.x, f.y, 0, g.center.x, g.center.y, g.radius));
                   add_stops(p.get(), g.stops);
                   set_gradient_space(p.get(), g.transform, g.spread);
                   return p;
                 },
                 [](const TilePattern& t) { return tile_pattern(t); }},
      s);
}

// ---- polylines: dashing and cutting ----

using detail::Poly;

// The elements as move_to, line_to and close_path would make them: every polyline starts
// with its move, so none of their rules applies.
BezPath to_path(const std::vector<Poly>& polys) {
  std::size_t n = 0;
  for (const auto& poly : polys) n += poly.pts.size() + 1;
  std::vector<geometry::PathEl> els;
  els.reserve(n);
  for (const auto& poly : polys) {
    if (poly.pts.empty()) continue;
    els.push_back(geometry::MoveTo{poly.pts[0]});
    for (std::size_t i = 1; i < poly.pts.size(); ++i) els.push_back(geometry::LineTo{poly.pts[i]});
    if (poly.closed) els.push_back(geometry::ClosePath{});
  }
  return BezPath(std::move(els));
}

// The segments of a polyline, the closing one included.
template <class F>
void each_segment(const Poly& p, F&& f) {
  for (std::size_t i = 1; i < p.pts.size(); ++i) f(p.pts[i - 1], p.pts[i]);
  if (p.closed && p.pts.size() > 1 && p.pts.back() != p.pts.front()) f(p.pts.back(), p.pts.front());
}

using detail::clip_segment;
using detail::cut_rings;
using detail::remainder_of;

bool inside(Point p, const Rect& r) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// The dashes of a stroke as open polylines; the pattern restarts at every subpath. Only the
// parts inside `area` (the pixmap grown by the stroke's reach) are walked dash by dash: the
// pattern's phase is carried across the rest arithmetically, and no dash is made there.
// A gap no wider than `merge` is drawn through, since the caps on both sides would cover it
// (or, for butt caps, it is thinner than the coverage can show). None when the visible part
// would still take more than max_dashes dashes or kMaxDashSteps steps of the pattern.
constexpr std::uint64_t kMaxDashSteps = 20000000;

// fmod(x, p) for finite x ≥ 0 and p > 0, the same value bit for bit, without glibc's loop
// over the bits of x / p (a path reaching 10^12 pixels walks thousands of such pieces).
// With q = ⌊x / p⌋ exact below 2^52, x − q·p in [0, p) is fmod's result, which is
// representable, so the fused multiply-add, rounding once, gives it exactly; when the
// rounded quotient is one off, x − q·p lies outside [0, p), and so does its rounding, since
// rounding is monotone, p is representable and a nonzero multiple of the inputs' ulps does
// not round to 0: those go to fmod.
double remainder_step(double x, double p) {
  const double q = std::trunc(x / p);
  if (q < 0x1p52) {
    const double r = std::fma(-q, p, x);
    if (r >= 0 && r < p) return r;
  }
  return std::fmod(x, p);
}

}  // namespace

// Quotients past 2^52 come down fifty bits at a time: p·2^j is exact and a multiple of p, so
// x mod p·2^j, exact as above, leaves x mod p as it was (pieces 1e187 long otherwise spend
// most of a dashed stroke in fmod).
double detail::remainder_of(double x, double p) {
  for (;;) {
    const double q = std::trunc(x / p);
    if (q < 0x1p52) {
      const double r = std::fma(-q, p, x);
      return r >= 0 && r < p ? r : std::fmod(x, p);
    }
    if (!std::isfinite(x)) return std::fmod(x, p);
    x = remainder_step(x, std::ldexp(p, std::ilogb(x) - std::ilogb(p) - 50));
  }
}

namespace {

struct DashLimits {
  std::size_t max_dashes;
  double max_area;   // summed footprints of the dashes
  double width;      // of the stroke
  double cap_reach;  // length the caps add to a dash
};

// Moves a dash pattern's phase (the entry k, `left` of it to go) on by len.
void advance(double len, const std::vector<double>& pattern, double period, std::size_t& k, double& left) {
  if (len < left) {
    left -= len;
    return;
  }
  const std::size_t n = pattern.size();
  len -= left;
  k = (k + 1) % n;
  len = remainder_of(len, period);  // whole periods keep the phase (n is even)
  while (len >= pattern[k]) {
    len -= pattern[k];
    k = (k + 1) % n;
  }
  left = pattern[k] - len;
}

// The far end of a polyline's segment i (the first point again for a closing one).
Point segment_end(const Poly& p, std::size_t i) { return i + 1 < p.pts.size() ? p.pts[i + 1] : p.pts.front(); }

// Each whole period of the pattern across the visible part of a segment ends a dash at
// least (the pattern starts with ink and has a gap it does not draw through): when that
// many pass the limit the walk would give up at some point, so it is not begun. The walk
// sums the entries onto its position p ≤ P = |to| + period, each sum rounding by at most
// u·P (u = 2^-53), and stops when to − p, rounded as well, is within an entry of the end:
// so it makes at least (to − from − 2·period − 2u·P) / (period·(1 + s)) whole periods,
// s = n·u·(1 + P / period) for the n sums of one. The bound takes four times each rounding,
// and is left out where it would be too loose to matter.
double least_dashes(const std::vector<Poly>& counted, std::size_t n, double period, const Rect& area) {
  double least = 0;
  for (const auto& p : counted) {
    const bool closing = p.closed && p.pts.size() > 1 && p.pts.back() != p.pts.front();
    const std::size_t segments = p.pts.size() < 2 ? 0 : p.pts.size() - 1 + (closing ? 1 : 0);
    for (std::size_t i = 0; i < segments; ++i) {
      const Point a = p.pts[i], b = segment_end(p, i);
      const auto t = clip_segment(a, b, area);
      if (!t) continue;
      const double len = a.distance(b);
      if (!(len > 0)) continue;
      const double from = t->first * len, to = t->second * len;
      constexpr double u = 0x1p-53 * 4;
      const double reach = std::max(std::abs(from), std::abs(to)) + period;
      const double slack = double(n) * u * (1 + reach / period);
      if (!(slack < 0.5)) continue;
      const double whole = std::floor((to - from - 2 * period - 2 * u * reach) / (period * (1 + slack)));
      if (whole > 0) least += whole;
    }
  }
  return least;
}

// The pattern walked along polylines over the area. Each dash goes straight into the path as
// a move and its lines (what to_path would make of it): tens of thousands of dashes are not
// as many vectors.
class DashWalk {
 public:
  DashWalk(const std::vector<double>& pattern, double period, double phase, std::vector<bool> ink, const Rect& area,
           const DashLimits& lim)
      : pattern_(pattern), period_(period), phase_(phase), ink_(std::move(ink)), area_(area), lim_(lim),
        n_(pattern.size()) {}

  // One polyline; false once the limits are passed.
  bool poly(const Poly& p) {
    if (p.pts.size() < 2) return true;
    k_ = 0;
    left_ = pattern_[0];
    ok_ = true;
    if (phase_ > 0) advance(phase_, pattern_, period_, k_, left_);
    // Past the last segment that meets the area the phase no longer matters (the next
    // subpath starts the pattern afresh), so the walk stops there.
    const bool closing = p.closed && p.pts.back() != p.pts.front();
    const std::size_t segments = p.pts.size() - 1 + (closing ? 1 : 0);
    std::size_t last = segments;
    while (last > 0 && !clip_segment(p.pts[last - 1], segment_end(p, last - 1), area_)) --last;
    for (std::size_t i = 0; i < last && ok_; ++i) {
      if (cur_.empty()) {
        // A run of segments that miss the area only moves the phase: walked on locals (the
        // far pieces of a curve come by the thousand).
        std::size_t kk = k_;
        double l = left_;
        for (; i < last; ++i) {
          const Point a = p.pts[i], b = segment_end(p, i);
          if (clip_segment(a, b, area_)) break;
          advance(a.distance(b), pattern_, period_, kk, l);
        }
        k_ = kk, left_ = l;
        if (i == last) break;
      }
      segment(p.pts[i], segment_end(p, i));
    }
    finish();
    return ok_ && !over();
  }

  BezPath path() && { return BezPath(std::move(out_)); }

 private:
  void finish() {
    if (cur_.empty()) return;
    if (cur_.size() == 1) cur_.push_back(cur_[0]);  // a dash of length 0
    double len = lim_.cap_reach;
    for (std::size_t i = 1; i < cur_.size(); ++i) len += cur_[i - 1].distance(cur_[i]);
    footprint_ += len * lim_.width;
    out_.push_back(geometry::MoveTo{cur_[0]});
    for (std::size_t i = 1; i < cur_.size(); ++i) out_.push_back(geometry::LineTo{cur_[i]});
    ++dashes_;
    cur_.clear();
  }

  bool over() const { return dashes_ > lim_.max_dashes || footprint_ > lim_.max_area; }

  // Moves the phase on by len without drawing.
  void skip(double len) {
    finish();
    advance(len, pattern_, period_, k_, left_);
  }

  void segment(Point a, Point b) {
    const double len = a.distance(b);
    const auto t = clip_segment(a, b, area_);
    if (!t || !(len > 0)) {
      if (!t) skip(len);
      else if (ink_[k_] && cur_.empty()) cur_.push_back(a);
      return;
    }
    const double from = t->first * len, to = t->second * len;
    if (from > 0) skip(from);
    if (ink_[k_] && cur_.empty()) cur_.push_back(a.lerp(b, t->first));
    double pos = from;
    while (to - pos > left_) {
      if (++steps_ > kMaxDashSteps || over()) {
        ok_ = false;
        return;
      }
      pos += left_;
      const std::size_t next = (k_ + 1) % n_;
      if (ink_[k_] != ink_[next]) {
        const Point q = a.lerp(b, pos / len);
        cur_.push_back(q);
        if (ink_[k_]) finish();
      }
      k_ = next;
      left_ = pattern_[k_];
    }
    left_ -= to - pos;
    if (ink_[k_]) cur_.push_back(a.lerp(b, t->second));
    if (to < len) skip(len - to);
  }

  const std::vector<double>& pattern_;
  const double period_, phase_;
  const std::vector<bool> ink_;
  const Rect& area_;
  const DashLimits& lim_;
  const std::size_t n_;
  std::vector<geometry::PathEl> out_;
  std::size_t dashes_ = 0;
  std::vector<Point> cur_;  // the dash being walked
  std::uint64_t steps_ = 0;
  double footprint_ = 0;
  std::size_t k_ = 0;  // the pattern's entry, `left_` of it to go
  double left_ = 0;
  bool ok_ = true;
};

// `counted` holds the segments of polys that meet the area, and fewer of the others (the walk
// that leaves far points out gives it): the count below runs over it.
std::optional<BezPath> dash(const std::vector<Poly>& polys, const std::vector<Poly>& counted,
                            const std::vector<double>& pattern, double offset, const Rect& area, double merge,
                            const DashLimits& lim) {
  const std::size_t n = pattern.size();
  double period = 0;
  for (double d : pattern) period += d;
  // The phase every subpath starts at, within one period.
  double phase = std::isfinite(offset) ? remainder_of(std::abs(offset), period) : 0;
  if (offset < 0 && phase > 0) phase = period - phase;
  std::vector<bool> ink(n);
  for (std::size_t k = 0; k < n; ++k) ink[k] = k % 2 == 0 || pattern[k] <= merge;
  if (!detail::every_point() && least_dashes(counted, n, period, area) > double(lim.max_dashes)) return std::nullopt;
  DashWalk walk(pattern, period, phase, std::move(ink), area, lim);
  for (const auto& p : polys)
    if (!walk.poly(p)) return std::nullopt;
  return std::move(walk).path();
}

// Strokes: the runs of each polyline inside r. A closed polyline is walked from a vertex
// outside r so that no run starts at a corner that should be a join.
std::vector<Poly> cut_polylines(const std::vector<Poly>& polys, const Rect& r) {
  std::vector<Poly> out;
  for (const auto& src : polys) {
    if (std::all_of(src.pts.begin(), src.pts.end(), [&](Point p) { return inside(p, r); })) {
      out.push_back(src);
      continue;
    }
    Poly p = src;
    if (p.closed) {
      auto it = std::find_if(p.pts.begin(), p.pts.end(), [&](Point q) { return !inside(q, r); });
      std::rotate(p.pts.begin(), it, p.pts.end());
      p.pts.push_back(p.pts.front());
      p.closed = false;
    }
    Poly run;
    each_segment(p, [&](Point a, Point b) {
      auto t = clip_segment(a, b, r);
      if (!t) return;
      const Point s = a.lerp(b, t->first), e = a.lerp(b, t->second);
      if (run.pts.empty() || run.pts.back() != s || t->first > 0) {
        if (run.pts.size() > 1) out.push_back(std::move(run));
        run = {{s}, false};
      }
      run.pts.push_back(e);
    });
    if (run.pts.size() > 1) out.push_back(std::move(run));
  }
  return out;
}

// ---- drawing ----

void to_native(u8* px) {
  const std::uint32_t v = std::uint32_t{px[3]} << 24 | std::uint32_t{px[0]} << 16 |
                          std::uint32_t{px[1]} << 8 | px[2];
  std::memcpy(px, &v, 4);
}

void from_native(u8* px) {
  std::uint32_t v;
  std::memcpy(&v, px, 4);
  px[0] = u8(v >> 16), px[1] = u8(v >> 8), px[2] = u8(v), px[3] = u8(v >> 24);
}

void add_path(cairo_t* cr, const BezPath& path) {
  cairo_new_path(cr);
  Point cur{};
  for (const auto& el : path.elements())
    std::visit(overloaded{[&](const geometry::MoveTo& e) { cairo_move_to(cr, e.p.x, e.p.y); cur = e.p; },
                          [&](const geometry::LineTo& e) { cairo_line_to(cr, e.p.x, e.p.y); cur = e.p; },
                          [&](const geometry::QuadTo& e) {
                            const auto c = geometry::QuadBez{cur, e.p1, e.p2}.raise();
                            cairo_curve_to(cr, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
                            cur = e.p2;
                          },
                          [&](const geometry::CurveTo& e) {
                            cairo_curve_to(cr, e.p1.x, e.p1.y, e.p2.x, e.p2.y, e.p3.x, e.p3.y);
                            cur = e.p3;
                          },
                          [&](const geometry::ClosePath&) { cairo_close_path(cr); }},
               el);
}

struct Job {
  const BezPath& path;
  cairo_pattern_t* pattern;
  const Stroke* stroke;  // none for a fill
  FillRule rule;
  double margin;         // how far the ink can reach beyond the path's points
  const Shader& shader;  // what `pattern` was made of: a band on another thread makes its own
};

// The cap a `DrawThreads` of this thread sets; 0 for none.
thread_local unsigned draw_threads_cap = 0;
// The windows a `ClearOutside` of this thread sets; none (empty data) for none.
thread_local std::span<const Rect> clear_outside{};
thread_local bool clear_outside_on = false;
// Whether the windows are transparent too (until the next drawing).
thread_local bool clear_inside = false;
// Below this many pixels a drawing stays on the calling thread.
constexpr std::uint64_t kPixelsPerThread = std::uint64_t{1} << 18;
constexpr unsigned kMaxThreads = 8;
// A path of more elements than this (curves counted as several) is drawn in bands of rows, each
// from its own elements.
constexpr std::size_t kElementsPerBand = 1 << 15;
constexpr std::uint64_t kMaxBands = 32;

// One tile of the data, through its own cairo surface and context.
void draw_tile(std::span<u8> data, std::size_t stride, std::uint32_t tx, std::uint32_t ty, std::uint32_t tw,
               std::uint32_t th, const BezPath& path, cairo_pattern_t* pattern, const Job& job) {
  cairo_surface_t* surf = cairo_image_surface_create_for_data(data.data() + ty * stride + std::size_t{tx} * 4,
                                                              CAIRO_FORMAT_ARGB32, int(tw), int(th), int(stride));
  if (cairo_surface_status(surf) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(surf);
    cairo_translate(cr, -double(tx), -double(ty));
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_source(cr, pattern);
    add_path(cr, path);
    if (job.stroke) {
      const Stroke& s = *job.stroke;
      cairo_set_line_width(cr, s.width);
      cairo_set_miter_limit(cr, s.miter_limit);
      cairo_set_line_cap(cr, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
      cairo_stroke(cr);
    } else {
      cairo_set_fill_rule(cr, job.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surf);
  }
  cairo_surface_destroy(surf);
}

// The part of a w × h pixmap a drawing may touch: its path's box grown by the job's margin.
struct Area {
  std::span<u8> data;
  std::size_t stride;
  std::uint32_t bx0, by0, bx1, by1;

  // Rows [y0, y1) of the area's columns through f (to cairo's order or back).
  void convert_rows(void (*f)(u8*), std::uint32_t y0, std::uint32_t y1) const {
    for (std::uint32_t y = y0; y < y1; ++y) {
      u8* row = data.data() + y * stride;
      for (std::uint32_t x = bx0; x < bx1; ++x) f(row + std::size_t{x} * 4);
    }
  }
};

// How a drawing is split: over `bands` bands of rows on `threads` threads, or (one band) by tiles.
struct Split {
  unsigned threads = 1;
  std::uint32_t bands = 1;
};

// A path within reach of one tile is drawn whole; the rows of that tile may then be drawn in
// bands on several threads, each band a tile of its own: cairo samples every pixel from the
// device-space outline alone, so a tile's pixels are those of the whole drawing.
Split split_of(const Area& a, const Job& job, bool whole) {
  Split s;
  const std::uint32_t bw = a.bx1 - a.bx0, bh = a.by1 - a.by0;
  if (!(bw <= kTile && bh <= kTile && whole)) return s;
  // Asked once: glibc reads /sys for it on every call, which a drawing of many small shapes
  // (markers' instances) paid in system time.
  static const unsigned hw = platform::sys::usable_cores();
  const unsigned cap = draw_threads_cap ? std::min(draw_threads_cap, hw) : hw;
  const std::uint64_t useful = std::max<std::uint64_t>(1, std::uint64_t{bw} * bh / kPixelsPerThread);
  s.threads = unsigned(std::min<std::uint64_t>({cap, kMaxThreads, useful, bh}));
  s.bands = s.threads;
  // A path of many elements is drawn in bands of about kElementsPerBand each, on however
  // many threads there are: cairo holds only one band's outline at a time on each, and the
  // bands (so the pixels) do not depend on the thread count.
  // A curve costs cairo's stroker about as much as a dozen lines, in time and memory.
  std::uint64_t weight = 0;
  for (const auto& el : job.path.elements())
    weight += std::holds_alternative<geometry::CurveTo>(el) || std::holds_alternative<geometry::QuadTo>(el) ? 12 : 1;
  const std::uint64_t heavy = (weight + kElementsPerBand - 1) / kElementsPerBand;
  if (heavy > s.bands) {
    // Where the elements reach many bands each, fewer bands share the path better; never fewer
    // than a machine of kMaxThreads would draw on, so the bands do not depend on this one's.
    const auto most = std::uint32_t(std::min<std::uint64_t>({kMaxBands, heavy, bh}));
    const auto least = std::uint32_t(std::min<std::uint64_t>({kMaxThreads, useful, bh}));
    s.bands = std::max(least, detail::bands_for_reach(job.path, double(a.by0), bh, most, job.margin + 2));
  }
  return s;
}

void draw_in_bands(const Area& a, const Job& job, Split s) {
  const std::uint32_t bw = a.bx1 - a.bx0, bh = a.by1 - a.by0;
  const std::uint32_t rows = (bh + s.bands - 1) / s.bands;
  const std::uint32_t bands = (bh + rows - 1) / rows;
  const unsigned threads = std::min(s.threads, unsigned(bands));
  // Each band draws only the elements that reach its rows (see bands.cpp): the path is not
  // drawn whole once a band, which cost the time and the memory of it as many times.
  std::optional<std::vector<BezPath>> parts;
  if (!detail::whole_bands())
    parts = detail::band_paths(job.path, job.stroke != nullptr, double(a.bx0), double(a.by0), rows, bands,
                               job.margin + 2);
  auto band = [&](std::uint32_t k, cairo_pattern_t* pattern) {
    const std::uint32_t y0 = a.by0 + k * rows, y1 = std::min(a.by1, y0 + rows);
    const BezPath& path = parts ? (*parts)[k] : job.path;
    if (path.empty()) return;
    // Each band converts its own rows to cairo's order and back, on its own thread.
    a.convert_rows(to_native, y0, y1);
    draw_tile(a.data, a.stride, a.bx0, y0, bw, y1 - y0, path, pattern, job);
    a.convert_rows(from_native, y0, y1);
  };
  // Thread t draws the bands t, t + threads, …
  auto hacer = [&](unsigned t, cairo_pattern_t* pattern) {
    for (std::uint32_t k = t; k < bands; k += threads) band(k, pattern);
  };
  std::vector<std::thread> others;
  std::vector<PatternPtr> patterns;
  for (unsigned t = 1; t < threads; ++t) patterns.push_back(make_pattern(job.shader));
  unsigned started = 1;
  try {
    for (; started < threads; ++started) others.emplace_back(hacer, started, patterns[started - 1].get());
  } catch (...) {
    // The bands of a thread that could not start are drawn here.
    for (unsigned t = started; t < threads; ++t) hacer(t, job.pattern);
  }
  hacer(0, job.pattern);
  for (auto& t : others) t.join();
}

void draw(std::span<u8> data, std::uint32_t w, std::uint32_t h, const Job& job) {
  const auto box = job.path.control_box();
  if (!box) return;
  const Rect ink = box->inflate(job.margin, job.margin);
  const Rect band = ink.intersect({0, 0, double(w), double(h)});
  if (band.is_empty()) return;
  const Area a{data, std::size_t{w} * 4, numeric::saturar<std::uint32_t>(std::floor(band.x0)),
               numeric::saturar<std::uint32_t>(std::floor(band.y0)),
               std::min(w, numeric::saturar<std::uint32_t>(std::ceil(band.x1))),
               std::min(h, numeric::saturar<std::uint32_t>(std::ceil(band.y1)))};
  const std::uint32_t bx0 = a.bx0, by0 = a.by0, bx1 = a.bx1, by1 = a.by1;

  // A clear pixmap has nothing to put into cairo's order before its first drawing.
  const bool clear_before = clear_outside_on && std::exchange(clear_inside, false);
  auto convert = [&](void (*f)(u8*)) {
    if (!clear_outside_on) return a.convert_rows(f, by0, by1);
    if (f == to_native && clear_before) return;
    // Zeros read the same in either order: only the windows can hold other bytes.
    for (const Rect& v : clear_outside) {
      const auto x0 = std::uint32_t(std::clamp(std::floor(v.x0), double(bx0), double(bx1)));
      const auto x1 = std::uint32_t(std::clamp(std::ceil(v.x1), double(x0), double(bx1)));
      const auto y0 = std::uint32_t(std::clamp(std::floor(v.y0), double(by0), double(by1)));
      const auto y1 = std::uint32_t(std::clamp(std::ceil(v.y1), double(y0), double(by1)));
      for (std::uint32_t y = y0; y < y1; ++y) {
        u8* row = data.data() + y * a.stride;
        for (std::uint32_t x = x0; x < x1; ++x) f(row + std::size_t{x} * 4);
      }
    }
  };

  auto entero = [&](const Rect& tile) {
    return box->x0 >= tile.x0 - kReach && box->y0 >= tile.y0 - kReach && box->x1 <= tile.x1 + kReach &&
           box->y1 <= tile.y1 + kReach;
  };
  const Split s = split_of(a, job, entero(Rect{double(bx0), double(by0), double(bx1), double(by1)}));
  if (s.bands > 1) return draw_in_bands(a, job, s);

  convert(to_native);
  for (std::uint32_t ty = by0; ty < by1; ty += kTile) {
    for (std::uint32_t tx = bx0; tx < bx1; tx += kTile) {
      const std::uint32_t tw = std::min(kTile, bx1 - tx), th = std::min(kTile, by1 - ty);
      const Rect tile{double(tx), double(ty), double(tx) + tw, double(ty) + th};
      const BezPath* path = &job.path;
      BezPath cut;
      if (!entero(tile)) {
        // Flattened for this tile's cut: the far pieces it drops are never made.
        const Rect guard = tile.inflate(job.margin + 2, job.margin + 2);
        const auto flat = detail::flat_polylines(job.path, kFlatTolerance, guard);
        cut = to_path(job.stroke ? cut_polylines(flat, guard) : cut_rings(flat, guard));
        path = &cut;
      }
      draw_tile(data, a.stride, tx, ty, tw, th, *path, job.pattern, job);
    }
  }
  convert(from_native);
}

// The farthest that any point of the path (end or control point) lies from a corner of a
// w × h pixmap; none for a path that draws nothing.
std::optional<double> farthest(const BezPath& path, double w, double h) {
  double far = 0;
  bool draws = false;
  auto at = [&](Point p) {
    for (const double x : {0.0, w})
      for (const double y : {0.0, h}) far = std::max(far, std::hypot(x - p.x, y - p.y));
  };
  for (const auto& el : path.elements())
    std::visit(overloaded{[&](const geometry::MoveTo& e) { at(e.p); },
                          [&](const geometry::LineTo& e) { at(e.p), draws = true; },
                          [&](const geometry::QuadTo& e) { at(e.p1), at(e.p2), draws = true; },
                          [&](const geometry::CurveTo& e) { at(e.p1), at(e.p2), at(e.p3), draws = true; },
                          [&](const geometry::ClosePath&) {}},
               el);
  if (!draws) return std::nullopt;
  return far;
}

// The unit direction of v, none for a zero vector; scaled first so that no square overflows.
std::optional<geometry::Vec2> unit(geometry::Vec2 v) {
  const double m = std::max(std::abs(v.x), std::abs(v.y));
  if (!(m > 0) || !std::isfinite(m)) return std::nullopt;
  v = v / m;
  return v / v.length();
}

// Calls f(in, out) with the unit directions meeting at every corner where cairo joins two
// segments: between consecutive elements of a subpath and where a closed one closes. Elements
// of length 0 are passed over, as cairo passes over them.
template <class F>
void each_corner(const BezPath& path, F&& f) {
  using geometry::Vec2;
  Point start{}, cur{};
  std::optional<Vec2> first, last;
  // An element from cur through pts: its tangents at both ends, from its first and last
  // control points that differ from its ends.
  auto element = [&](std::initializer_list<Point> pts) {
    std::optional<Vec2> in, out;
    for (const Point p : pts)
      if (!in) in = unit(p - cur);
    const Point end = *(pts.end() - 1);
    for (auto it = pts.end() - 1; it != pts.begin() && !out;) out = unit(end - *--it);
    if (!out) out = unit(end - cur);
    cur = end;
    if (!in || !out) return;
    if (last) f(*last, *in);
    else first = in;
    last = out;
  };
  for (const auto& el : path.elements())
    std::visit(overloaded{[&](const geometry::MoveTo& e) { start = cur = e.p, first = last = std::nullopt; },
                          [&](const geometry::LineTo& e) { element({e.p}); },
                          [&](const geometry::QuadTo& e) { element({e.p1, e.p2}); },
                          [&](const geometry::CurveTo& e) { element({e.p1, e.p2, e.p3}); },
                          [&](const geometry::ClosePath&) {
                            element({start});
                            if (first && last) f(*last, *first);
                            cur = start, first = last = std::nullopt;
                          }},
               el);
}

struct Corners {
  double miter = 1;  // the longest miter drawn, over the half width
  double bevel = 1;  // the least cos(turn / 2) of a bevelled corner with any area
};

// What the corners of the path make of a stroke's joins. A miter within a millionth of its
// limit counts as both, since cairo decides it on rounded coordinates.
Corners corners(const BezPath& path, const Stroke& s) {
  Corners c;
  each_corner(path, [&](geometry::Vec2 in, geometry::Vec2 out) {
    const double k = std::clamp(1 + in.dot(out), 0.0, 2.0);  // 1 + cos(turn)
    if (s.join == LineJoin::Round) return;
    const double ml = s.miter_limit * (1 + 1e-6);
    const bool mitred = s.join == LineJoin::Miter && 2 <= ml * ml * k;
    if (mitred) c.miter = std::max(c.miter, std::sqrt(2 / k));
    const double lim = s.miter_limit * (1 - 1e-6);
    if (!mitred || !(2 <= lim * lim * k))
      if (k > 0) c.bevel = std::min(c.bevel, std::sqrt(k / 2));
  });
  return c;
}

bool dash_usable(const std::vector<double>& d) {
  if (d.empty() || d.size() % 2 != 0) return false;
  double sum = 0;
  for (double v : d) {
    if (!(v >= 0)) return false;
    sum += v;
  }
  return sum > 0 && std::isfinite(sum);
}

}  // namespace

bool shader_is_usable(const Shader& s) { return usable(s); }

DrawThreads::DrawThreads(unsigned threads) noexcept : previous_(draw_threads_cap) {
  draw_threads_cap = std::max(1u, threads);
}
DrawThreads::~DrawThreads() { draw_threads_cap = previous_; }

ClearOutside::ClearOutside(std::span<const geometry::Rect> windows, bool clear) noexcept
    : previous_(clear_outside), previous_on_(clear_outside_on), previous_clear_(clear_inside) {
  clear_outside = windows;
  clear_outside_on = true;
  clear_inside = clear;
}
ClearOutside::~ClearOutside() {
  clear_outside = previous_;
  clear_outside_on = previous_on_;
  clear_inside = previous_clear_;
}

void Pixmap::fill_path(const BezPath& path, const Shader& shader, FillRule rule) {
  if (path.empty() || !path.is_finite() || !usable(shader)) return;
  PatternPtr pattern = make_pattern(shader);
  draw(data_, width_, height_, {path, pattern.get(), nullptr, rule, 1, shader});
}

void Pixmap::stroke_path(const BezPath& path, const Shader& shader, const Stroke& stroke) {
  if (path.empty() || !path.is_finite() || !usable(shader)) return;
  if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return;
  Stroke s = stroke;
  // cairo takes a limit below 1 as always bevelling, which is what such a limit means.
  if (!(s.miter_limit >= 1)) s.miter_limit = 1;
  if (!std::isfinite(s.miter_limit)) s.miter_limit = 1e6;
  // Once every point of the pixmap lies within the pen's half width r of every point of the
  // path, each piece of a solid stroke shows there a shape that no wider pen changes: a
  // segment's body is the band between the normals at its ends; a square cap (and a round
  // one, which then covers what the square covers) is the half-plane past its end; a round
  // join or the fan between the pieces of a curve, the wedge between the two normals; a
  // miter, that wedge too, since its outer edges are the pen's edges, at r from the corner.
  // Only a bevel moves: its cut lies r·cos(turn / 2) from the corner, and shows the same
  // wedge once that passes the pixmap's reach as well (a bevel of a full turn back has no
  // area). So a pen past all of these draws what the narrowest of them draws, which cairo
  // holds in its fixed point and draws quickly; a round pen of radius 10^12 has millions of
  // vertices, and outlines past 2^23 pixels wrap around.
  // Round joins go to the narrowest such pen, whose pixels cairo gives byte for byte. Other
  // joins only past a half width of 2^16, where cairo's pens are still quick, and to no less:
  // cairo rounds a pen's far corners to 1/256 pixel, which moves the pixels of slanted ends
  // by a level or a few between two pens, and a stroke must not draw differently on a small
  // pixmap than on a large one.
  constexpr double kWidePen = 1 << 16;
  if (const auto far = dash_usable(s.dash) ? std::nullopt : farthest(path, width_, height_);
      far && s.width / 2 > *far + 4) {
    // A round cap past the reach is drawn as the square one it then equals.
    if (s.cap == LineCap::Round) s.cap = LineCap::Square;
    if (s.join == LineJoin::Round) {
      s.width = 2 * (*far + 4);
    } else if (s.width / 2 > kWidePen) {
      const Corners c = corners(path, s);
      const double reach = std::max(kWidePen, c.bevel < 1 ? (*far + 4) / c.bevel * 1.01 : *far + 4);
      if (s.width / 2 > reach) s.width = 2 * reach;
    }
  }
  // The stroke's reach past the path: with a limit far above any miter of the path, the
  // longest miter the path has (the band drawn and the dashes walked follow it). cairo bounds
  // its work by the limit, not by the miters there are, so it gets one just above them: every
  // corner mitred before still is, and no other is.
  double join = s.join == LineJoin::Miter ? s.miter_limit : 1;
  if (s.width / 2 * join > kReach) {
    join = corners(path, s).miter;
    s.miter_limit = std::min(s.miter_limit, join * (1 + 1e-3));
  }
  // A pen this wide on a path that reaches as far (the narrowing above left it so): no
  // outline of it fits cairo's fixed point around a tile, so it is drawn at the widest pen
  // whose outline does.
  constexpr double kWidestPen = 1 << 21;
  if (s.width > kWidestPen) s.width = kWidestPen / join;
  const double cap = s.cap == LineCap::Square ? std::sqrt(2.0) : 1;
  const double margin = s.width / 2 * std::max(join, cap) + 1;

  BezPath dashed;
  const BezPath* outline = &path;
  if (dash_usable(s.dash)) {
    // The widest gap the caps close (see dash), in pixels.
    const double r = s.width / 2;
    const double merge = s.cap == LineCap::Square  ? s.width
                         : s.cap == LineCap::Round ? std::max(1.0 / 256, 2 * std::sqrt(std::max(0.0, r / 16 - 1.0 / 1024)))
                                                   : 1.0 / 256;
    bool solid = true;
    for (std::size_t k = 1; k < s.dash.size(); k += 2) solid = solid && s.dash[k] <= merge;
    if (!solid) {
      const Rect area = Rect{0, 0, double(width_), double(height_)}.inflate(margin + 2, margin + 2);
      const DashLimits lim{
          s.cap == LineCap::Round ? std::min(kMaxDashes, std::size_t(kRoundCapBudget / std::max(1.0, s.width)))
                                  : kMaxDashes,
          kMaxOverlap * area.area(), s.width, s.cap == LineCap::Butt ? 0.0 : s.width};
      std::vector<Poly> near;
      const auto polys = detail::flat_polylines_until(path, kFlatTolerance, area, &near);
      auto dashes = dash(polys, near.empty() ? polys : near, s.dash, s.dash_offset, area, merge, lim);
      if (!dashes) return;
      dashed = std::move(*dashes);
      outline = &dashed;
    }
  }
  PatternPtr pattern = make_pattern(shader);
  draw(data_, width_, height_, {*outline, pattern.get(), &s, FillRule::NonZero, margin, shader});
}

}  // namespace platform::pixmap

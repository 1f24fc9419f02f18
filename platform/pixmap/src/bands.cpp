// Cutting a path for the bands of rows it is drawn in. cairo finds a pixel's coverage from the
// outline's edges on that pixel's rows alone, so an element that lies wholly beyond a band's
// rows (by more than the ink reaches from it) changes nothing there: each band is handed only
// the elements that reach it, and the pixels are the whole path's. What would otherwise move:
// - cairo merges consecutive collinear lines into one (in its 24.8 fixed point), and a merged
//   line is rounded from its own ends: such runs are kept or left out together;
// - cairo draws rectilinear paths by another route: a band keeps the original's kind;
// - a fill's ring must stay closed with the same winding on the band's rows: the part left
//   out is replaced by a detour through rows beyond the reach on the side it went to;
// - a stroke's joins where elements are left out lie beyond the reach, and so do the caps
//   that come instead, but a closed subpath's join at its start must stay a join.
#include "bands.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace platform::pixmap::detail {

namespace {

using geometry::BezPath;
using geometry::PathEl;
using geometry::Point;

thread_local bool whole_bands_on = false;

struct Fixed {
  std::int64_t x, y;
  friend bool operator==(Fixed, Fixed) = default;
};

// cairo's conversion of a device coordinate: to the nearest 1/256, ties to even, 32 bits.
std::int64_t fixed(double v) { return std::int32_t(std::uint32_t(std::int64_t(std::nearbyint(v * 256)))); }

// Elements cairo draws as one piece; a million of them for a million segments, so kept small.
struct Unit {
  std::uint32_t first, count;  // elements of the path
  float ymin, ymax;            // rounded outwards
  bool bent;                   // a curve or a slanted line, as cairo sees it
  bool degenerate;             // of no length in cairo's fixed point: no join is made at it
};

float down(double v) {
  float f = float(v);
  return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
float up(double v) {
  float f = float(v);
  return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

struct Subpath {
  Point start, end;
  std::uint32_t first_unit, end_unit;  // [first, end)
  bool closed;                         // ends in an explicit close (its unit is the last)
};

}  // namespace

void set_whole_bands(bool on) { whole_bands_on = on; }
bool whole_bands() { return whole_bands_on; }

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Where an element other than a close ends.
Point end_of(const PathEl& el, Point otherwise) {
  Point p = otherwise;
  std::visit([&](const auto& e) {
    using E = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<E, geometry::QuadTo>) p = e.p2;
    else if constexpr (std::is_same_v<E, geometry::CurveTo>) p = e.p3;
    else if constexpr (!std::is_same_v<E, geometry::ClosePath>) p = e.p;
  }, el);
  return p;
}

// What one band is handed, as it is built.
struct Band {
  std::vector<PathEl> out;
  std::vector<PathEl> first_run;  // strokes: the run from the subpath's first unit
  std::int64_t sp = -1;
  std::uint32_t last = kNone;  // last unit taken
  bool gap = false;            // strokes: some unit of this subpath left out
  bool in_first = false;       // strokes: the run being drawn is first_run
  bool close_taken = false;    // strokes: the close was drawn as a line after a gap
  bool whole = false;          // strokes: the closed subpath, nothing left out
  bool bent = false;           // holds a curve or a slanted line
};

// The cut of one path: its elements grouped into the units cairo draws as one piece, the bands
// each unit reaches, then each band's part.
class Cut {
 public:
  Cut(const BezPath& path, bool stroke, double x0, double y0, std::uint32_t rows, std::uint32_t bands, double reach)
      : src(path.elements()), stroke(stroke), x0(x0), y0(y0), rows(rows), bands(bands), reach(reach), out(bands) {}

  std::vector<BezPath> run() {
    group_units();
    band_masks();
    if (stroke) grow_to_joins();
    reserve_bands();
    for (std::size_t sp = 0; sp < subpaths.size(); ++sp) {
      const Subpath& s = subpaths[sp];
      for (std::uint32_t k = s.first_unit; k < s.end_unit; ++k)
        for (std::uint32_t m = mask[k]; m != 0; m &= m - 1) take(std::uint32_t(std::countr_zero(m)), std::int64_t(sp), k);
    }
    std::vector<BezPath> paths;
    paths.reserve(bands);
    for (std::uint32_t b = 0; b < bands; ++b) {
      finish(b);
      Band& bd = out[b];
      if (!bd.out.empty() && !rectilinear && !bd.bent) {
        // Something of the path left out made the rest rectilinear: a bend beyond the reach
        // keeps cairo on the path's own route.
        const double y = band_top(b) - reach - 8;
        bd.out.push_back(geometry::MoveTo{{x0, y}});
        bd.out.push_back(geometry::CurveTo{{x0 + 1, y - 1}, {x0 + 2, y - 1}, {x0 + 3, y}});
      }
      paths.emplace_back(std::move(bd.out));
    }
    return paths;
  }

 private:
  Fixed fx(Point p) const { return Fixed{fixed(p.x - x0), fixed(p.y - y0)}; }
  double band_top(std::uint32_t b) const { return y0 + double(b) * rows; }
  bool beyond_above(const Unit& u, std::uint32_t b) const { return u.ymax < band_top(b) - reach; }

  // ---- The elements grouped into units ----

  void group_units() {
    units.reserve(src.size());
    for (index = 0; index < src.size(); ++index) {
      const PathEl& el = src[index];
      if (const auto* m = std::get_if<geometry::MoveTo>(&el)) {
        end_subpath(pen);
        cur = pen = start = m->p;
        begin_subpath(m->p);
        continue;
      }
      if (const auto* l = std::get_if<geometry::LineTo>(&el)) {
        const Fixed a = fx(pen), b = fx(l->p);
        const bool slanted = a.x != b.x && a.y != b.y;
        if (slanted) rectilinear = false;
        add_unit(l->p, {}, true, a == b, slanted);
        cur = l->p;
      } else if (const auto* q = std::get_if<geometry::QuadTo>(&el)) {
        const auto c = geometry::QuadBez{cur, q->p1, q->p2}.raise();
        add_curve(c.p1, c.p2, c.p3);
        cur = q->p2;
      } else if (const auto* c = std::get_if<geometry::CurveTo>(&el)) {
        add_curve(c->p1, c->p2, c->p3);
        cur = c->p3;
      } else {
        add_close();
      }
    }
    end_subpath(pen);
  }

  void add_curve(Point p1, Point p2, Point p3) {
    const bool deg = fx(pen) == fx(p1) && fx(pen) == fx(p2) && fx(pen) == fx(p3);
    if (!deg) rectilinear = false;
    add_unit(p3, {p1, p2}, false, deg, !deg);
  }

  void add_close() {
    if (!open) begin_subpath(pen);
    const Fixed a = fx(pen), b = fx(start);
    const bool slanted = a.x != b.x && a.y != b.y;
    if (slanted) rectilinear = false;
    // The closing line is a unit of its own: kept apart from the lines before it, since a band
    // emits it differently from them.
    line_run = false;
    add_unit(start, {}, false, a == b, slanted);
    line_run = false;
    subpaths.back().closed = true;
    end_subpath(start);
  }

  void end_subpath(Point end) {
    if (!open) return;
    if (!subpaths.empty() && subpaths.back().end_unit == kNone) {
      Subpath& s = subpaths.back();
      s.end_unit = std::uint32_t(units.size());
      s.end = end;
      if (!stroke && !s.closed) {
        const Fixed a = fx(end), b = fx(s.start);
        if (a.x != b.x && a.y != b.y) rectilinear = false;
      }
    }
    open = false;
    line_run = false;
  }

  void begin_subpath(Point p) {
    subpaths.push_back({p, p, std::uint32_t(units.size()), kNone, false});
    open = true;
    line_run = false;
  }

  // An element to `to` (controls `ctrl`), merged into the last unit where cairo would merge it.
  void add_unit(Point to, std::initializer_list<Point> ctrl, bool line, bool degenerate, bool bent) {
    if (!open) begin_subpath(pen);
    double lo = std::min(pen.y, to.y), hi = std::max(pen.y, to.y);
    for (const Point c : ctrl) lo = std::min(lo, c.y), hi = std::max(hi, c.y);
    const Fixed d{fx(to).x - fx(pen).x, fx(to).y - fx(pen).y};
    bool merges = false;
    if (line_run && (line || degenerate)) {
      if (degenerate || (d.x == 0 && d.y == 0) || (run_dir.x == 0 && run_dir.y == 0))
        merges = true;
      else
        merges = run_dir.y * d.x == d.y * run_dir.x;  // collinear (either way: kept together)
    }
    if (merges) {
      Unit& u = units.back();
      ++u.count;
      u.ymin = std::min(u.ymin, down(lo)), u.ymax = std::max(u.ymax, up(hi));
      u.bent = u.bent || bent;
      u.degenerate = u.degenerate && degenerate;
    } else {
      units.push_back({index, 1, down(lo), up(hi), bent, degenerate});
    }
    line_run = line || degenerate;
    if (line && (d.x != 0 || d.y != 0)) run_dir = d;
    else if (!merges) run_dir = {0, 0};
    pen = to;
  }

  // ---- The bands each unit reaches ----

  // As bits, each unit tested against each band's own rows exactly.
  void band_masks() {
    const double span = double(rows);
    mask.assign(units.size(), 0);
    for (std::size_t k = 0; k < units.size(); ++k) {
      const Unit& u = units[k];
      const double lo = (u.ymin - reach - y0) / span, hi = (u.ymax + reach - y0) / span;
      if (!(hi >= 0) || !(lo < double(bands))) continue;
      const std::uint32_t b0 = lo <= 0 ? 0 : std::uint32_t(lo);
      const std::uint32_t b1 = hi >= double(bands - 1) ? bands - 1 : std::uint32_t(hi);
      for (std::uint32_t b = b0; b <= b1; ++b) {
        const double t = band_top(b), bottom = t + span;
        if (u.ymax < t - reach || u.ymin > bottom + reach) continue;
        mask[k] |= std::uint32_t{1} << b;
      }
    }
  }

  // A stroke's outline runs from join to join: each unit kept brings the units on either side
  // up to the first that has a length (cairo joins across the others), so that the joins at
  // both its ends are the whole path's. Those neighbours lie beyond the reach, and so do the
  // caps that end them. A closed subpath wraps around.
  void grow_to_joins() {
    std::vector<std::uint32_t> grown(mask);
    for (const Subpath& s : subpaths) {
      const std::uint32_t n = s.end_unit - s.first_unit;
      if (n == 0) continue;
      const std::uint32_t laps = s.closed ? 2 : 1;
      std::uint32_t carry = 0;
      for (std::uint32_t i = 0; i < laps * n; ++i) {
        const std::uint32_t k = s.first_unit + i % n;
        grown[k] |= carry;
        carry = units[k].degenerate ? carry | mask[k] : mask[k];
      }
      carry = 0;
      for (std::uint32_t i = 0; i < laps * n; ++i) {
        const std::uint32_t k = s.end_unit - 1 - i % n;
        grown[k] |= carry;
        carry = units[k].degenerate ? carry | mask[k] : mask[k];
      }
    }
    mask = std::move(grown);
  }

  // Each band's elements reserved at once (a few more for the moves, detours and closes a
  // subpath may add): grown by doubling, a million elements leave as much again behind.
  void reserve_bands() {
    std::vector<std::size_t> n(bands, 0);
    for (const Subpath& s : subpaths) {
      std::uint32_t seen = 0;
      for (std::uint32_t k = s.first_unit; k < s.end_unit; ++k) {
        for (std::uint32_t m = mask[k]; m != 0; m &= m - 1) n[std::size_t(std::countr_zero(m))] += units[k].count + 1;
        seen |= mask[k];
      }
      for (std::uint32_t m = seen; m != 0; m &= m - 1) n[std::size_t(std::countr_zero(m))] += 8;
    }
    for (std::uint32_t b = 0; b < bands; ++b) out[b].out.reserve(n[b]);
  }

  // ---- Each band's part ----

  // Element i as add_path hands it to cairo: a quadratic raised from add_path's own current
  // point, the end of the element before it that is not a close.
  PathEl element(std::uint32_t i) const {
    const auto* q = std::get_if<geometry::QuadTo>(&src[i]);
    if (!q) return src[i];
    Point from{};
    for (std::uint32_t j = i; j-- > 0;) {
      if (std::holds_alternative<geometry::ClosePath>(src[j])) continue;
      from = end_of(src[j], from);
      break;
    }
    const auto c = geometry::QuadBez{from, q->p1, q->p2}.raise();
    return geometry::CurveTo{c.p1, c.p2, c.p3};
  }
  // Where unit k of subpath s ends and begins.
  Point unit_to(const Subpath& s, std::uint32_t k) const {
    const Unit& u = units[k];
    return end_of(src[u.first + u.count - 1], s.start);
  }
  Point unit_from(const Subpath& s, std::uint32_t k) const { return k == s.first_unit ? s.start : unit_to(s, k - 1); }

  void emit_unit(std::vector<PathEl>& to, Band& bd, const Unit& u) const {
    for (std::uint32_t i = 0; i < u.count; ++i) to.push_back(element(u.first + i));
    bd.bent = bd.bent || u.bent;
  }

  // A fill's detour from a to b through rows beyond the band on one side, never merged with
  // the lines around it: a curve, or for a rectilinear path lines along the axes.
  void detour(Band& bd, Point a, Point b, bool above) const {
    const double y = above ? std::floor(std::min(a.y, b.y)) - 1 : std::ceil(std::max(a.y, b.y)) + 1;
    if (rectilinear) {
      bd.out.push_back(geometry::LineTo{{a.x, y}});
      bd.out.push_back(geometry::LineTo{{b.x, y}});
      bd.out.push_back(geometry::LineTo{b});
    } else {
      bd.out.push_back(geometry::CurveTo{{a.x, y}, {b.x, y}, b});
      bd.bent = true;
    }
  }

  // The end of band b's part of its current subpath.
  void finish(std::uint32_t b) {
    Band& bd = out[b];
    if (bd.sp < 0) return;
    const Subpath& s = subpaths[std::size_t(bd.sp)];
    if (!stroke) {
      if (bd.last + 1 != s.end_unit) {
        detour(bd, unit_to(s, bd.last), s.end, beyond_above(units[bd.last + 1], b));
        if (s.closed) bd.out.push_back(geometry::ClosePath{});
      }
    } else if (bd.close_taken && !bd.first_run.empty()) {
      // The close, drawn as a line, ends at the start: the first run goes on from there, so
      // the join at the start stays a join.
      bd.out.insert(bd.out.end(), bd.first_run.begin() + 1, bd.first_run.end());
    } else {
      bd.out.insert(bd.out.end(), bd.first_run.begin(), bd.first_run.end());
    }
    bd.first_run.clear();
    bd.sp = -1;
    bd.last = kNone;
  }

  // Unit k of subpath sp, taken into band b.
  void take(std::uint32_t b, std::int64_t sp, std::uint32_t k) {
    Band& bd = out[b];
    if (bd.sp != sp) {
      finish(b);
      bd.sp = sp;
      bd.last = kNone;
      bd.gap = bd.in_first = bd.close_taken = bd.whole = false;
      if (!stroke) bd.out.push_back(geometry::MoveTo{subpaths[std::size_t(sp)].start});
    }
    const Subpath& s = subpaths[std::size_t(sp)];
    if (!stroke) take_fill(bd, b, s, k);
    else take_stroke(bd, s, k);
  }

  // A fill's unit, a detour standing in for the units left out before it.
  void take_fill(Band& bd, std::uint32_t b, const Subpath& s, std::uint32_t k) {
    const std::uint32_t expected = bd.last == kNone ? s.first_unit : bd.last + 1;
    if (k != expected) {
      const Point from = bd.last == kNone ? s.start : unit_to(s, bd.last);
      detour(bd, from, unit_from(s, k), beyond_above(units[expected], b));
    }
    emit_unit(bd.out, bd, units[k]);
    bd.last = k;
  }

  // A stroke's unit: a new run after a gap, the close kept a close unless something was left
  // out, the first run held back to be joined after the close.
  void take_stroke(Band& bd, const Subpath& s, std::uint32_t k) {
    const Unit& u = units[k];
    const bool closing = s.closed && k + 1 == s.end_unit;
    const bool contiguous = bd.last != kNone && k == bd.last + 1;
    if (!contiguous && k != s.first_unit) bd.gap = true;
    auto target = [&]() -> std::vector<PathEl>& { return bd.in_first ? bd.first_run : bd.out; };
    bd.last = k;
    if (closing) {
      if (!bd.gap) {
        // Nothing left out: the close stays a close.
        bd.first_run.push_back(geometry::ClosePath{});
        return;
      }
      // After a gap the close is drawn as the line it is; one of no length draws nothing.
      const Point from = unit_from(s, k);
      const bool degenerate = fx(from) == fx(s.start);
      if (!contiguous) {
        bd.in_first = false;
        if (degenerate) return;
        bd.out.push_back(geometry::MoveTo{from});
      }
      if (!degenerate) target().push_back(geometry::LineTo{s.start});
      bd.bent = bd.bent || u.bent;
      bd.close_taken = !bd.in_first;
      return;
    }
    if (!contiguous) {
      bd.in_first = k == s.first_unit;
      target().push_back(geometry::MoveTo{unit_from(s, k)});
    }
    emit_unit(target(), bd, u);
  }

  const std::vector<PathEl>& src;
  const bool stroke;
  const double x0, y0;
  const std::uint32_t rows, bands;
  const double reach;
  std::vector<Unit> units;
  std::vector<Subpath> subpaths;
  std::vector<std::uint32_t> mask;  // the bands each unit reaches
  std::vector<Band> out;
  // While grouping: the element being read, add_path's point, cairo's current point, the
  // subpath's start; whether a subpath has begun; whether the last unit is a run of lines
  // cairo may merge the next line into, and that run's direction ((0, 0) while all are
  // degenerate).
  std::uint32_t index = 0;
  Point cur{}, pen{}, start{};
  bool open = false;
  bool line_run = false;
  Fixed run_dir{0, 0};
  bool rectilinear = true;  // as cairo judges the path for this drawing
};

}  // namespace

std::optional<std::vector<BezPath>> band_paths(const BezPath& path, bool stroke, double x0, double y0,
                                               std::uint32_t rows, std::uint32_t bands, double reach) {
  const auto& src = path.elements();
  if (bands == 0 || bands > 32 || src.empty() || !std::holds_alternative<geometry::MoveTo>(src.front())) return std::nullopt;
  return Cut(path, stroke, x0, y0, rows, bands, reach).run();
}

std::uint32_t bands_for_reach(const BezPath& path, double y0, std::uint32_t height, std::uint32_t bands,
                              double reach) {
  // Every halving is weighed in one pass: at most 32 bands, so six counts.
  constexpr int kCounts = 6;
  std::array<std::uint32_t, kCounts> rows{};
  std::array<std::uint32_t, kCounts> count{};
  std::array<std::uint64_t, kCounts> reached{};
  if (height == 0 || bands <= 1) return std::min<std::uint32_t>(bands, 1);
  int n = 0;
  for (std::uint32_t b = bands; b > 1 && n < kCounts; b /= 2, ++n) {
    rows[n] = (height + b - 1) / b;
    count[n] = (height + rows[n] - 1) / rows[n];
  }
  std::uint64_t weight = 0;
  Point at{0, y0}, start{0, y0};
  for (const auto& el : path.elements()) {
    double lo = at.y, hi = at.y;
    std::uint64_t w = 1;
    std::visit([&](const auto& e) {
      using E = std::decay_t<decltype(e)>;
      if constexpr (std::is_same_v<E, geometry::MoveTo>) {
        lo = hi = e.p.y;
        start = e.p;
      } else if constexpr (std::is_same_v<E, geometry::LineTo>) {
        lo = std::min(lo, e.p.y), hi = std::max(hi, e.p.y);
      } else if constexpr (std::is_same_v<E, geometry::QuadTo>) {
        lo = std::min({lo, e.p1.y, e.p2.y}), hi = std::max({hi, e.p1.y, e.p2.y});
        w = 12;
      } else if constexpr (std::is_same_v<E, geometry::CurveTo>) {
        lo = std::min({lo, e.p1.y, e.p2.y, e.p3.y}), hi = std::max({hi, e.p1.y, e.p2.y, e.p3.y});
        w = 12;
      } else {
        lo = std::min(lo, start.y), hi = std::max(hi, start.y);
      }
    }, el);
    at = std::holds_alternative<geometry::ClosePath>(el) ? start : end_of(el, at);
    // A move draws nothing.
    if (std::holds_alternative<geometry::MoveTo>(el)) continue;
    weight += w;
    // NaN and far ends reach every band, as they may in the cut.
    const double a = lo - y0 - reach, z = hi - y0 + reach;
    for (int j = 0; j < n; ++j) {
      const double last = double(count[j] - 1);
      const double k0 = std::isnan(a) ? 0 : std::clamp(std::floor(a / rows[j]), 0.0, last);
      const double k1 = std::isnan(z) ? last : std::clamp(std::floor(z / rows[j]), 0.0, last);
      reached[j] += w * std::uint64_t(std::max(0.0, k1 - k0) + 1);
    }
  }
  for (int j = 0; j < n; ++j)
    if (2 * reached[j] <= 3 * weight) return count[j];
  return 1;
}

}  // namespace platform::pixmap::detail

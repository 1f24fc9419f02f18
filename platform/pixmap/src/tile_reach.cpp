// The tiles a path's ink may reach, found from its outline before it is drawn, so that a long
// thin shape is drawn and kept by the few tiles it crosses rather than by its box.
#include <algorithm>
#include <cmath>

#include "platform/pixmap.hpp"

namespace platform::pixmap {

using geometry::Point;

namespace {

// Beyond this a point makes every tile reached: the sums below stay far from losing a pixel.
constexpr double kFar = double(1 << 22);
// Rounding in the clipping below is made up for by this much more reach.
constexpr double kSlack = 1.0 / 64;
// A curve is halved until its pieces' control boxes are this small, at most this deep.
constexpr double kPiece = 64;
constexpr int kDepth = 12;

}  // namespace

TileReach::TileReach(std::uint32_t width, std::uint32_t height, std::uint32_t tile, double reach)
    : width_(width), height_(height), tile_(std::max(1u, tile)), reach_(reach + kSlack) {
  if (!(reach >= 0) || !(reach < kFar)) all_ = true;
}

std::uint32_t TileReach::columns() const { return std::uint32_t((std::uint64_t{width_} + tile_ - 1) / tile_); }
std::uint32_t TileReach::rows() const { return std::uint32_t((std::uint64_t{height_} + tile_ - 1) / tile_); }

bool TileReach::far(Point p) const {
  return !(p.x >= -kFar && p.y >= -kFar && p.x <= width_ + kFar && p.y <= height_ + kFar);
}

void TileReach::mark(std::vector<Run>& out, double x0, double y0, double x1, double y1) const {
  const double t = tile_;
  const double r0 = std::floor((y0 - reach_) / t), r1 = std::floor((y1 + reach_) / t);
  // The pixels whose squares meet [x0 − reach, x1 + reach].
  const double a = std::floor(x0 - reach_), b = std::floor(x1 + reach_) + 1;
  const double rows_n = rows(), w = width_;
  if (r1 < 0 || b <= 0 || r0 >= rows_n || a >= w || r1 < r0 || b <= a) return;
  const auto ca = std::uint32_t(std::max(a, 0.0)), cb = std::uint32_t(std::min(b, w));
  for (auto r = std::uint32_t(std::max(r0, 0.0)), re = std::uint32_t(std::min(r1 + 1, rows_n)); r < re; ++r) {
    // Spans of one row marked one after another (a polyline's short strides) merge here.
    if (!out.empty() && out.back().row == r && out.back().c1 >= ca && cb >= out.back().c0) {
      out.back().c0 = std::min(out.back().c0, ca);
      out.back().c1 = std::max(out.back().c1, cb);
    } else {
      out.push_back({r, ca, cb});
    }
  }
}

void TileReach::mark_segment(std::vector<Run>& out, Point a, Point b) const {
  const double t = tile_;
  const double ylo = std::min(a.y, b.y), yhi = std::max(a.y, b.y);
  if (yhi - ylo <= t) {
    mark(out, std::min(a.x, b.x), ylo, std::max(a.x, b.x), yhi);
    return;
  }
  // Row by row: the part of the segment within reach of the row's pixels, marked in that row.
  const double r0 = std::max(0.0, std::floor((ylo - reach_) / t));
  const double r1 = std::min(double(rows()) - 1, std::floor((yhi + reach_) / t));
  const double k = (b.x - a.x) / (b.y - a.y);
  for (double r = r0; r <= r1; ++r) {
    const double lo = std::max(ylo, r * t - reach_), hi = std::min(yhi, (r + 1) * t + reach_);
    if (lo > hi) continue;
    const double xl = a.x + (lo - a.y) * k, xh = a.x + (hi - a.y) * k;
    const double x0 = std::min(xl, xh), x1 = std::max(xl, xh);
    // The columns within reach of that part; the row alone (its middle, the reach taken back).
    const double ym = (r + 0.5) * t;
    mark(out, x0, ym + reach_, x1, ym - reach_);
  }
}

void TileReach::move_to(Point p) {
  if (far(p)) all_ = true;
  if (drawn_ && cur_ != start_) closes_.push_back({cur_, start_});
  start_ = cur_ = p;
  drawn_ = false;
}

void TileReach::line_to(Point p) {
  if (far(p)) all_ = true;
  if (all_) return;
  chords_.push_back({cur_, p});
  mark_segment(marked_, cur_, p);
  cur_ = p;
  drawn_ = true;
}

void TileReach::piece(Point a, Point b, Point c, Point d, int depth) {
  const double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  const double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  if (depth >= kDepth || (x1 - x0 <= kPiece && y1 - y0 <= kPiece)) {
    // The piece lies in its control points' hull, so in their box; its chord stands for it in
    // the fill's inside, which differs only within that box.
    mark(marked_, x0, y0, x1, y1);
    chords_.push_back({a, d});
    return;
  }
  auto mid = [](Point p, Point q) { return Point{(p.x + q.x) / 2, (p.y + q.y) / 2}; };
  const Point ab = mid(a, b), bc = mid(b, c), cd = mid(c, d), abc = mid(ab, bc), bcd = mid(bc, cd);
  const Point m = mid(abc, bcd);
  piece(a, ab, abc, m, depth + 1);
  piece(m, bcd, cd, d, depth + 1);
}

void TileReach::curve_to(Point p1, Point p2, Point p3) {
  if (far(p1) || far(p2) || far(p3)) all_ = true;
  if (all_) return;
  piece(cur_, p1, p2, p3, 0);
  cur_ = p3;
  drawn_ = true;
}

void TileReach::close() {
  // Even a subpath of a point alone: its close may draw a pen's dot.
  if (!all_) {
    chords_.push_back({cur_, start_});
    mark_segment(marked_, cur_, start_);
  }
  cur_ = start_;
  drawn_ = false;
}

std::vector<TileReach::Run> TileReach::spans(bool fill, FillRule rule) const {
  const std::uint32_t cols = columns(), rows_n = rows();
  std::vector<Run> out;
  if (cols == 0 || rows_n == 0) return out;
  if (all_) {
    for (std::uint32_t r = 0; r < rows_n; ++r) out.push_back({r, 0, width_});
    return out;
  }
  out = marked_;
  if (fill) {
    std::vector<Chord> closes = closes_;
    if (drawn_ && cur_ != start_) closes.push_back({cur_, start_});
    for (const Chord& c : closes) mark_segment(out, c.a, c.b);
    // A fill may cover any part of a tile its outline crosses: such tiles count whole.
    for (Run& r : out) {
      r.c0 = r.c0 / tile_ * tile_;
      r.c1 = std::uint32_t(std::min<std::uint64_t>(width_, (std::uint64_t{r.c1} + tile_ - 1) / tile_ * tile_));
    }
    // The inside: at the middle of each tile row, the winding left of each tile's centre.
    struct Cross {
      std::uint32_t row;
      double x;
      int dir;
    };
    std::vector<Cross> cruces;
    const double t = tile_;
    auto middle = [&](std::uint32_t r) {
      return (double(r) * t + std::min<double>(height_, double(r + 1) * t)) / 2;
    };
    auto add = [&](const Chord& c) {
      if (c.a.y == c.b.y) return;
      const double ylo = std::min(c.a.y, c.b.y), yhi = std::max(c.a.y, c.b.y);
      const double r0 = std::max(0.0, std::floor(ylo / t) - 1), r1 = std::min(double(rows_n) - 1, std::floor(yhi / t));
      for (double r = r0; r <= r1; ++r) {
        const double y = middle(std::uint32_t(r));
        if (y < ylo || y >= yhi) continue;
        cruces.push_back({std::uint32_t(r), c.a.x + (y - c.a.y) / (c.b.y - c.a.y) * (c.b.x - c.a.x), c.b.y > c.a.y ? 1 : -1});
      }
    };
    for (const Chord& c : chords_) add(c);
    for (const Chord& c : closes) add(c);
    std::sort(cruces.begin(), cruces.end(), [](const Cross& a, const Cross& b) {
      return a.row != b.row ? a.row < b.row : a.x < b.x;
    });
    for (std::size_t i = 0; i < cruces.size();) {
      std::size_t j = i;
      while (j < cruces.size() && cruces[j].row == cruces[i].row) ++j;
      int winding = 0;
      std::size_t k = i;
      for (std::uint32_t c = 0; c < cols; ++c) {
        const std::uint32_t x0 = c * tile_, x1 = std::uint32_t(std::min<std::uint64_t>(width_, std::uint64_t{c + 1} * tile_));
        const double xc = (double(x0) + double(x1)) / 2;
        while (k < j && cruces[k].x < xc) winding += cruces[k++].dir;
        const bool inside = rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
        if (inside) out.push_back({cruces[i].row, x0, x1});
      }
      i = j;
    }
  }
  std::sort(out.begin(), out.end(), [](const Run& a, const Run& b) { return a.row != b.row ? a.row < b.row : a.c0 < b.c0; });
  std::vector<Run> merged;
  for (const Run& r : out) {
    if (!merged.empty() && merged.back().row == r.row && r.c0 <= merged.back().c1)
      merged.back().c1 = std::max(merged.back().c1, r.c1);
    else
      merged.push_back(r);
  }
  return merged;
}

std::vector<TileReach::Run> TileReach::runs(bool fill, FillRule rule) const {
  std::vector<Run> out;
  for (const Run& s : spans(fill, rule)) {
    const Run r{s.row, s.c0 / tile_, std::uint32_t((std::uint64_t{s.c1} + tile_ - 1) / tile_)};
    if (!out.empty() && out.back().row == r.row && r.c0 <= out.back().c1)
      out.back().c1 = std::max(out.back().c1, r.c1);
    else
      out.push_back(r);
  }
  return out;
}

std::uint64_t TileReach::pixels(bool fill, FillRule rule) const {
  std::uint64_t n = 0;
  for (const Run& r : runs(fill, rule)) {
    const std::uint64_t h = std::min<std::uint64_t>(height_, std::uint64_t{r.row + 1} * tile_) - std::uint64_t{r.row} * tile_;
    const std::uint64_t w = std::min<std::uint64_t>(width_, std::uint64_t{r.c1} * tile_) - std::uint64_t{r.c0} * tile_;
    n += w * h;
  }
  return n;
}

}  // namespace platform::pixmap

// A path's scan-conversion cost, found before it is drawn so that a document cairo would take
// minutes over is refused at once.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/pixmap.hpp"

namespace platform::pixmap {

void ScanCost::move_to(geometry::Point p) { start_ = cur_ = p; }

void ScanCost::close() { line_to(start_); }

namespace {

// cairo's measure of a cubic's flatness: the farther of its two control points from the chord
// (from the nearer end where the foot falls beyond it), squared.
double error_squared(geometry::Point a, geometry::Point b, geometry::Point c, geometry::Point d) {
  double bdx = b.x - a.x, bdy = b.y - a.y, cdx = c.x - a.x, cdy = c.y - a.y;
  if (a.x != d.x || a.y != d.y) {
    const double dx = d.x - a.x, dy = d.y - a.y, v = dx * dx + dy * dy;
    auto foot = [&](double& px, double& py) {
      const double u = px * dx + py * dy;
      if (u <= 0) return;
      if (u >= v) {
        px -= dx, py -= dy;
      } else {
        px -= u / v * dx, py -= u / v * dy;
      }
    };
    foot(bdx, bdy);
    foot(cdx, cdy);
  }
  return std::max(bdx * bdx + bdy * bdy, cdx * cdx + cdy * cdy);
}

}  // namespace

void ScanCost::curve_to(geometry::Point p1, geometry::Point p2, geometry::Point p3) {
  // The lines cairo makes of the curve (halved until flat within its tolerance of a tenth of a
  // pixel), which are the edges its scan conversion walks: the control polygon holds the
  // curve but may be far fewer edges than cairo makes of it.
  constexpr double kTolerance2 = 0.1 * 0.1;
  constexpr int kDepth = 16;  // 65536 lines: more than a curve across the largest canvas needs
  struct Knots {
    geometry::Point a, b, c, d;
    int depth;
  };
  Knots stack[kDepth + 1];
  int n = 0;
  stack[n++] = {cur_, p1, p2, p3, 0};
  const auto mid = [](geometry::Point u, geometry::Point v) { return geometry::Point{(u.x + v.x) / 2, (u.y + v.y) / 2}; };
  while (n > 0) {
    const Knots k = stack[--n];
    const bool finite = std::isfinite(k.a.x + k.a.y + k.b.x + k.b.y + k.c.x + k.c.y + k.d.x + k.d.y);
    // A piece wholly above or below the rows adds no edge they walk, however it is cut.
    const bool outside = std::max({k.a.y, k.b.y, k.c.y, k.d.y}) <= 0 ||
                         std::min({k.a.y, k.b.y, k.c.y, k.d.y}) >= double(rows_);
    if (!finite || outside || k.depth >= kDepth || edge_rows_ > max_edge_rows_ ||
        error_squared(k.a, k.b, k.c, k.d) < kTolerance2) {
      line_to(k.d);
      continue;
    }
    const geometry::Point ab = mid(k.a, k.b), bc = mid(k.b, k.c), cd = mid(k.c, k.d);
    const geometry::Point abbc = mid(ab, bc), bccd = mid(bc, cd), m = mid(abbc, bccd);
    // The second half under the first, so the lines come in order.
    stack[n++] = {m, bccd, cd, k.d, k.depth + 1};
    stack[n++] = {k.a, ab, abbc, m, k.depth + 1};
  }
  cur_ = p3;
}

void ScanCost::line_to(geometry::Point p) {
  geometry::Point a = cur_, b = p;
  cur_ = p;
  ++segments_;
  if (a.y > b.y) std::swap(a, b);
  const double bottom = double(rows_);
  // Not a number, horizontal, or beyond the rows: no edge a row walks (a horizontal one adds
  // no coverage and cairo drops it).
  if (!(a.y < b.y) || !(b.y > 0) || !(a.y < bottom) || !std::isfinite(a.x) || !std::isfinite(b.x) ||
      !std::isfinite(a.y) || !std::isfinite(b.y))
    return;
  // Far ends brought in to where every slope and position stays finite (an estimate needs no
  // more).
  constexpr double kFar = 1e15;
  a.x = std::clamp(a.x, -kFar, kFar), b.x = std::clamp(b.x, -kFar, kFar);
  const double y0 = std::max(a.y, 0.0), y1 = std::min(b.y, bottom);
  edge_rows_ += std::uint64_t(std::max(1.0, std::ceil(y1) - std::floor(y0)));
  ++edges_in_rows_;
  // Past the most that is asked about, the rows are the answer: no more edges are kept.
  if (edge_rows_ > max_edge_rows_) return;
  const double first = std::ceil(y0), end = std::floor(y1);
  if (!(first < end)) return;
  const double dxdy = (b.x - a.x) / (b.y - a.y);
  edges_.push_back({a.x + (first - a.y) * dxdy, dxdy, std::uint32_t(first), std::uint32_t(end)});
}

namespace {

// An edge in the row being swept, carried whole so that the sweep reads its edges in order.
template <class Edge>
struct Live {
  float top, bottom;  // where the edge lies at the row's top and bottom
  Edge e;
};

// Sorts v by bottom, stably, and counts its inversions (pairs i < j with bottoms i > j): a
// merge of the runs already in order, so a row whose edges keep their order costs one pass.
template <class Piece>
std::uint64_t sort_counting(std::vector<Piece>& v, std::vector<Piece>& tmp, std::vector<std::size_t>& runs) {
  const std::size_t n = v.size();
  runs.clear();
  runs.push_back(0);
  for (std::size_t i = 1; i < n; ++i)
    if (v[i].bottom < v[i - 1].bottom) runs.push_back(i);
  runs.push_back(n);
  std::uint64_t count = 0;
  tmp.resize(n);
  while (runs.size() > 2) {
    std::size_t kept = 0;
    for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
      const std::size_t lo = runs[r], mid = runs[r + 1], hi = r + 2 < runs.size() ? runs[r + 2] : mid;
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (v[j].bottom < v[i].bottom) {
          count += mid - i;
          tmp[k++] = v[j++];
        } else {
          tmp[k++] = v[i++];
        }
      }
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
      runs[kept++] = lo;
    }
    runs[kept++] = n;
    runs.resize(kept);
    v.swap(tmp);
  }
  return count;
}

template <class Piece>
bool before(const Piece& a, const Piece& b) {
  return a.top < b.top || (a.top == b.top && a.bottom < b.bottom);
}

}  // namespace

std::uint64_t ScanCost::crossings(std::uint64_t limit) const {
  if (edges_.empty()) return 0;
  // Two edges crossed within a row when their order at its top is not their order at its
  // bottom. The edges go by their first row; the sweep down the rows keeps those that go on
  // in their order at the next row's top, where the new ones are merged in.
  // Only the rows the edges span are swept (a small shape on a tall drawing costs its rows,
  // not the drawing's); `first` is indexed from the top one.
  std::uint32_t top = rows_, bottom = 0;
  for (const Edge& e : edges_) {
    top = std::min(top, e.first);
    bottom = std::max(bottom, std::min(e.end, rows_));
  }
  if (top >= bottom) return 0;
  const std::size_t span = bottom - top;
  std::vector<std::uint32_t> first(span + 1, 0);
  for (const Edge& e : edges_) ++first[e.first - top + 1];
  for (std::size_t r = 0; r < span; ++r) first[r + 1] += first[r];
  std::vector<std::uint32_t> order(edges_.size());
  {
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::uint32_t i = 0; i < edges_.size(); ++i) order[next[edges_[i].first - top]++] = i;
  }
  using Piece = Live<Edge>;
  std::vector<Piece> active, fresh, row, tmp;
  std::vector<std::size_t> runs;
  std::uint64_t total = 0;
  for (std::uint32_t r = top; r < bottom && total <= limit; ++r) {
    if (active.empty() && first[r - top] == first[r - top + 1]) continue;
    auto place = [&](Piece& p) {
      p.top = float(p.e.x + double(r - p.e.first) * p.e.dxdy);
      p.bottom = float(p.e.x + double(r + 1 - p.e.first) * p.e.dxdy);
    };
    // Those that go on: last row's bottoms are this row's tops, already in order.
    for (Piece& p : active) place(p);
    fresh.clear();
    for (std::uint32_t k = first[r - top]; k < first[r - top + 1]; ++k) {
      fresh.push_back({0, 0, edges_[order[k]]});
      place(fresh.back());
    }
    std::sort(fresh.begin(), fresh.end(), before<Piece>);
    row.resize(active.size() + fresh.size());
    std::merge(active.begin(), active.end(), fresh.begin(), fresh.end(), row.begin(), before<Piece>);
    if (row.size() > 1) total += sort_counting(row, tmp, runs);
    active.clear();
    for (const Piece& p : row)
      if (p.e.end > r + 1) active.push_back(p);
  }
  return total;
}

std::uint64_t ScanCost::cost(bool fill, bool stroke, std::uint64_t limit) const {
  constexpr std::uint64_t kRowsPerCrossing = 128;
  const std::uint64_t edges = (fill ? 1 : 0) + (stroke ? 2 : 0), pairs = (fill ? 1 : 0) + (stroke ? 4 : 0);
  if (edges == 0) return 0;
  // Each edge is set up, bucketed and merged into the row's list once, besides being stepped
  // through its rows: a row more (what makes a curve flattened into many short lines cost more
  // than its control polygon's rows say).
  const std::uint64_t rows = edges * (edge_rows_ + edges_in_rows_);
  if (rows > limit) return rows;
  // The most crossings that keep the cost within the limit.
  const std::uint64_t spare = limit - rows;
  const std::uint64_t room = spare >= std::uint64_t{1} << 50 ? std::numeric_limits<std::uint64_t>::max()
                                                             : ((spare + 1) * kRowsPerCrossing - 1) / pairs;
  const std::uint64_t x = crossings(room);
  return x > room ? limit + 1 : rows + pairs * x / kRowsPerCrossing;
}

}  // namespace platform::pixmap

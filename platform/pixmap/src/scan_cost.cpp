// A path's scan-conversion cost, found before it is drawn so that a document cairo would take
// minutes over is refused at once.
#include <algorithm>
#include <cmath>

#include "platform/pixmap.hpp"

namespace platform::pixmap {

void ScanCost::move_to(geometry::Point p) { start_ = cur_ = p; }

void ScanCost::close() { line_to(start_); }

void ScanCost::line_to(geometry::Point p) {
  geometry::Point a = cur_, b = p;
  cur_ = p;
  if (a.y > b.y) std::swap(a, b);
  const double top = 0, bottom = double(rows_);
  // Not a number, horizontal, or beyond the rows: no edge a row walks (a horizontal one adds
  // no coverage and cairo drops it).
  if (!(a.y < b.y) || !(b.y > top) || !(a.y < bottom) || !std::isfinite(a.x) || !std::isfinite(b.x)) return;
  const auto at = [&](double y) { return a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)); };
  const double y0 = std::max(a.y, top), y1 = std::min(b.y, bottom);
  const double x0 = a.y < top ? at(top) : a.x, x1 = b.y > bottom ? at(bottom) : b.x;
  const double r0 = std::floor(y0), r1 = std::ceil(y1);
  edge_rows_ += std::uint64_t(std::max(1.0, r1 - r0));
  edges_.push_back({float(x0), float(y0), float(x1), float(y1)});
}

namespace {

struct Piece {
  float top, bottom;  // where the edge lies at the row's top and bottom (or its own ends)
};

// Inversions of v (pairs i < j with v[i] > v[j]), sorting it; tmp as large as v.
std::uint64_t inversions(std::vector<float>& v, std::vector<float>& tmp) {
  const std::size_t n = v.size();
  std::uint64_t count = 0;
  tmp.resize(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (v[j] < v[i]) {
          count += mid - i;
          tmp[k++] = v[j++];
        } else {
          tmp[k++] = v[i++];
        }
      }
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    v.swap(tmp);
  }
  return count;
}

}  // namespace

std::uint64_t ScanCost::crossings(std::uint64_t limit) const {
  if (rows_ == 0 || edges_.empty()) return 0;
  // The edges by their first row, then a sweep down the rows with those that reach each.
  std::vector<std::uint32_t> first(std::size_t(rows_) + 1, 0);
  for (const Edge& e : edges_) ++first[std::min<std::size_t>(rows_ - 1, std::size_t(e.y0)) + 1];
  for (std::size_t r = 0; r < rows_; ++r) first[r + 1] += first[r];
  std::vector<std::uint32_t> order(edges_.size());
  {
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::uint32_t i = 0; i < edges_.size(); ++i)
      order[next[std::min<std::size_t>(rows_ - 1, std::size_t(edges_[i].y0))]++] = i;
  }
  std::vector<std::uint32_t> active, kept;
  std::vector<Piece> pieces;
  std::vector<float> bottoms, tmp;
  std::uint64_t total = 0;
  for (std::uint32_t r = 0; r < rows_ && total <= limit; ++r) {
    for (std::uint32_t k = first[r]; k < first[r + 1]; ++k) active.push_back(order[k]);
    const double top = r, bottom = double(r) + 1;
    pieces.clear();
    kept.clear();
    for (const std::uint32_t i : active) {
      const Edge& e = edges_[i];
      const auto at = [&](double y) {
        return y <= e.y0 ? double(e.x0) : y >= e.y1 ? double(e.x1)
                                                    : e.x0 + (double(e.x1) - e.x0) * ((y - e.y0) / (double(e.y1) - e.y0));
      };
      // An edge that starts or ends within the row stays at its end above or below it.
      pieces.push_back({float(at(top)), float(at(bottom))});
      if (double(e.y1) > bottom) kept.push_back(i);
    }
    active.swap(kept);
    if (pieces.size() < 2) continue;
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.top < b.top || (a.top == b.top && a.bottom < b.bottom); });
    bottoms.resize(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) bottoms[k] = pieces[k].bottom;
    total += inversions(bottoms, tmp);
  }
  return total;
}

std::uint64_t ScanCost::cost(bool fill, bool stroke, std::uint64_t limit) const {
  constexpr std::uint64_t kRowsPerCrossing = 128;
  const std::uint64_t edges = (fill ? 1 : 0) + (stroke ? 2 : 0), pairs = (fill ? 1 : 0) + (stroke ? 4 : 0);
  if (edges == 0) return 0;
  const std::uint64_t rows = edges * edge_rows_;
  if (rows > limit) return rows;
  const std::uint64_t room = (limit - rows) * kRowsPerCrossing / pairs;
  const std::uint64_t x = crossings(room);
  return x > room ? limit + 1 : rows + pairs * x / kRowsPerCrossing;
}

}  // namespace platform::pixmap

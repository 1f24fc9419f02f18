/*
 * Computes gradient, shadow and mask pixels directly, each fill overwriting the whole Target
 * instead of blending into it. A sweep needs its Ramp built first by make_ramp; sweep_fill then
 * turns each pixel's angle into an index of that table. blur_fill asks axis_blur whether the work
 * separates into rows and columns: if so it builds a float coverage plane in BlurScratch,
 * subtracts the four corners and only then packs colours, otherwise it calls blurred_rrect_alpha
 * for each pixel. Both blur routes share the erf table and the notch widths, which are constants
 * filled once at start-up.
 */
#include "effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/numeric.hpp"

namespace platform::scene::detail {

namespace {

// erf from a table with linear interpolation: within 1e-6 of std::erf and several times
// cheaper, which is what a frame of shadows spends most of its blur time on.
struct ErfTable {
  static constexpr double kLimit = 4.5;  // erf(4.5) = 1 − 2·10⁻¹⁰
  static constexpr int kSteps = 8192;
  // One entry more than the kSteps + 1 grid points, because an x just under kLimit can round to u
  // = 8192 and the interpolation then reads v[8193].
  std::array<double, kSteps + 2> v{};
  ErfTable() {
    for (int i = 0; i <= kSteps + 1; ++i) v[i] = std::erf(-kLimit + 2 * kLimit * i / kSteps);
  }
};
const ErfTable kErf;

double fast_erf(double x) {
  // Written negated so that a NaN also returns here and never reaches the cast to int, which would
  // be undefined for it.
  if (!(x > -ErfTable::kLimit)) return -1;
  if (x >= ErfTable::kLimit) return 1;
  const double u = (x + ErfTable::kLimit) * (ErfTable::kSteps / (2 * ErfTable::kLimit));
  const int i = int(u);
  const double f = u - i;
  return kErf.v[i] + (kErf.v[i + 1] - kErf.v[i]) * f;
}

// The share of a 1D Gaussian (s = 1 / (√2 σ)) centred at x that falls in [a, b].
double share(double a, double b, double x, double s) { return 0.5 * (fast_erf((b - x) * s) - fast_erf((a - x) * s)); }

// ∫ √(1 − s²) ds.
double quarter_area(double s) { return 0.5 * (s * std::sqrt(std::max(0.0, 1 - s * s)) + std::asin(std::clamp(s, -1.0, 1.0))); }

// The mean notch width of a unit quarter circle over strip k of n, counted from the edge
// the corner's straight side meets: exact, so the notches keep their true area.
std::array<double, kCornerSlices> notch_widths() {
  // Strip 0 touches the edge and has the widest notch, about 0.77 of the radius; strip 15 is
  // nearly nothing, about 0.0007.
  std::array<double, kCornerSlices> out{};
  const double n = kCornerSlices;
  for (int k = 0; k < kCornerSlices; ++k) {
    const double lo = 1 - (k + 1) / n, hi = 1 - k / n;
    out[k] = 1 - (quarter_area(hi) - quarter_area(lo)) * n;
  }
  return out;
}
const std::array<double, kCornerSlices> kNotch = notch_widths();

int floor_int(double v) { return numeric::saturar<int>(std::floor(v)); }
int ceil_int(double v) { return numeric::saturar<int>(std::ceil(v)); }

}  // namespace

void make_ramp(std::span<const ColorStop> stops, float alpha, Ramp& out) {
  struct P {
    float r, g, b, a;
  };
  // Premultiplying before interpolating keeps the hidden colour of a transparent stop from tinting
  // its neighbours.
  auto pm = [&](const Color& c) {
    const float a = c.a * alpha;
    return P{c.r * a, c.g * a, c.b * a, a};
  };
  for (int i = 0; i < Ramp::kRampSize; ++i) {
    const float t = float(i) / (Ramp::kRampSize - 1);
    P c;
    if (stops.empty()) {
      c = {0, 0, 0, 0};
    } else if (t <= stops.front().offset) {
      c = pm(stops.front().color);
    } else if (t >= stops.back().offset) {
      c = pm(stops.back().color);
    } else {
      // Finds the first stop at or after t. With two stops at 0.5, a t just above 0.5 passes both
      // and starts from the second, so equal offsets give a hard edge. The search ends in range
      // because t is below the last offset here.
      std::size_t k = 1;
      while (k < stops.size() && stops[k].offset < t) ++k;
      const ColorStop &s0 = stops[k - 1], &s1 = stops[k];
      const float span = s1.offset - s0.offset;
      const float f = span > 0 ? (t - s0.offset) / span : 1;
      const P a = pm(s0.color), b = pm(s1.color);
      c = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
    }
    // The clamp keeps each channel within 8 bits, so none spills into its neighbour when shifted;
    // adding 0.5 rounds, so 0.5 becomes 128.
    auto q = [](float v) { return std::uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    out.lut[i] = q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
  }
}

double apply_extend(double t, Extend e) {
  switch (e) {
    case Extend::Pad: return std::clamp(t, 0.0, 1.0);
    case Extend::Repeat: return t - std::floor(t);
    // Folds t into a period of 2 and mirrors the second half: 1.25 gives 0.75, and -0.25 becomes
    // 1.75, then 0.25.
    case Extend::Reflect: {
      const double m = t - 2 * std::floor(t / 2);
      return m > 1 ? 2 - m : m;
    }
  }
  return 0;
}

void sweep_fill(const Target& t, const Affine& to_gradient, const Sweep& g, Extend e, const Ramp& ramp) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  const double span = g.end_angle - g.start_angle;
  for (int j = 0; j < t.h; ++j) {
    std::uint32_t* row = t.px + std::size_t(j) * t.stride;
    for (int i = 0; i < t.w; ++i) {
      const Point p = to_gradient * Point{t.ox + i + 0.5, t.oy + j + 0.5};
      double a = std::atan2(p.y - g.center.y, p.x - g.center.x);
      // atan2 returns -π to π; the shift makes angles run from 0 to 2π, so the jump falls on the
      // positive x axis.
      if (a < 0) a += kTwoPi;
      double u;
      // A sweep of almost no width would divide by zero, so it becomes a step: 0 before the start
      // angle, 1 from it on.
      if (std::fabs(span) > 1e-9) {
        u = (a - g.start_angle) / span;
      } else {
        u = a >= g.start_angle ? 1 : 0;
      }
      u = apply_extend(u, e);
      // A NaN passes through the extend modes, and casting it to an index is undefined; such
      // pixels take the ramp's first entry.
      if (!std::isfinite(u)) u = 0;
      row[i] = ramp.lut[std::size_t(u * (Ramp::kRampSize - 1) + 0.5)];
    }
  }
}

float blurred_rrect_alpha(double x, double y, const Rect& r, double radius, double sigma) {
  const double s = 1 / (std::numbers::sqrt2 * sigma);
  double a = share(r.x0, r.x1, x, s) * share(r.y0, r.y1, y, s);
  const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) * 0.5);
  if (rad > 0) {
    const double reach = rad + 4 * sigma;
    for (int corner = 0; corner < 4; ++corner) {
      const bool left = corner == 0 || corner == 3, top = corner < 2;
      const double ex = left ? r.x0 : r.x1, ey = top ? r.y0 : r.y1;
      // Distances inward from the corner's two edges, negative outside the rectangle, so one notch
      // formula serves all four corners.
      const double dx = left ? x - ex : ex - x, dy = top ? y - ey : ey - y;
      // Beyond four deviations from the notch its weight is negligible, so the corner's 16 strips
      // are skipped.
      if (dx > reach || dy > reach || dx < -4 * sigma || dy < -4 * sigma) continue;
      for (int k = 0; k < kCornerSlices; ++k) {
        const double v0 = rad * k / kCornerSlices, v1 = rad * (k + 1) / kCornerSlices;
        const double w = share(v0, v1, dy, s);
        a -= w * share(0, rad * kNotch[k], dx, s);
      }
    }
  }
  return float(std::clamp(a, 0.0, 1.0));
}

namespace {

// One corner's notches, axis-aligned in the device: rows and columns are counted inward
// from the corner's edges. Neighbouring strips share their edges, so a row costs
// kCornerSlices + 1 error functions, and so does a column.
void subtract_corner(BlurScratch& sc, int w, int h, int ox, int oy, double ex, double ey, bool left, bool top,
                     double rx, double ry, double sx, double sy, double sigx, double sigy) {
  // Requires sc.alpha to hold the w × h coverage of the square-cornered rectangle already, as this
  // only subtracts from it. The loops cover just the pixels within the blur's tail of the corner,
  // clipped to the target.
  const double tx = kBlurTail * sigx, ty = kBlurTail * sigy;
  const double reach_x = rx + tx, reach_y = ry + ty;
  const int i0 = std::max(0, floor_int((left ? ex - tx : ex - reach_x) - ox));
  const int i1 = std::min(w, ceil_int((left ? ex + reach_x : ex + tx) - ox));
  const int j0 = std::max(0, floor_int((top ? ey - ty : ey - reach_y) - oy));
  const int j1 = std::min(h, ceil_int((top ? ey + reach_y : ey + ty) - oy));
  if (i0 >= i1 || j0 >= j1) return;
  const int cw = i1 - i0;
  // Strip-major, so the per-pixel sums run along a row and vectorise.
  sc.corner.resize(std::size_t(cw) * kCornerSlices);
  for (int i = i0; i < i1; ++i) {
    const double x = ox + i + 0.5, dx = left ? x - ex : ex - x;
    const double e0 = fast_erf(-dx * sx);
    for (int k = 0; k < kCornerSlices; ++k)
      sc.corner[std::size_t(k) * cw + (i - i0)] = float(0.5 * (fast_erf((rx * kNotch[k] - dx) * sx) - e0));
  }
  std::array<float, kCornerSlices> wy;
  std::array<double, kCornerSlices + 1> ey_edges;
  for (int j = j0; j < j1; ++j) {
    const double y = oy + j + 0.5, dy = top ? y - ey : ey - y;
    for (int k = 0; k <= kCornerSlices; ++k) ey_edges[k] = fast_erf((ry * k / kCornerSlices - dy) * sy);
    for (int k = 0; k < kCornerSlices; ++k) wy[k] = float(0.5 * (ey_edges[k + 1] - ey_edges[k]));
    float* row = sc.alpha.data() + std::size_t(j) * w + i0;
    for (int k = 0; k < kCornerSlices; ++k) {
      const float wk = wy[k];
      // Far from a strip both its erf values saturate to the same number, so its weight is exactly
      // 0 and the row pass can be skipped.
      if (wk == 0) continue;
      const float* c = sc.corner.data() + std::size_t(k) * cw;
      for (int i = 0; i < cw; ++i) row[i] -= wk * c[i];
    }
  }
}

}  // namespace

std::optional<AxisBlur> axis_blur(const Affine& transform, const Rect& r, double radius, double sigma) {
  // Even a quarter turn has non-zero b and c, so it takes the per-pixel route.
  if (transform.b != 0 || transform.c != 0) return std::nullopt;
  AxisBlur ab;
  ab.d = transform.transform_rect_bbox(r);
  const double ax = std::fabs(transform.a), ay = std::fabs(transform.d);
  // The floor keeps 1 / σ finite when sigma or a scale is 0, leaving a practically sharp edge.
  // Scales are taken as absolute values because a mirrored axis blurs the same.
  ab.sigx = std::max(sigma * ax, 1e-3);
  ab.sigy = std::max(sigma * ay, 1e-3);
  ab.sx = 1 / (std::numbers::sqrt2 * ab.sigx);
  ab.sy = 1 / (std::numbers::sqrt2 * ab.sigy);
  // Clamped in the rectangle's own units before scaling: a 10 × 40 rectangle with radius 8 gets 5,
  // and a horizontal scale of 2 makes rx 10.
  const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) * 0.5);
  ab.rx = rad * ax;
  ab.ry = rad * ay;
  return ab;
}

void blur_fill(const Target& t, const Affine& transform, const Rect& r, double radius, double sigma, Color color,
               BlurScratch& sc) {
  const float ca = std::clamp(color.a, 0.0f, 1.0f);
  const float pr = color.r * ca * 255, pg = color.g * ca * 255, pb = color.b * ca * 255, pa = ca * 255;
  auto write = [&](std::uint32_t* px, float a) {
    a = std::clamp(a, 0.0f, 1.0f);
    *px = std::uint32_t(pa * a + 0.5f) << 24 | std::uint32_t(pr * a + 0.5f) << 16 | std::uint32_t(pg * a + 0.5f) << 8 |
          std::uint32_t(pb * a + 0.5f);
  };
  if (const auto ab = axis_blur(transform, r, radius, sigma)) {
    const Rect d = ab->d;
    const double sigx = ab->sigx, sigy = ab->sigy, sx = ab->sx, sy = ab->sy, rx = ab->rx, ry = ab->ry;
    // Coverage is a column factor times a row factor, so a 200 × 100 target needs 300 share calls
    // instead of 20,000.
    sc.colx.resize(std::size_t(t.w));
    sc.rowy.resize(std::size_t(t.h));
    for (int i = 0; i < t.w; ++i) sc.colx[i] = float(share(d.x0, d.x1, t.ox + i + 0.5, sx));
    for (int j = 0; j < t.h; ++j) sc.rowy[j] = float(share(d.y0, d.y1, t.oy + j + 0.5, sy));
    // Old contents may remain after the resize; the loop below assigns every element before any
    // corner is subtracted.
    sc.alpha.resize(std::size_t(t.w) * t.h);
    for (int j = 0; j < t.h; ++j) {
      float* a = sc.alpha.data() + std::size_t(j) * t.w;
      const float ry_ = sc.rowy[j];
      for (int i = 0; i < t.w; ++i) a[i] = sc.colx[i] * ry_;
    }
    if (rx > 0 && ry > 0) {
      subtract_corner(sc, t.w, t.h, t.ox, t.oy, d.x0, d.y0, true, true, rx, ry, sx, sy, sigx, sigy);
      subtract_corner(sc, t.w, t.h, t.ox, t.oy, d.x1, d.y0, false, true, rx, ry, sx, sy, sigx, sigy);
      subtract_corner(sc, t.w, t.h, t.ox, t.oy, d.x1, d.y1, false, false, rx, ry, sx, sy, sigx, sigy);
      subtract_corner(sc, t.w, t.h, t.ox, t.oy, d.x0, d.y1, true, false, rx, ry, sx, sy, sigx, sigy);
    }
    for (int j = 0; j < t.h; ++j) {
      std::uint32_t* row = t.px + std::size_t(j) * t.stride;
      const float* a = sc.alpha.data() + std::size_t(j) * t.w;
      for (int i = 0; i < t.w; ++i) write(row + i, a[i]);
    }
    return;
  }
  // A transform that flattens the plane has no inverse, and the target is then left as it was.
  const auto inv = transform.inverse();
  if (!inv) return;
  // The Gaussian is round in the rectangle's own space; a rotation or skew keeps it so there.
  for (int j = 0; j < t.h; ++j) {
    std::uint32_t* row = t.px + std::size_t(j) * t.stride;
    for (int i = 0; i < t.w; ++i) {
      const Point p = *inv * Point{t.ox + i + 0.5, t.oy + j + 0.5};
      write(row + i, blurred_rrect_alpha(p.x, p.y, r, radius, sigma));
    }
  }
}

void luminance_to_alpha(const Target& t) {
  for (int j = 0; j < t.h; ++j) {
    std::uint32_t* row = t.px + std::size_t(j) * t.stride;
    for (int i = 0; i < t.w; ++i) {
      const std::uint32_t p = row[i];
      // The weights add up to 256, so white stays 255; opaque red gives (54 · 255 + 128) >> 8 =
      // 54.
      const std::uint32_t l =
          (54 * ((p >> 16) & 255) + 183 * ((p >> 8) & 255) + 19 * (p & 255) + 128) >> 8;  // 0.2126 0.7152 0.0722
      // The multiplication copies the byte into all four channels: 54 (0x36) becomes 0x36363636.
      row[i] = l * 0x01010101u;
    }
  }
}

}  // namespace platform::scene::detail

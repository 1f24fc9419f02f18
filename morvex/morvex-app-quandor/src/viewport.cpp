/*
 * Converts between points of the canvas and pixels of the image. One transform, the fitting scale
 * times the zoom, centred and then shifted by the pan, underlies the colour picking, the drag box
 * and the zoom at the cursor. The arithmetic runs in double although most inputs are float. Apart
 * from that, it keeps the last canvas rectangle set, behind a mutex, for readers elsewhere such as
 * the wheel hook.
 */
#include "viewport.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/numeric.hpp"

namespace morvex::viewport {

namespace {

// The smaller ratio wins, so at zoom 1 the whole image fits: 2000×1000 in 1000×800 gives min(0.5,
// 0.8) = 0.5. Callers must rule out a zero `iw` or `ih` first.
double ajuste(std::uint32_t iw, std::uint32_t ih, double w, double h) {
  return std::min(w / static_cast<double>(iw), h / static_cast<double>(ih));
}

// Clamped to [0, tope], NaN to 0.
std::uint32_t acotar(double v, std::uint32_t tope) {
  if (!(v > 0)) return 0;
  // Must precede the cast: converting a double beyond the range of the integer type is undefined.
  if (v >= static_cast<double>(tope)) return tope;
  return static_cast<std::uint32_t>(v);
}

// `rect` stays empty until the first `lienzo_rect_set`; `m` guards each access to it.
struct Celda {
  std::mutex m;
  std::optional<PaintRect> rect;
};

// Made on first use and never destroyed, so a paint during exit still finds it.
Celda& celda() {
  static Celda* c = new Celda();
  return *c;
}

}  // namespace

// Image point p lands at p · s + offset. For 2000×1000 in 1000×800 at zoom 1 without pan, s is
// 0.5, ox 0 and oy (800 − 500) / 2 = 150.
std::optional<Transform> transform_lienzo(std::uint32_t iw, std::uint32_t ih, float w, float h, float zoom, float pan_x,
                                          float pan_y) {
  if (iw == 0 || ih == 0 || !(w > 0) || !(h > 0)) return std::nullopt;
  const double dw = w, dh = h;
  const double s = static_cast<double>(zoom) * ajuste(iw, ih, dw, dh);
  return Transform{s, (dw - iw * s) / 2 + static_cast<double>(pan_x), (dh - ih * s) / 2 + static_cast<double>(pan_y)};
}

// The inverse of the transform. The result is not limited to the image: left of it x is negative,
// and callers that need pixels must clamp.
std::optional<std::array<double, 2>> local_a_imagen(float x, float y, float w, float h, std::uint32_t iw,
                                                    std::uint32_t ih, float zoom, float pan_x, float pan_y) {
  const auto t = transform_lienzo(iw, ih, w, h, zoom, pan_x, pan_y);
  // A zoom that is zero, negative or NaN ends here, before the division.
  if (!t || !(t->s > 0)) return std::nullopt;
  return std::array<double, 2>{(static_cast<double>(x) - t->ox) / t->s, (static_cast<double>(y) - t->oy) / t->s};
}

std::optional<std::array<std::uint8_t, 4>> recoger_color_en(std::span<const std::uint8_t> rgba, std::uint32_t iw,
                                                            std::uint32_t ih, float x, float y, float w, float h,
                                                            float zoom, float pan_x, float pan_y) {
  const auto t = transform_lienzo(iw, ih, w, h, zoom, pan_x, pan_y);
  if (!t || !(t->s > 0)) return std::nullopt;
  // `floor` and not truncation, which would turn −0.3 into 0 and pick the edge pixel for a point
  // just outside.
  const std::int64_t i = platform::numeric::saturar<std::int64_t>(std::floor((static_cast<double>(x) - t->ox) / t->s));
  const std::int64_t j = platform::numeric::saturar<std::int64_t>(std::floor((static_cast<double>(y) - t->oy) / t->s));
  // Compared whole, not by their low 32 bits, so a far-away point cannot wrap into the image.
  if (i < 0 || j < 0 || i >= static_cast<std::int64_t>(iw) || j >= static_cast<std::int64_t>(ih)) return std::nullopt;
  const std::uint64_t indice = (static_cast<std::uint64_t>(j) * iw + static_cast<std::uint64_t>(i)) * 4;
  // A buffer shorter than the stated size yields no colour instead of a read past its end.
  if (indice + 4 > rgba.size()) return std::nullopt;
  return std::array<std::uint8_t, 4>{rgba[indice], rgba[indice + 1], rgba[indice + 2], rgba[indice + 3]};
}

// Finds the image point under the cursor at the old zoom, then solves for the pan that puts it
// back there at the new one. A 1000×1000 image in an equal rectangle at the origin, zoomed from 1
// to 2 at cx = 750 without pan: px = 750, nx = 750 − 1500 + 500 = −250.
std::pair<float, float> pan_para_zoom_a_cursor(std::uint32_t iw, std::uint32_t ih, PaintRect rect, float cx, float cy,
                                               float zoom_viejo, float zoom_nuevo, float pan_x, float pan_y) {
  if (iw == 0 || ih == 0 || !(rect.w > 0) || !(rect.h > 0)) return {pan_x, pan_y};
  const double w = rect.w, h = rect.h;
  const double fit = ajuste(iw, ih, w, h);
  const double s0 = static_cast<double>(zoom_viejo) * fit;
  if (!(s0 > 0)) return {pan_x, pan_y};
  const double s1 = static_cast<double>(zoom_nuevo) * fit;
  const double px = (cx - (rect.x + static_cast<double>(pan_x) + (w - iw * s0) / 2)) / s0;
  const double py = (cy - (rect.y + static_cast<double>(pan_y) + (h - ih * s0) / 2)) / s0;
  const double nx = cx - static_cast<double>(rect.x) - px * s1 - (w - iw * s1) / 2;
  const double ny = cy - static_cast<double>(rect.y) - py * s1 - (h - ih * s1) / 2;
  return {static_cast<float>(nx), static_cast<float>(ny)};
}

// `punto` is in canvas coordinates and gets converted, while `inicio` is used as image coordinates
// already.
std::optional<model::CajaPx> rect_imagen_desde_drag(const model::ArrastreMarco& arrastre, std::uint32_t iw,
                                                           std::uint32_t ih, float zoom, float pan_x, float pan_y) {
  const auto a = local_a_imagen(arrastre.punto[0], arrastre.punto[1], arrastre.vista[0], arrastre.vista[1], iw, ih,
                                zoom, pan_x, pan_y);
  if (!a) return std::nullopt;
  // The pointer's end is rounded outwards so that the pixel it touches is included: from a start
  // of 10, a pointer at 12.2 gives 10 to 13 and one at 4.3 gives 4 to 10.
  auto rango = [](double a, double b) -> std::array<double, 2> {
    if (a >= b) return {b, std::ceil(a)};
    return {std::floor(a), b};
  };
  const auto x = rango((*a)[0], arrastre.inicio[0]);
  const auto y = rango((*a)[1], arrastre.inicio[1]);
  const model::CajaPx r{acotar(x[0], iw), acotar(y[0], ih), acotar(x[1], iw), acotar(y[1], ih)};
  // Catches a drag without extent and one wholly outside the image, whose two ends clamp to the
  // same edge.
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::nullopt;
  return r;
}

void lienzo_rect_set(PaintRect r) {
  Celda& c = celda();
  std::lock_guard lock(c.m);
  c.rect = r;
}

// Returns a copy made under the lock, so a paint at the same moment cannot leave the caller with a
// half-written rectangle.
std::optional<PaintRect> lienzo_rect() {
  Celda& c = celda();
  std::lock_guard lock(c.m);
  return c.rect;
}

}  // namespace morvex::viewport

#include "quandor_widget_rag_sidebar/painters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quandor_widget_rag_sidebar {
namespace {
namespace sc = platform::scene;
namespace geo = platform::geometry;

bool empty(const PaintRect& r) { return !(r.width > 0.0f) || !(r.height > 0.0f); }
}  // namespace

namespace unified {
void paint_dotted_line(sc::Scene& scene, const PaintRect& r, Color colour) {
  if (empty(r) || r.width < 14.0f) return;
  const double y = static_cast<double>(r.y) + r.height / 2.0 - 1.0;
  const double end = static_cast<double>(r.x) + r.width - 6.0;
  for (double x = static_cast<double>(r.x) + 6.0; x + 2.0 <= end; x += 5.0)
    scene.fill(sc::Fill::NonZero, geo::Affine::identity(), quandor_icons::to_scene(colour), std::nullopt,
               geo::RoundedRect::from_rect(geo::Rect::from_xywh(x, y, 2, 2), 1.0));
}
}  // namespace unified

void paint_sheen(sc::Scene& scene, const PaintRect& r, double radius, std::uint8_t top, std::uint8_t bottom) {
  if (empty(r)) return;
  const geo::Rect box = geo::Rect::from_xywh(r.x, r.y, r.width, r.height);
  const double k = std::min(std::fabs(radius), std::min<double>(r.width, r.height) / 2.0);
  sc::Gradient g{sc::Linear{{box.x0, box.y0}, {box.x0, box.y1}}, sc::Extend::Pad,
                 {{0.0f, {1, 1, 1, top / 255.0f}}, {0.5f, {1, 1, 1, 0}}, {1.0f, {0, 0, 0, bottom / 255.0f}}}};
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), g, std::nullopt, geo::RoundedRect::from_rect(box, k));
}

void paint_pulse_halo(sc::Scene& scene, const PaintRect& r, double t, Color colour) {
  if (empty(r)) return;
  const double c = 0.55 + 0.2 * std::sin(std::numbers::pi * t);
  const double radius = std::fabs(std::min<double>(r.width, r.height) / 2.0 * c);
  const double alpha = std::trunc(std::clamp(90.0 * c, 0.0, 255.0)) / 255.0;
  const sc::Color fill{colour.r, colour.g, colour.b, static_cast<float>(alpha)};
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), fill, std::nullopt,
             sc::Ellipse{{r.x + r.width / 2.0, r.y + r.height / 2.0}, radius, radius});
}

// fmax/fmin: a width that is not a number gives the smallest side rather than NaN.
float boton_lado(float width) { return std::fmin(std::fmax(width - 5.0f, 20.0f), 26.0f); }

}  // namespace quandor_widget_rag_sidebar

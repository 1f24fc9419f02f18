#include "quandor_icons/paint.hpp"

#include <cmath>

#include "quandor_icons/shapes.hpp"

namespace quandor_icons {
namespace {

namespace sc = platform::scene;

template <typename Build>
void paint_figure(sc::Scene& scene, const PaintRect& r, quandor_theme::Color colour, float stroke_width, Build build) {
  const float side = std::isnan(r.width) ? r.height : std::isnan(r.height) ? r.width : std::fmin(r.width, r.height);
  if (!(side > 0.0f) || !(stroke_width > 0.0f)) return;
  const double s = static_cast<double>(side);
  const double scale = s / 24.0;
  const double tx = static_cast<double>(r.x) + (static_cast<double>(r.width) - s) / 2.0;
  const double ty = static_cast<double>(r.y) + (static_cast<double>(r.height) - s) / 2.0;
  sc::Stroke style;
  style.width = static_cast<double>(stroke_width);
  style.join = sc::Join::Round;
  style.miter_limit = 4.0;
  style.start_cap = sc::Cap::Round;
  style.end_cap = sc::Cap::Round;
  style.dash_offset = 0.0;
  // The width is in grid units: the transform scales the stroke with the figure.
  scene.stroke(style, platform::geometry::Affine{scale, 0, 0, scale, tx, ty}, to_scene(colour), std::nullopt,
               build());
}

}  // namespace

void paint_icon(sc::Scene& scene, const PaintRect& rect, Icon icon, quandor_theme::Color colour, float stroke_width) {
  paint_figure(scene, rect, colour, stroke_width, [icon] { return path(icon); });
}

void paint_clock_at(sc::Scene& scene, const PaintRect& rect, quandor_theme::Color colour, float stroke_width,
                    std::uint8_t hour, std::uint8_t minute) {
  paint_figure(scene, rect, colour, stroke_width, [=] { return path_clock_at(hour, minute); });
}

}  // namespace quandor_icons

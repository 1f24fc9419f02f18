#include "quandor_widget_dock_rail/dock_rail.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quandor_theme/accent.hpp"

namespace quandor_widget_dock_rail {
namespace {
namespace sc = platform::scene;
namespace geo = platform::geometry;

bool empty(const PaintRect& r) { return !(r.width > 0.0f) || !(r.height > 0.0f); }
}  // namespace

DockRailPalette DockRailPalette::from_theme(const quandor_theme::Theme& t) {
  return {std::nullopt, t.bg_panel_alt, t.bg_selected, t.bg_row_hover, t.accent, t.fg_muted, std::nullopt,
          quandor_theme::relleno_activo(t.bg_selected), 0.0f};
}

void paint_brillo(sc::Scene& scene, const PaintRect& r, double t, Radios radii) {
  if (empty(r)) return;
  double m = std::fmod(t, 6.0);
  if (m < 0) m += 6.0;
  const double p = m / 0.9;
  if (!(p < 1.0)) return;  // also a NaN time
  const double a = std::trunc(std::clamp(std::clamp(std::sin(std::numbers::pi * p), 0.0, 1.0) * 70.0, 0.0, 255.0));
  if (a <= 0) return;
  const double x = r.x, y = r.y, w = r.width, h = r.height;
  const double l = 0.55 * (w + h);
  const geo::Vec2 sweep{w + 2 * l, h + 2 * l};
  const geo::Point centre = geo::Point{x - l, y - l} + sweep * p;
  const geo::Vec2 dir = sweep / std::max(sweep.length(), 1.0);
  sc::Gradient g{sc::Linear{centre - dir * (l / 2), centre + dir * (l / 2)}, sc::Extend::Pad,
                 {{0.0f, {1, 1, 1, 0}}, {0.5f, {1, 1, 1, static_cast<float>(a / 255.0)}}, {1.0f, {1, 1, 1, 0}}}};
  const double half = std::min(w, h) / 2;
  auto k = [half](double v) { return std::min(std::fabs(v), half); };
  const geo::RoundedRect shape{geo::Rect::from_xywh(x, y, w, h),
                               {k(radii.top_left), k(radii.top_right), k(radii.bottom_right), k(radii.bottom_left)}};
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), g, std::nullopt, shape);
}

void paint_chevron(sc::Scene& scene, const PaintRect& r, bool expanded, Color colour) {
  if (empty(r)) return;
  const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
  geo::BezPath p;
  if (expanded) {
    p.move_to({cx - 3.4, cy - 1.87});
    p.line_to({cx + 3.4, cy - 1.87});
    p.line_to({cx, cy + 2.89});
  } else {
    p.move_to({cx - 1.87, cy - 3.4});
    p.line_to({cx + 2.89, cy});
    p.line_to({cx - 1.87, cy + 3.4});
  }
  p.close_path();
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), quandor_icons::to_scene(colour), std::nullopt, p);
}

std::vector<std::uint64_t> mover_grupo(const std::vector<std::uint64_t>& order, std::uint64_t moved,
                                       std::uint64_t target) {
  std::vector<std::uint64_t> out = order;
  if (moved == target) return out;
  const auto from = std::find(out.begin(), out.end(), moved);
  const auto to = std::find(out.begin(), out.end(), target);
  if (from == out.end() || to == out.end()) return out;
  const auto at = to - out.begin();
  out.erase(from);
  out.insert(out.begin() + std::min<std::ptrdiff_t>(at, std::ptrdiff_t(out.size())), moved);
  return out;
}

}  // namespace quandor_widget_dock_rail

#include "quandor_widget_panel/panel.hpp"

#include <algorithm>
#include <cmath>

#include "quandor_icons/paint.hpp"

namespace quandor_widget_panel {
namespace {
Color scroll(Color c, float d) {
  return {std::clamp(c.r + d, 0.0f, 1.0f), std::clamp(c.g + d, 0.0f, 1.0f), std::clamp(c.b + d, 0.0f, 1.0f), c.a};
}
}  // namespace

Color PanelStyle::bg_top() const { return scroll(base, gradient_delta); }
Color PanelStyle::bg_bot() const { return scroll(base, -gradient_delta); }

quandor_compositor::Painter panel_signature_painter(PanelStyle style) {
  namespace sc = platform::scene;
  namespace geo = platform::geometry;
  using quandor_compositor::PaintRect;
  using quandor_icons::to_scene;
  return quandor_compositor::share<void(sc::Scene&, quandor_compositor::Typesetter&, PaintRect)>(
      [style](sc::Scene& scene, quandor_compositor::Typesetter&, PaintRect r) {
        if (!(r.w > 0.0f) || !(r.h > 0.0f)) return;
        const double k = std::min(std::fabs(style.radius), std::min<double>(r.w, r.h) / 2.0);
        const geo::Rect box = geo::Rect::from_xywh(r.x, r.y, r.w, r.h);
        sc::Gradient g{sc::Linear{{box.x0, box.y0}, {box.x0, box.y1}}, sc::Extend::Pad,
                       {{0.0f, to_scene(style.bg_top())}, {1.0f, to_scene(style.bg_bot())}}};
        scene.fill(sc::Fill::NonZero, geo::Affine::identity(), g, std::nullopt, geo::RoundedRect::from_rect(box, k));
        // The line keeps clear of the corners by the radius as given, not as limited.
        if (style.line_strength > 0.0f && r.w > 2.0 * style.radius + 4.0) {
          sc::Color line = to_scene(style.line);
          line.a *= style.line_strength;
          scene.fill(sc::Fill::NonZero, geo::Affine::identity(), line, std::nullopt,
                     geo::Rect::from_xywh(r.x + style.radius, r.y, r.w - 2.0 * style.radius, 1.0));
        }
      });
}

}  // namespace quandor_widget_panel

#include "quandor_widget_badge/badge.hpp"

#include <algorithm>

#include "quandor_widget_button/gloss.hpp"

namespace quandor_widget_badge {

namespace sc = platform::scene;
namespace lay = platform::layout;
using quandor_compositor::PaintRect;

namespace {
sc::Color escena(quandor_theme::Color c) { return {c.r, c.g, c.b, c.a}; }
}  // namespace

quandor_theme::Color tone_color(BadgeTone tone) {
  using quandor_theme::rgba8;
  switch (tone) {
    case BadgeTone::Info: return rgba8(60, 130, 220);
    case BadgeTone::Success: return rgba8(70, 180, 110);
    case BadgeTone::Warning: return rgba8(220, 160, 40);
    case BadgeTone::Danger: return rgba8(220, 80, 80);
    case BadgeTone::Neutral: break;
  }
  return rgba8(120, 130, 150);
}

std::string count_text(std::uint32_t count) { return count < 100 ? std::to_string(count) : "99+"; }

float count_badge_width(std::uint32_t count) {
  return std::max(6.5f * float(count_text(count).size()) + 10.0f, 16.0f);
}

View dot_badge_view(BadgeTone tone) {
  return View::new_()
      .width_px(8)
      .height_px(8)
      .flex_shrink(0)
      .radius(4)
      .background(escena(tone_color(tone)))
      .paint_with([](sc::Scene& scene, quandor_compositor::Typesetter&, PaintRect r) {
        if (!(r.w > 0.0f) || !(r.h > 0.0f)) return;
        const double rad = std::max(0.18 * r.w, 1.0);
        scene.fill(sc::Fill::NonZero, platform::geometry::Affine::identity(), sc::Color{1, 1, 1, 90 / 255.0f},
                   std::nullopt, sc::Ellipse{{r.x + 0.5 * r.w, r.y + 0.33 * r.h}, rad, rad});
      });
}

View count_badge_view(std::uint32_t count, BadgeTone tone) {
  const auto pad = lay::Length::px(5), zero = lay::Length::px(0);
  return View::new_()
      .width_px(count_badge_width(count))
      .height_px(16)
      .padding({pad, pad, zero, zero})
      .align_items(lay::AlignItems::center)
      .justify_content(lay::JustifyContent::center)
      .flex_shrink(0)
      .radius(8)
      .background(escena(tone_color(tone)))
      .text(count_text(count), 10, escena(quandor_theme::rgba8(248, 248, 250)))
      .paint_with([](sc::Scene& scene, quandor_compositor::Typesetter&, PaintRect r) {
        const sc::ColorStop stops[] = {{0.0f, {1, 1, 1, 35 / 255.0f}}, {1.0f, {1, 1, 1, 0}}};
        quandor_widget_button::paint_gloss(scene, r, 8, 0.5, stops);
      })
      .role(quandor_compositor::Role::Status)
      .aria_label(std::to_string(count));
}

}  // namespace quandor_widget_badge

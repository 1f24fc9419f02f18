#include "quandor_widget_button/button.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quandor_widget_button/gloss.hpp"

namespace quandor_widget_button {

namespace geo = platform::geometry;
namespace sc = platform::scene;
namespace lay = platform::layout;
using quandor_compositor::PaintRect;

namespace {

sc::Color escena(Color c) { return {c.r, c.g, c.b, c.a}; }

bool empty(PaintRect r) { return !(r.w > 0.0f) || !(r.h > 0.0f); }

float toward(float c, float target, float factor) { return c + (target - c) * factor; }

}  // namespace

void paint_gloss(sc::Scene& scene, PaintRect r, double radius, double reach, std::span<const sc::ColorStop> stops) {
  if (empty(r)) return;
  const geo::Rect box = geo::Rect::from_xywh(r.x, r.y, r.w, r.h);
  const double k = std::min(std::fabs(radius), std::min<double>(r.w, r.h) / 2.0);
  sc::Gradient g{sc::Linear{{box.x0, box.y0}, {box.x0, box.y0 + reach * r.h}}, sc::Extend::Pad,
                 std::vector<sc::ColorStop>(stops.begin(), stops.end())};
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), g, std::nullopt, geo::RoundedRect::from_rect(box, k));
}

ButtonShade button_shade(const ButtonStyle& style) {
  const Color bg = style.background;
  ButtonShade s;
  s.lum = 0.2126f * bg.r + 0.7152f * bg.g + 0.0722f * bg.b;
  s.dark = s.lum < 0.5f;
  const float target = s.dark ? 1.0f : 0.0f;
  const float factor = s.dark ? 0.16f : 0.14f;
  s.border = {toward(bg.r, target, factor), toward(bg.g, target, factor), toward(bg.b, target, factor), bg.a};
  s.gloss_alpha = std::min(0.12f * (1.0f - s.lum) + 0.1f, 0.22f);
  s.highlight_alpha = std::min(0.2f * (1.0f - s.lum) + 0.22f, 0.5f);
  return s;
}

View button_styled(std::string label, lay::Style layout, std::uint8_t align, const ButtonStyle& style,
                   Message message) {
  const ButtonShade shade = button_shade(style);
  const double radius = style.radius;
  const float gloss = shade.gloss_alpha, highlight = shade.highlight_alpha;
  View v = View::new_();
  v.style = std::move(layout);
  return std::move(v)
      .text_aligned(label, 13, escena(style.text), align)
      .background(escena(style.background))
      .hover_background(escena(style.hover))
      .radius(radius)
      .border(1.0, escena(shade.border))
      .shadow(quandor_compositor::ShadowSpec{{0, 0, 0, 38 / 255.0f}, 5, 0, 1.5, -1})
      .paint_in_box([radius, gloss, highlight](sc::Scene& scene, quandor_compositor::Typesetter&, PaintRect r) {
        if (empty(r)) return;
        const sc::ColorStop stops[] = {{0.0f, {1, 1, 1, gloss}}, {0.5f, {1, 1, 1, 0}}, {1.0f, {0, 0, 0, 26 / 255.0f}}};
        paint_gloss(scene, r, radius, 1.0, stops);
        const double u = std::clamp(radius, 0.5, 1.0);
        const geo::Rect strip{r.x + u, r.y + 0.6, r.x + r.w - u, r.y + 1.8};
        if (!(strip.width() > 0)) return;
        const double k = std::min(std::fabs(radius * 0.5), std::min(strip.width(), strip.height()) / 2.0);
        scene.fill(sc::Fill::NonZero, geo::Affine::identity(), sc::Color{1, 1, 1, highlight}, std::nullopt,
                   geo::RoundedRect::from_rect(strip, k));
      })
      .role(quandor_compositor::Role::Button)
      .aria_label(label)
      .on_click(std::move(message));
}

View button_view(std::string label, const ButtonStyle& style, Message message) {
  lay::Style s;
  s.size.width = lay::Dimension::percent(100);
  s.size.height = lay::Dimension::px(30);
  s.padding.left = lay::Length::px(10);
  s.padding.right = lay::Length::px(10);
  s.align_items = lay::AlignItems::center;
  s.justify_content = lay::JustifyContent::center;
  return button_styled(std::move(label), std::move(s), 1, style, std::move(message));
}

}  // namespace quandor_widget_button

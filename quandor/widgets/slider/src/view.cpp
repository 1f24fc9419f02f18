#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "quandor_icons/paint.hpp"
#include "quandor_widget_slider/slider.hpp"

namespace quandor_widget_slider {
namespace {

namespace lay = platform::layout;
namespace sc = platform::scene;
namespace geo = platform::geometry;
using quandor_compositor::PaintRect;
using quandor_compositor::Scene;
using quandor_compositor::Typesetter;
using quandor_icons::to_scene;

constexpr float kEpsilon = 1.1920929e-7f;

// One drag's travel in pixels and what has been reported of it, in value units.
struct Travel {
  std::atomic<float> travel{0};
  std::atomic<float> reported{0};
};

geo::RoundedRect rounded(PaintRect r, double radius) {
  const double k = std::min(std::fabs(radius), std::min<double>(r.w, r.h) / 2.0);
  return geo::RoundedRect::from_rect(geo::Rect::from_xywh(r.x, r.y, r.w, r.h), k);
}

void brightness(Scene& scene, PaintRect r, double radius, float alpha) {
  sc::Gradient g{sc::Linear{{r.x, r.y}, {r.x, r.y + r.h / 2.0}}, sc::Extend::Pad,
                 {{0.0f, {1, 1, 1, alpha}}, {1.0f, {1, 1, 1, 0}}}};
  scene.fill(sc::Fill::NonZero, geo::Affine::identity(), g, std::nullopt, rounded(r, radius));
}

bool empty(PaintRect r) { return !(r.w > 0.0f) || !(r.h > 0.0f); }

View text_box(float width, std::string_view text, Color colour, std::uint8_t align) {
  std::vector<View> kid;
  kid.push_back(View::new_().width(lay::Dimension::percent(100)).text_aligned(text, 12, to_scene(colour), align));
  return View::new_()
      .width_px(width)
      .height(lay::Dimension::percent(100))
      .align_items(lay::AlignItems::center)
      .flex_grow(0)
      .flex_shrink(0)
      .children(std::move(kid));
}

}  // namespace

DragHandler slider_drag(float range, float track_width, std::function<Message(float)> on_change) {
  const float w = std::max(track_width, 1.0f);
  auto estado = std::make_shared<Travel>();
  return quandor_compositor::share<Message(quandor_compositor::DragPhase, float, float)>(
      [estado, on_change = std::move(on_change), range, w](quandor_compositor::DragPhase phase, float dx,
                                                           float) -> Message {
        if (phase == quandor_compositor::DragPhase::End) {
          estado->travel.store(0);
          estado->reported.store(0);
          return {};
        }
        const float travel = estado->travel.load() + dx;
        estado->travel.store(travel);
        const float total = travel * range / w;
        const float change = total - estado->reported.load();
        estado->reported.store(total);
        return on_change(change);
      });
}

View parte_rellena(float fraction, const SliderPalette& p) {
  // A NaN fraction draws nothing rather than a track of unknown width.
  const float f = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
  View v = View::new_()
               .width(lay::Dimension::percent(f * 100.0f))
               .height(lay::Dimension::percent(100))
               .radius(p.radius);
  const double radius = p.radius;
  if (!p.gradient || p.gradient->size() != 4) {
    return std::move(v).background(to_scene(p.fill)).paint_with([radius](Scene& s, Typesetter&, PaintRect r) {
      if (!empty(r)) brightness(s, r, radius, 40.0f / 255.0f);
    });
  }
  const auto& c = *p.gradient;
  std::vector<sc::ColorStop> stops{{0.0f, to_scene(c[0])}, {1.0f / 3.0f, to_scene(c[1])},
                                   {2.0f / 3.0f, to_scene(c[2])}, {1.0f, to_scene(c[3])}};
  return std::move(v).paint_with([radius, f, stops = std::move(stops)](Scene& s, Typesetter&, PaintRect r) {
    if (empty(r)) return;
    // Spread over the whole track, so a short fill shows only the gradient's start.
    const double whole = r.w / std::max(f, 0.001f);
    sc::Gradient g{sc::Linear{{r.x, r.y}, {r.x + whole, r.y + r.h}}, sc::Extend::Pad, stops};
    s.fill(sc::Fill::NonZero, geo::Affine::identity(), g, std::nullopt, rounded(r, radius));
    brightness(s, r, radius, 34.0f / 255.0f);
  });
}

View slider_view(std::string_view label, float value, float min, float max, const SliderPalette& p,
                 std::function<Message(float)> on_change) {
  const float w = std::max(p.track_width, 1.0f);
  const float range = max - min;
  const float fraction = (value - min) / std::max(range, kEpsilon);
  const std::string shown = format_value(value);

  std::vector<View> fill;
  fill.push_back(parte_rellena(fraction, p));
  View track = View::new_()
                   .width_px(w)
                   .height_px(p.track_height)
                   .flex_shrink(0)
                   .radius(p.radius)
                   .background(to_scene(p.track))
                   .hover_background(to_scene(p.track_hover))
                   .children(std::move(fill));
  track.raro().draggable = slider_drag(range, w, std::move(on_change));
  std::vector<View> one;
  one.push_back(std::move(track));
  View box = View::new_()
                  .width_px(w)
                  .height(lay::Dimension::percent(100))
                  .align_items(lay::AlignItems::center)
                  .justify_content(lay::JustifyContent::center)
                  .flex_shrink(0)
                  .children(std::move(one));

  std::vector<View> kids;
  kids.push_back(text_box(p.label_width, label, p.label_color, 0));
  kids.push_back(std::move(box));
  kids.push_back(text_box(p.value_width, shown, p.value_color, 2));
  View root = View::new_()
                  .width(lay::Dimension::percent(100))
                  .height_px(p.height)
                  .align_items(lay::AlignItems::center)
                  .children(std::move(kids))
                  .role(quandor_compositor::Role::Slider)
                  .aria_label(label)
                  .aria_value(shown);
  root.style.gap.width = lay::Length::px(8);
  return root;
}

}  // namespace quandor_widget_slider

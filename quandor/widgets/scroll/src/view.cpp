#include "quandor_widget_scroll/view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace quandor_widget_scroll {

namespace lay = platform::layout;
namespace qc = quandor_compositor;

namespace {

float finite(float v) { return std::isfinite(v) ? v : 0.0f; }
float non_negative(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

qc::Color escena(Color c) { return {c.r, c.g, c.b, c.a}; }

using Constructor = std::shared_ptr<const std::function<Message(float)>>;

Message enviar(const Constructor& make, float delta) {
  if (!*make || !std::isfinite(delta)) return {};
  return (*make)(delta);
}

lay::Sides<lay::Dimension> insets(std::optional<float> l, std::optional<float> r, std::optional<float> t,
                                  std::optional<float> b) {
  auto d = [](std::optional<float> v) { return v ? lay::Dimension::px(*v) : lay::Dimension::autom(); };
  return {d(l), d(r), d(t), d(b)};
}

}  // namespace

View scroll_y(float offset, float content_height, float visible_height, View content, const ScrollPalette& palette,
              std::function<Message(float)> on_scroll) {
  const Constructor make = std::make_shared<const std::function<Message(float)>>(std::move(on_scroll));
  const float content_h = non_negative(content_height);
  const float visible = non_negative(visible_height);
  // The caller clamps too; clamping here keeps a stray offset from sliding the content away.
  const float off = clamp_offset(finite(offset), content_h, visible);

  std::vector<View> kids;
  {
    std::vector<View> one;
    one.push_back(std::move(content));
    kids.push_back(View::new_()
                       .position(lay::Position::absolute)
                       .inset(insets(0.0f, 0.0f, -off, std::nullopt))
                       .children(std::move(one)));
  }

  const float max_off = std::max(content_h - visible, 0.0f);
  if (max_off > 0.0f) {
    const ThumbGeometry g = thumb_geometry(off, content_h, visible);
    const float width = non_negative(palette.width);
    const float ratio = g.ratio;
    Color thumb = palette.thumb;
    thumb.a *= std::clamp(finite(palette.thumb_alpha), 0.0f, 1.0f);
    std::vector<View> thumb_kids;
    thumb_kids.push_back(View::new_()
                         .position(lay::Position::absolute)
                         .inset(insets(std::nullopt, 0.0f, g.thumb_off, std::nullopt))
                         .width_px(width)
                         .height_px(g.len)
                         .radius(width * 0.5)
                         .background(escena(thumb))
                         .hover_background(escena(palette.thumb_hover))
                         .draggable([make, ratio](qc::DragPhase phase, float, float dy) -> Message {
                           if (phase != qc::DragPhase::Move) return {};
                           return enviar(make, dy * ratio);
                         }));
    const float top = g.thumb_off, len = g.len, page = 0.9f * visible;
    kids.push_back(View::new_()
                       .position(lay::Position::absolute)
                       .inset(insets(std::nullopt, 0.0f, 0.0f, 0.0f))
                       .width_px(width)
                       .background(escena(palette.track))
                       .children(std::move(thumb_kids))
                       .role(qc::Role::Slider)
                       .aria_label("Barra de desplazamiento")
                       .on_click_at([make, top, len, page](float, float y, float, float) -> Message {
                         if (page == 0.0f) return {};
                         if (y < top) return enviar(make, -page);
                         if (y > top + len) return enviar(make, page);
                         return {};
                       }));
  }

  const float step = palette.wheel_step;
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(visible)
      .clip(true)
      .children(std::move(kids))
      .on_scroll([make, step, off, max_off](float dx, float dy) -> qc::ScrollResult {
        if (!std::isfinite(step) || step == 0.0f || !std::isfinite(dy)) return {{}, dx, std::isfinite(dy) ? dy : 0.0f};
        const float a = dy * step;
        float e = 0.0f;
        if (a > 0.0f) e = std::min(a, std::max(max_off - off, 0.0f));
        if (a < 0.0f) e = std::max(a, -std::max(off, 0.0f));
        Message m;
        if (std::fabs(e) > std::numeric_limits<float>::epsilon()) m = enviar(make, e);
        return {std::move(m), dx, (a - e) / step};
      });
}

}  // namespace quandor_widget_scroll

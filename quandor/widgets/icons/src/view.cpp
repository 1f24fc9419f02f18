#include "quandor_icons/view.hpp"

namespace quandor_icons {

quandor_compositor::View icon_view(Icon icon, quandor_theme::Color colour, float stroke_width) {
  using platform::layout::Dimension;
  return quandor_compositor::View::new_()
      .width(Dimension::percent(100))
      .height(Dimension::percent(100))
      .paint_in_box([icon, colour, stroke_width](quandor_compositor::Scene& scene, quandor_compositor::Typesetter&,
                                               quandor_compositor::PaintRect r) {
        paint_icon(scene, {r.x, r.y, r.w, r.h}, icon, colour, stroke_width);
      });
}

}  // namespace quandor_icons

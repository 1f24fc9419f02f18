#pragma once
// What the two rails share while they are stand-ins.
#include "quandor_compositor/view.hpp"

namespace morvex::view::rieles {

inline constexpr float kAnchoRiel = 44.0f;

// STAND-IN: an empty, full-height box as wide as the rail plus the drawer (0 when closed).
inline quandor_compositor::View caja_de_riel(float ancho_cajon) {
  return quandor_compositor::View::new_()
      .width_px(kAnchoRiel + ancho_cajon)
      .height(platform::layout::Dimension::percent(100))
      .flex_shrink(0);
}

}  // namespace morvex::view::rieles

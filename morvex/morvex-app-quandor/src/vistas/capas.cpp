// STAND-IN: the header and the layers panel are empty boxes of their final size until their
// own views replace this file.
#include "vistas/capas.hpp"

namespace morvex::view::capas {

using platform::layout::Dimension;

View header(const quandor_theme::Theme&, const morvex_core::Lienzo&, const std::string&, const std::string&, float,
            model::Herramienta, const std::optional<morvex_core::Color>&) {
  return View::new_().width(Dimension::percent(100)).height_px(28).flex_shrink(0);
}

View panel_capas(const quandor_theme::Theme&, const model::Model&) {
  return View::new_().width(Dimension::percent(100));
}

}  // namespace morvex::view::capas

// STAND-IN: the tool rail is an empty box of its final size (the rail, plus the drawer while a
// tooth is open) and has no layout-options layer, until its own view replaces this file.
#include "vistas/dientes.hpp"

#include "vistas/rieles.hpp"

namespace morvex::view::dientes {

quandor_compositor::View sidebar_derecho(const quandor_theme::Theme&, const model::Model& m) {
  return rieles::caja_de_riel(m.diente_abierto != model::Diente::Ninguno ? m.sidebar_derecho.width : 0.0f);
}

std::optional<quandor_compositor::View> control_sidebar_overlay(const quandor_theme::Theme&, const model::Model&) {
  return std::nullopt;
}

}  // namespace morvex::view::dientes

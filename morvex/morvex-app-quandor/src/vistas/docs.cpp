// STAND-IN: the document rail is an empty box of its final size (the rail, plus the drawer
// while it is open) until its own view replaces this file.
#include "vistas/docs.hpp"

#include "vistas/rieles.hpp"

namespace morvex::view::docs {

quandor_compositor::View sidebar_izquierdo(const quandor_theme::Theme&, const model::Model& m) {
  return rieles::caja_de_riel(m.cajon_docs_abierto ? m.sidebar_izquierdo.width : 0.0f);
}

}  // namespace morvex::view::docs

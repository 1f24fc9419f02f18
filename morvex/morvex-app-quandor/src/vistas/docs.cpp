// STAND-IN: the document rail's own view (its teeth, the document accordion with the history
// panel, the drawer's scrolling) replaces this file. Until then the rail is an empty strip and
// the open drawer holds the layers panel alone, so the window already shows its layers.
#include "vistas/docs.hpp"

#include <vector>

#include "vistas/capas.hpp"
#include "vistas/rieles.hpp"

namespace morvex::view::docs {

quandor_compositor::View sidebar_izquierdo(const quandor_theme::Theme& tema, const model::Model& m) {
  namespace lay = platform::layout;
  using quandor_compositor::View;
  if (!m.cajon_docs_abierto) return rieles::caja_de_riel(0.0f);
  const float ancho = m.sidebar_izquierdo.width;
  const auto fondo = tema.slot(1);
  std::vector<View> cajon;
  cajon.push_back(view::capas::panel_capas(tema, m));
  std::vector<View> k;
  k.push_back(View::new_().width_px(rieles::kAnchoRiel).height(lay::Dimension::percent(100)).flex_shrink(0));
  k.push_back(View::new_()
                  .width_px(ancho)
                  .height(lay::Dimension::percent(100))
                  .flex_shrink(0)
                  .flex_direction(lay::FlexDirection::column)
                  .padding_px(4)
                  .clip(true)
                  .background({fondo.r, fondo.g, fondo.b, fondo.a})
                  .children(std::move(cajon)));
  return rieles::caja_de_riel(ancho).flex_direction(lay::FlexDirection::row).children(std::move(k));
}

}  // namespace morvex::view::docs

// The adjustment tooth: the parameter sliders of the active layer and the curves editor, each
// with its note when the active layer has nothing for it.
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/editores.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

View secciones_ajustes(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion) {
  std::vector<View> filas;
  switch (seccion) {
    case 0:
      if (auto sliders = capas::sliders_parametros_capa(tema, m))
        for (View& s : *sliders) filas.push_back(envolver_fila(std::move(s)));
      else
        filas.push_back(nota(tema, vandu_localize::t("morvex-layer-no-params")));
      break;
    case 1:
      if (auto editor = capas::vista_editor_curva(tema, m))
        filas = std::move(*editor);
      else
        filas.push_back(nota(tema, vandu_localize::t("morvex-pick-curves-layer")));
      break;
    default:
      break;
  }
  return cuerpo_seccion(std::move(filas));
}

}  // namespace morvex::view::ops_panel

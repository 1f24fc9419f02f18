// The export tooth: the three image formats and the save shortcuts (PSD and SVG stay in the
// file menu).
#include <string>

#include "vandu_localize/vandu_localize.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

namespace {

View exportar(const quandor_theme::Theme& tema) {
  struct Formato {
    const char* id;
    model::msg::ExportarImagen mensaje;
  };
  static constexpr Formato kFormatos[] = {
      {"morvex-png", {0, 0}},
      {"morvex-jpeg", {1, 90}},
      {"morvex-webp", {2, 0}},
  };
  std::vector<View> filas;
  for (const Formato& f : kFormatos) filas.push_back(envolver_fila(boton_texto(tema, vandu_localize::t(f.id), f.mensaje)));
  filas.push_back(nota(tema, "Ctrl+S · Ctrl+Shift+S"));
  return cuerpo_seccion(std::move(filas));
}

}  // namespace

View secciones_salida(const quandor_theme::Theme& tema, const model::Model&, std::size_t seccion) {
  return seccion == 0 ? exportar(tema) : cuerpo_seccion({});
}

}  // namespace morvex::view::ops_panel

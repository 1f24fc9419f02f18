// The AI tooth: one AI-derived layer over the active layer per button, and the provider.
#include <string>

#include "vandu_localize/vandu_localize.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

namespace {

namespace msg = model::msg;
using pixel_drano_core::OpPixel;

// A local table drives the row: the loop turns each entry into one button whose message carries
// that entry's op.
View aplicar(const quandor_theme::Theme& tema, const model::Model& m) {
  // The same flag goes to the buttons and decides whether the pick-a-layer note is added below.
  const bool a = m.capa_activa.has_value();
  // The table is rebuilt on each call because two labels and the cold prompt come from the
  // localizer, and the Generar entry takes the canvas size of this model.
  struct Operacion {
    Icon icono;
    // An owning string, since some labels are returned by the localizer at run time rather than
    // being literals.
    std::string etiqueta;
    OpPixel op;
  };
  // The cold prompt is the word of the user's locale, like its tooltip.
  const Operacion ops[] = {
      {Icon::leaf, "Reestilizar: tropical", OpPixel::Restyle{"tropical"}},
      {Icon::cloud, vandu_localize::t("morvex-restyle-cold"), OpPixel::Restyle{vandu_localize::t("morvex-cold")}},
      {Icon::segment, vandu_localize::t("morvex-segment-center"), OpPixel::Segmentar{}},
      {Icon::bandage, "Rellenar huecos (inpaint)", OpPixel::Inpaint{}},
      {Icon::sparkle, "Generar: atardecer", OpPixel::Generar{"atardecer", m.lienzo.ancho, m.lienzo.alto}},
      {Icon::upscale, "Escalar ×4 (upscale)", OpPixel::Escalar{4}},
  };
  std::vector<View> b;
  b.reserve(std::size(ops));
  for (const Operacion& o : ops) b.push_back(boton(tema, o.icono, o.etiqueta, a, msg::AgregarDerivadaIa{o.op}));
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  filas.push_back(nota(tema, "proveedor: " + m.etiqueta_proveedor));
  if (!a) filas.push_back(nota(tema, vandu_localize::t("morvex-pick-layer-first")));
  return cuerpo_seccion(std::move(filas));
}

}  // namespace

// Only section 0 has content; another index gives an empty body.
View secciones_ia(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion) {
  return seccion == 0 ? aplicar(tema, m) : cuerpo_seccion({});
}

}  // namespace morvex::view::ops_panel

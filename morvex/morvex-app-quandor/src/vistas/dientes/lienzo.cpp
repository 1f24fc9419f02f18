// The canvas tooth: the move tool, the whole-document buttons with the document line, and the
// histogram of the composite.
#include <string>

#include "ops/lienzo/lienzo.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/capas.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

namespace {

namespace msg = model::msg;

// Builds the button row, then one line of text about the document. The flatten count and the
// selection size serve only as label text; the messages for those two commands carry no data.
View documento(const quandor_theme::Theme& tema, const model::Model& m) {
  const std::string n = std::to_string(ops::lienzo::cuantas_se_aplanan_recordadas(m.lienzo));
  // Stays empty without a selection, so the crop label then shows no size.
  std::string dims;
  if (m.seleccion) {
    const auto& s = *m.seleccion;
    // The upper edges are exclusive, so a plain difference is the size: x 10 to 74 and y 5 to 53
    // give " (64×48)". The leading space belongs to this text and vanishes with it.
    dims = " (" + std::to_string(s.x1 - s.x0) + "×" + std::to_string(s.y1 - s.y0) + ")";
  }
  std::vector<View> b;
  b.reserve(6);
  // In this longer call the second flag is the one tied to availability, as the crop button below
  // shows by passing has_value() there.
  b.push_back(boton(tema, Icon::flatten, vandu_localize::t_args("morvex-flatten-visible", {{"n", n}}), false, true,
                    msg::AplanarVisibles{}));
  b.push_back(boton(tema, Icon::shadow, "Sombra paralela", true, msg::AgregarSombra{}));
  b.push_back(boton(tema, Icon::rotate_cw, vandu_localize::t("morvex-rotate-cw"), false, true, msg::RotarLienzo{true}));
  b.push_back(
      boton(tema, Icon::rotate_ccw, vandu_localize::t("morvex-rotate-ccw"), false, true, msg::RotarLienzo{false}));
  b.push_back(boton(tema, Icon::trim, "Recortar a lo visible (auto-trim)", true, msg::RecortarAVisible{}));
  b.push_back(boton(tema, Icon::crop, vandu_localize::t_args("morvex-crop-to-sel", {{"dims", dims}}), false,
                    m.seleccion.has_value(), msg::RecortarASeleccion{}));
  // Counts the whole stack, hidden layers included, for example "1920×1080 · 3 capas".
  const std::string linea = std::to_string(m.lienzo.ancho) + "×" + std::to_string(m.lienzo.alto) + " · " +
                            std::to_string(m.lienzo.capas.size()) + " capas";
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  filas.push_back(nota(tema, linea));
  return cuerpo_seccion(std::move(filas));
}

}  // namespace

// Section 1 returns directly because documento already wraps its rows in a body; the others fill
// filas and are wrapped at the end, so an unknown index yields an empty body.
View secciones_lienzo(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion) {
  std::vector<View> filas;
  switch (seccion) {
    case 0: filas.push_back(herramientas_de(tema, m, model::Diente::Lienzo)); break;
    case 1: return documento(tema, m);
    case 2:
      filas.push_back(m.histograma ? view::capas::vista_histograma(tema, m)
                                   : nota(tema, vandu_localize::t("morvex-nothing-to-measure")));
      break;
    default: break;
  }
  return cuerpo_seccion(std::move(filas));
}

}  // namespace morvex::view::ops_panel

// The painting tooth: the painting tools, and the brush's radius, hardness and symmetry.
#include <string>

#include "ops/pintura/mensajes.hpp"
#include "platform/numeric.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

namespace {

namespace msg = model::msg;
using model::Diente;
using vandu_localize::t;
using vandu_localize::t_args;

// Brush and eraser share the radius and hardness (their indices differ only in the lowest bit).
bool pincel_activo(model::Herramienta h) { return (static_cast<unsigned>(h) & ~1u) == 4u; }

// The radius and hardness rows send relative changes, while their labels show the current values
// from the model. Both rows get the activo flag, which also picks the closing note; the symmetry
// button does not depend on it.
View el_pincel(const quandor_theme::Theme& tema, const model::Model& m) {
  const bool activo = pincel_activo(m.herramienta);
  // A radius counts the pixels on either side of a centre one, so radius 0 shows 1 and radius 12
  // shows 25. Widening to 64 bits comes before the doubling, which keeps a large radius from
  // overflowing.
  const std::string diametro = std::to_string(2 * std::int64_t{m.radio_pincel} + 1);
  // Rounded, not truncated: repeated steps of 0.1 are inexact in float, and a hardness slightly
  // under 0.7 should still read 70.
  const std::int32_t pct = platform::numeric::sat_i32(platform::numeric::redondear(m.dureza_pincel * 100.0f));

  std::vector<std::pair<std::string, model::Msg>> radio;
  radio.emplace_back("−", msg::RadioPincel{-1});
  radio.emplace_back("+", msg::RadioPincel{1});
  // One step is a tenth of the full range, so the label moves by 10 points.
  std::vector<std::pair<std::string, model::Msg>> dureza;
  dureza.emplace_back("−", msg::DurezaPincel{-0.1f});
  dureza.emplace_back("+", msg::DurezaPincel{0.1f});

  std::vector<View> simetria;
  // A single button walks through the modes. Its label carries the glyph of the current mode, and
  // a mode other than 0 sets its first flag.
  simetria.push_back(boton(tema, Icon::mirror,
                           t_args("morvex-stroke-symmetry", {{"cual", ops::pintura::mensajes::glifo_simetria(m.simetria)}}),
                           m.simetria != 0, true, msg::CicloSimetria{}));

  std::vector<View> filas;
  filas.push_back(fila_pasos(tema, Icon::brush, t_args("morvex-brush-radius", {{"px", diametro}}), std::move(radio),
                             activo));
  filas.push_back(fila_pasos(tema, Icon::blur, t_args("morvex-brush-hardness", {{"pct", std::to_string(pct)}}),
                             std::move(dureza), activo));
  filas.push_back(fila_botones(std::move(simetria)));
  filas.push_back(nota(tema, t(activo ? "morvex-radius-belongs" : "morvex-pick-brush")));
  return cuerpo_seccion(std::move(filas));
}

}  // namespace

View secciones_pintura(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion) {
  switch (seccion) {
    // The braces limit filas to this case; without them the jumps to the later labels would cross
    // its initialization and not compile.
    case 0: {
      std::vector<View> filas;
      filas.push_back(herramientas_de(tema, m, Diente::Pintura));
      return cuerpo_seccion(std::move(filas));
    }
    case 1: return el_pincel(tema, m);
    default: return cuerpo_seccion({});
  }
}

}  // namespace morvex::view::ops_panel

#include "ops/capas/parametros_mensajes.hpp"

#include <utility>

#include "compose.hpp"
#include "marco.hpp"
#include "ops/capas/parametros.hpp"

namespace morvex::ops::capas::mensajes_parametros {

// The slider reports the change since its previous report, so each message's amount is added
// once to the value the layer holds now.
model::Model parametro_derivada(model::Model&& m, const model::msg::ParametroDerivada& p) {
  if (ajustar_parametro_derivada(m, p.capa, p.parametro, p.cantidad)) {
    compose::aplicar_y_recomponer(m);
    marco::cerrar(m, marco::claves::parametro(p.capa, p.parametro));
  }
  return std::move(m);
}

// Press and drag leave the step open; the release closes it.
model::Model curva_presionar(model::Model&& m, const model::msg::CurvaPresionar& p) {
  capas::curva_press(m, p.capa, p.x, p.y, p.w, p.h);
  return std::move(m);
}

model::Model curva_arrastrar(model::Model&& m, const model::msg::CurvaArrastrar& d) {
  capas::curva_arrastrar(m, d.capa, d.dx, d.dy);
  return std::move(m);
}

model::Model curva_soltar(model::Model&& m, const model::msg::CurvaSoltar& s) {
  m.curva_punto.reset();
  marco::cerrar(m, marco::claves::curva(s.capa));
  return std::move(m);
}

model::Model curva_reset(model::Model&& m, const model::msg::CurvaReset& r) {
  if (capas::curva_reset(m, r.capa)) marco::cerrar(m, marco::claves::curva_reset(r.capa));
  return std::move(m);
}

}  // namespace morvex::ops::capas::mensajes_parametros

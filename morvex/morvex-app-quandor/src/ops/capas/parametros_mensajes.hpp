#pragma once
// The message arms of the curve editor and of the parameter sliders of derived and adjustment
// layers, with the keys that make a curve drag, a reset or a run of one slider one undo step.
#include "model.hpp"
#include "msg/capas.hpp"

namespace morvex::ops::capas::mensajes_parametros {

model::Model parametro_derivada(model::Model&& m, const model::msg::ParametroDerivada& p);
model::Model curva_presionar(model::Model&& m, const model::msg::CurvaPresionar& p);
model::Model curva_arrastrar(model::Model&& m, const model::msg::CurvaArrastrar& d);
model::Model curva_soltar(model::Model&& m, const model::msg::CurvaSoltar& s);
model::Model curva_reset(model::Model&& m, const model::msg::CurvaReset& r);

}  // namespace morvex::ops::capas::mensajes_parametros

#pragma once
// The message arms of the curve editor and of the parameter sliders of derived and adjustment
// layers, with the keys that make a curve drag, a reset or a run of one slider one undo step.
#include "model.hpp"
#include "msg/capas.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::ops::capas::mensajes_parametros {

// A slider step: its amount applied and recorded at once. Through the window's loop (a proxy
// handle) the regeneration and recomposition go to the back of the queue as the same message
// with a NaN amount (which no step sends: it changes nothing), so that when further steps are
// already queued only the last one does them; through any other handle they are done before
// answering.
model::Model parametro_derivada(model::Model&& m, const model::msg::ParametroDerivada& p);
model::Model parametro_derivada(model::Model&& m, const model::msg::ParametroDerivada& p, const quandor_ui::Handle& h);
// The step's amount applied and recorded, its regeneration counted as queued (the step's
// NaN-amount message must follow).
bool aplicar_paso_parametro(model::Model& m, const model::msg::ParametroDerivada& p);
// The last queued regeneration regenerates, recomposes and closes the step with the slider's
// key; earlier ones only count themselves off.
model::Model regenerar_parametro(model::Model&& m, const model::msg::ParametroDerivada& r);
model::Model curva_presionar(model::Model&& m, const model::msg::CurvaPresionar& p);
model::Model curva_arrastrar(model::Model&& m, const model::msg::CurvaArrastrar& d);
model::Model curva_soltar(model::Model&& m, const model::msg::CurvaSoltar& s);
model::Model curva_reset(model::Model&& m, const model::msg::CurvaReset& r);

}  // namespace morvex::ops::capas::mensajes_parametros

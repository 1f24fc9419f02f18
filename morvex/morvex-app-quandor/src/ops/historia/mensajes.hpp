#pragma once
// Undo, redo, a jump in the history tree and a plain recomposition, as the message handler
// runs them.
#include "model.hpp"
#include "msg/historia.hpp"

namespace morvex::ops::historia::mensajes {

model::Model deshacer(model::Model&& m);
model::Model rehacer(model::Model&& m);
model::Model ir_a_paso(model::Model&& m, const model::msg::IrAPaso& e);
model::Model recomponer(model::Model&& m);

}  // namespace morvex::ops::historia::mensajes

#pragma once
// The message handler's arms for the whole canvas: the crops, the quarter turns and the
// flattening. Each runs its operation and closes the step (no key) only when the document
// changed.
#include "model.hpp"
#include "msg/capas.hpp"

namespace morvex::ops::lienzo::mensajes {

model::Model recortar_a_seleccion(model::Model&& m);
model::Model recortar_a_visible(model::Model&& m);
model::Model aplanar_visibles(model::Model&& m);
model::Model rotar_lienzo(model::Model&& m, const model::msg::RotarLienzo& e);

}  // namespace morvex::ops::lienzo::mensajes

#pragma once
// The message handler's arms for the free transform, flipping and centring: the transform's
// arms never close a step (applying and cancelling close their own); centring closes in every
// case, flipping when the layer changed.
#include "model.hpp"
#include "msg/vectores.hpp"

namespace morvex::ops::vectores::mensajes_transform {

model::Model iniciar(model::Model&& m);
model::Model presionar(model::Model&& m, const model::msg::TransformPresionar& e);
model::Model arrastrar(model::Model&& m, const model::msg::TransformArrastrar& e);
model::Model soltar(model::Model&& m);
model::Model confirmar(model::Model&& m);
model::Model cancelar(model::Model&& m);
model::Model alinear_centro(model::Model&& m, const model::msg::AlinearCentro& e);
model::Model voltear(model::Model&& m, const model::msg::VoltearCapa& e);

}  // namespace morvex::ops::vectores::mensajes_transform

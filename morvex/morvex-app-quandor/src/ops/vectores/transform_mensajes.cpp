/*
 * Connects the transform messages to their operations: each arm edits the model in place through
 * the reference it was given, then moves it out as the result.
 */
#include "ops/vectores/transform_mensajes.hpp"

#include <optional>
#include <utility>

#include "historial.hpp"
#include "ops/vectores/transform.hpp"

namespace morvex::ops::vectores::mensajes_transform {

model::Model iniciar(model::Model&& m) {
  // The answer is dropped: a reason worth showing is already in the status line.
  iniciar_transform(m);
  return std::move(m);
}

model::Model presionar(model::Model&& m, const model::msg::TransformPresionar& e) {
  transform_press(m, e.x, e.y, e.w, e.h);
  return std::move(m);
}

model::Model arrastrar(model::Model&& m, const model::msg::TransformArrastrar& e) {
  transform_arrastrar(m, e.dx, e.dy);
  return std::move(m);
}

model::Model soltar(model::Model&& m) {
  soltar_transform(m);
  return std::move(m);
}

model::Model confirmar(model::Model&& m) {
  confirmar_transform(m);
  return std::move(m);
}

model::Model cancelar(model::Model&& m) {
  cancelar_transform(m);
  return std::move(m);
}

model::Model alinear_centro(model::Model&& m, const model::msg::AlinearCentro& e) {
  alinear_vector_centro(m, e.horizontal, e.vertical);
  historial::pushear_snapshot(m, std::nullopt);
  return std::move(m);
}

model::Model voltear(model::Model&& m, const model::msg::VoltearCapa& e) {
  // A layer that mirrors onto itself, or whose buffer is missing, answers false, and the open step
  // stays as it was.
  if (voltear_capa_activa(m, e.horizontal)) historial::pushear_snapshot(m, std::nullopt);
  return std::move(m);
}

}  // namespace morvex::ops::vectores::mensajes_transform
